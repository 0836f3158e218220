// The libcurl transport against the local object store.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "fakes.h"
#include "oss/client/clientlibrary.h"
#include "oss/client/clientlog.h"
#include "oss/client/crc64.h"
#include "oss/client/curlhttpclient.h"
#include "oss/client/ossclient.h"
#include "storefixture.h"

namespace {

using namespace numbra::oss::client;
using numbra::test::PlainRequest;
using numbra::test::StoreFixture;
using numbra::test::WaitUntil;

std::shared_ptr<std::iostream> Content(const std::string &bytes) { return std::make_shared<std::stringstream>(bytes); }

// Builds on the shared store fixture. It adds a raw echo PUT builder and client options with
// retries off, so each call makes exactly one attempt.
class Transport : public StoreFixture {
protected:
    std::shared_ptr<HttpRequest> EchoPut(const std::string &bytes) {
        auto request = std::make_shared<HttpRequest>(HttpMethod::Put);
        // These requests go straight through CurlHttpClient with no signature, and the store's
        // echo path answers them.
        request->SetUrl(UrlParts::Parse(Endpoint() + "/_echo/put"));
        request->SetBody(Content(bytes));
        // A later AddHeader of the same name, as in RequestBodyIsRewoundAfterEveryAttempt, sets
        // the length the store then sees.
        request->AddHeader("Content-Length", std::to_string(bytes.size()));
        // The transport computes a CRC64 of the sent bytes, so tests can compare Crc64Result with
        // Crc64::Update over the same bytes.
        request->SetCheckCrc64(true);
        return request;
    }
    ClientOptions NoRetry() {
        ClientOptions options;
        // A null strategy means no retries: a failed attempt is reported as it is, and Requests()
        // holds one entry per call.
        options.retryStrategy = nullptr;
        return options;
    }
};

// An empty body with two metadata entries. The empty-valued header is dropped and the other is
// kept, and the request carries Content-Length 0 with neither Expect nor chunked encoding.
TEST_F(Transport, EmptyPutWithEmptyValuedHeader) {
    OssClient client(Endpoint(), "test-key-id", "test-key-secret", NoRetry());
    ObjectMetaData meta;
    meta.UserMetaData()["empty"] = "";
    meta.UserMetaData()["kept"] = "v";
    auto outcome = client.PutObject(PutObjectRequest("bucket", "empty.txt", Content(""), meta));
    ASSERT_TRUE(outcome.IsSuccess()) << outcome.Error().Code() << " " << outcome.Error().Message();
    auto requests = Requests();
    // Exactly one request reached the store, so nothing was retried or split.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(HeaderOf(requests[0], "Content-Length"), "0");
    // HeaderOf yields "<absent>" for a header the store did not receive.
    EXPECT_EQ(HeaderOf(requests[0], "x-oss-meta-empty"), "<absent>");
    EXPECT_EQ(HeaderOf(requests[0], "x-oss-meta-kept"), "v");
    EXPECT_EQ(HeaderOf(requests[0], "Expect"), "<absent>");
    EXPECT_EQ(HeaderOf(requests[0], "Transfer-Encoding"), "<absent>");
    EXPECT_EQ(HeaderOf(requests[0], "User-Agent"), "numbra-oss-cpp/1.9.0 (Linux)");
    // The stored object exists and is empty.
    EXPECT_EQ(Object("bucket", "empty.txt").status, 200);
    EXPECT_EQ(Object("bucket", "empty.txt").body, "");
}

// The factory supplies the caller's stream and counts its calls, so the test can tell whether the
// transport ever asked for it.
TEST_F(Transport, ErrorDocumentsStayOutOfTheCallersStream) {
    auto mine = std::make_shared<std::stringstream>();
    int factoryCalls = 0;
    IOStreamFactory factory = [&] {
        ++factoryCalls;
        return std::static_pointer_cast<std::iostream>(mine);
    };

    // The wrong secret makes the store reject the signature with an error document.
    OssClient wrongSecret(Endpoint(), "test-key-id", "not-the-secret", NoRetry());
    PutObjectRequest put("bucket", "a.bin", Content("abc"));
    put.SetResponseStreamFactory(factory);
    auto outcome = wrongSecret.PutObject(put);
    ASSERT_FALSE(outcome.IsSuccess());
    EXPECT_EQ(outcome.Error().Code(), "SignatureDoesNotMatch");
    EXPECT_FALSE(outcome.Error().RequestId().empty());
    // The failed PUT neither wrote into the caller's stream nor called the factory at all.
    EXPECT_EQ(mine->str(), "");
    EXPECT_EQ(factoryCalls, 0);

    // A successful download goes into the caller's stream.
    OssClient client(Endpoint(), "test-key-id", "test-key-secret", NoRetry());
    ASSERT_TRUE(client.PutObject(PutObjectRequest("bucket", "a.bin", Content("abc"))).IsSuccess());
    // The transport is used directly with a presigned URL, so the raw response and its body stream
    // can be inspected.
    CurlHttpClient transport(NoRetry());
    auto get = std::make_shared<HttpRequest>(HttpMethod::Get);
    get->SetUrl(UrlParts::Parse(client.MakeSignedUrl("bucket", "a.bin").Result()));
    get->SetResponseStreamFactory(factory);
    auto response = transport.MakeRequest(get);
    EXPECT_EQ(response->StatusCode(), 200);
    EXPECT_EQ(mine->str(), "abc");
    EXPECT_EQ(factoryCalls, 1);

    // A 403 for the same request with a broken signature: fresh stream, caller's untouched.
    get->SetUrl(UrlParts::Parse(client.MakeSignedUrl("bucket", "a.bin").Result() + "x"));
    response = transport.MakeRequest(get);
    EXPECT_EQ(response->StatusCode(), 403);
    EXPECT_NE(response->Body(), nullptr);
    // The error document goes into a stream the transport made itself; the caller's stream still
    // holds the earlier "abc".
    EXPECT_NE(response->Body(), mine);
    EXPECT_EQ(mine->str(), "abc");
    std::ostringstream document;
    document << response->Body()->rdbuf();
    // The body holds the store's XML error document with its code.
    EXPECT_NE(document.str().find("<Code>SignatureDoesNotMatch</Code>"), std::string::npos);
}

TEST_F(Transport, UnusableResponseStreamsFailWithAWriteError) {
    OssClient client(Endpoint(), "test-key-id", "test-key-secret", NoRetry());
    ASSERT_TRUE(client.PutObject(PutObjectRequest("bucket", "w.bin", Content("written"))).IsSuccess());
    // Expected messages begin with libcurl's own text for the error, so they match whatever
    // wording the installed libcurl uses.
    const std::string writeError = curl_easy_strerror(CURLE_WRITE_ERROR);
    // Makes a stream that is already in the given error state before any byte arrives.
    auto inState = [](std::ios::iostate state) {
        auto stream = std::make_shared<std::stringstream>();
        stream->setstate(state);
        return std::static_pointer_cast<std::iostream>(stream);
    };
    const struct {
        const char *what;
        std::shared_ptr<std::iostream> stream;
        std::string message;
    } cases[] = {
        {"null", nullptr, writeError + ". Caused by content is null."},
        {"bad", inState(std::ios::badbit),
         writeError + ". Caused by content is in bad state(Read/writing error on i/o operation)."},
        {"fail", inState(std::ios::failbit),
         writeError + ". Caused by content is in fail state(Logical error on i/o operation)."},
    };
    CurlHttpClient transport(NoRetry());
    for (const auto &c : cases) {
        auto get = std::make_shared<HttpRequest>(HttpMethod::Get);
        get->SetUrl(UrlParts::Parse(client.MakeSignedUrl("bucket", "w.bin").Result()));
        // c refers into cases, which lives until the test ends.
        get->SetResponseStreamFactory([&c] { return c.stream; });
        auto response = transport.MakeRequest(get);
        // The transport's failure stays apart from the HTTP status; the
        // outcome status of error building still reads 200000 + error number.
        EXPECT_EQ(response->TransportError().code, CURLE_WRITE_ERROR) << c.what;
        EXPECT_EQ(response->TransportError().message, c.message) << c.what;
        // CURLE_WRITE_ERROR is 23 in libcurl, so the outcome status reads 200023.
        EXPECT_EQ(response->OutcomeStatus(), 200000 + CURLE_WRITE_ERROR) << c.what;
        EXPECT_EQ(response->StatusMsg(), c.message) << c.what;
        // Even after a write failure, the response still has a body stream.
        EXPECT_NE(response->Body(), nullptr) << c.what;
    }
}

// What the transport writes to the client log, in order, at each level.
TEST_F(Transport, LogLinesFollowTheLevel) {
    // Matches a pointer printed in hex, such as 0x55d0c8.
    const std::string p = "0x[0-9a-f]+";
    // The four request lines expected at Debug, in this order: from entering makeRequest to
    // leaving it with CURLcode 0 and status 200.
    const std::vector<std::string> trail = {
        "\\[DEBUG\\]\\[CurlHttpClient\\]\\[\\d+\\]request\\(" + p + "\\) enter makeRequest\n",
        "\\[DEBUG\\]\\[CurlHttpClient\\]\\[\\d+\\]request\\(" + p + "\\) acquire curl handle:" + p + "\n",
        "\\[DEBUG\\]\\[CurlHttpClient\\]\\[\\d+\\]request\\(" + p + "\\) setResponseBody, recvBodyPos:0\n",
        "\\[DEBUG\\]\\[CurlHttpClient\\]\\[\\d+\\]request\\(" + p +
            "\\) leave makeRequest, CURLcode:0, ResponseCode:200\n",
    };
    // Warn shows none of the checked lines. Info adds libcurl's info lines. Debug adds the request
    // trail and the sent and received header lines.
    const struct {
        LogLevel level;
        bool requestLines, infoLines, headerLines;
    } cases[] = {
        {LogLevel::Warn, false, false, false},
        {LogLevel::Info, false, true, false},
        {LogLevel::Debug, true, true, true},
    };
    for (const auto &c : cases) {
        std::vector<std::string> lines;
        // The collector is set before the transport is built and reset right after the request, so
        // the next case starts clean.
        ClientLog::Set(c.level, [&](LogLevel, const std::string &line) { lines.push_back(line); });
        CurlHttpClient transport(NoRetry());
        auto response = transport.MakeRequest(EchoPut("logged"));
        ClientLog::Reset();
        EXPECT_EQ(response->StatusCode(), 200);

        std::vector<std::string> requestLines;
        bool info = false, sent = false, received = false;
        for (const auto &line : lines) {
            // Drops the first bracketed field, the text up to the first "][", so the rest starts
            // at [DEBUG] as the trail patterns expect.
            if (line.find("]request(") != std::string::npos) requestLines.push_back(line.substr(line.find("][") + 1));
            // Info lines are libcurl's verbose information, passed on at INFO.
            info = info || (line.find("[INFO][CurlHttpClient]") != std::string::npos &&
                            line.find(")=> Info: ") != std::string::npos);
            // The header lines, outgoing and incoming, must appear only at Debug.
            sent = sent || line.find(")=> Send header: PUT /_echo/put HTTP/1.1") != std::string::npos;
            received = received || line.find(")=> Recv header: HTTP/1.1 200") != std::string::npos;
        }
        EXPECT_EQ(info, c.infoLines) << static_cast<int>(c.level);
        EXPECT_EQ(sent, c.headerLines) << static_cast<int>(c.level);
        EXPECT_EQ(received, c.headerLines) << static_cast<int>(c.level);
        if (!c.requestLines) {
            EXPECT_TRUE(requestLines.empty()) << static_cast<int>(c.level);
            continue;
        }
        // At Debug the trail must match line for line, with no extra or missing request lines.
        ASSERT_EQ(requestLines.size(), trail.size());
        for (size_t i = 0; i < trail.size(); ++i) {
            // regex_match requires the whole line to match, trailing newline included.
            EXPECT_TRUE(std::regex_match(requestLines[i], std::regex(trail[i]))) << requestLines[i];
        }
    }
}

// A body shorter than its Content-Length fails the transfer; the store keeps nothing.
TEST_F(Transport, ShortBodyFailsAndIsNotStored) {
    ClientOptions options = NoRetry();
    options.requestTimeoutMs = 1000;  // the store waits for the missing bytes
    OssClient client(Endpoint(), "test-key-id", "test-key-secret", options);
    ObjectMetaData meta;
    // The header claims 10 bytes while the body holds 5, so the store waits for five more until
    // the client's timeout.
    meta.HttpMetaData()["Content-Length"] = "10";
    auto outcome = client.PutObject(PutObjectRequest("bucket", "short.bin", Content("short"), meta));
    ASSERT_FALSE(outcome.IsSuccess());
    // The code must start with "ClientError:2000", that is 200000 plus a libcurl error number
    // below 100, such as 200028 for a timeout, without fixing which one.
    EXPECT_EQ(outcome.Error().Code().rfind("ClientError:2000", 0), 0u) << outcome.Error().Code();
    // WaitUntil polls, because the store's record of the cut-off request may come after the client
    // call has returned.
    ASSERT_TRUE(WaitUntil([&] { return Requests().size() == 1u && StatusOf(Requests()[0]) == 0; }));
    // 404: the partial upload left no object behind.
    EXPECT_EQ(Object("bucket", "short.bin").status, 404);
}

// A stalled transfer under a 1000 ms limit fails with CURLE_OPERATION_TIMEDOUT. That code is 28,
// so the outcome status is 200028.
TEST_F(Transport, StallBelowOneBytePerSecondTimesOut) {
    ClientOptions options = NoRetry();
    options.requestTimeoutMs = 1000;
    // The script gives the store one entry per request, in order; here the first request stalls.
    Script(R"([{"stall": true}])");
    CurlHttpClient transport(options);
    auto request = EchoPut("stalled");
    auto response = transport.MakeRequest(request);
    EXPECT_EQ(response->TransportError().code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(response->OutcomeStatus(), 200028);
    // The message begins with libcurl's text for the timeout and a period; what follows is not
    // checked.
    EXPECT_EQ(response->StatusMsg().rfind(std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) + ".", 0), 0u)
        << response->StatusMsg();
}

// After each attempt the body is put back where the caller left it, so the same request sends the
// same bytes again.
TEST_F(Transport, RequestBodyIsRewoundAfterEveryAttempt) {
    CurlHttpClient transport(NoRetry());
    auto request = EchoPut("0123456789");
    // The body starts at offset 3, so the bytes sent are "3456789", seven of them.
    request->Body()->seekg(3);
    request->AddHeader("Content-Length", "7");

    // The store drops the first connection, so the attempt ends with CURLE_GOT_NOTHING (52) and
    // outcome status 200052.
    Script(R"([{"drop": true}])");
    auto failed = transport.MakeRequest(request);
    EXPECT_EQ(failed->TransportError().code, CURLE_GOT_NOTHING);
    EXPECT_EQ(failed->OutcomeStatus(), 200052);
    // The position is back at 3, although the transport read the body.
    EXPECT_EQ(request->Body()->tellg(), 3);

    // The same request object is sent again; it can send all seven bytes only if the body was
    // restored.
    auto succeeded = transport.MakeRequest(request);
    EXPECT_EQ(succeeded->StatusCode(), 200);
    EXPECT_FALSE(succeeded->HasTransportError());
    EXPECT_EQ(request->Body()->tellg(), 3);
    // Both attempts sent the same seven bytes.
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    // CRC of the seven bytes from offset 3: the checksum both attempts must show and the one
    // Crc64Result reports.
    uint64_t crc = Crc64::Update(0, "3456789", 7);
    EXPECT_EQ(request->Crc64Result(), crc);
    for (const auto &r : requests) {
        EXPECT_NE(r.find("\"body_length\": 7"), std::string::npos) << r;
        EXPECT_NE(r.find("\"body_crc64\": \"" + std::to_string(crc) + "\""), std::string::npos) << r;
    }
}

// Every request is held by the store. Only 16 handles are created, and the 17th request waits in
// the pool until one is released.
TEST_F(Transport, SeventeenthRequestWaitsForAReleasedHandle) {
    ClientOptions options = NoRetry();
    options.requestTimeoutMs = 600000;  // held requests must not time out
    CurlHttpClient transport(options);
    std::string holds = "[";
    // Builds a script with 17 hold entries, one per request.
    for (int i = 0; i < 17; ++i) holds += std::string(i ? "," : "") + R"({"hold": true})";
    Script(holds + "]");

    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    // On any exit, including a failed ASSERT, the guard releases the store and joins every thread,
    // so no held thread outlives the test.
    struct JoinAll {
        std::function<void()> release;
        std::vector<std::thread> &threads;
        ~JoinAll() {
            release();
            for (auto &t : threads) t.join();
        }
    } joinAll{[&] { Control("POST", "release"); }, threads};
    for (int i = 0; i < 17; ++i) {
        threads.emplace_back([&, i] {
            if (transport.MakeRequest(EchoPut("request " + std::to_string(i)))->StatusCode() == 200) ++succeeded;
        });
    }
    // The state checked here: 16 requests held at the store and one waiting for a handle.
    ASSERT_TRUE(WaitUntil([&] { return Control("GET", "held") == R"({"held": 16})"; }));
    ASSERT_TRUE(WaitUntil([&] { return transport.HandlePool().Waiting() == 1; }));
    EXPECT_EQ(Requests().size(), 16u);  // the seventeenth has not been sent
    // One handle exists per held request, and none is free.
    EXPECT_EQ(transport.HandlePool().Created(), 16u);
    EXPECT_EQ(transport.HandlePool().Idle(), 0u);

    // Releasing one held request frees its handle, which the waiting thread takes.
    Control("POST", "release", R"({"count": 1})");
    ASSERT_TRUE(WaitUntil([&] { return Requests().size() == 17u; }));
    // The waiter got a handle without a 17th being created, as Created still reads 16 below.
    EXPECT_EQ(transport.HandlePool().Waiting(), 0u);
    Control("POST", "release");
    // Joining here lets the counts be read after all threads finish; clearing the vector leaves
    // the guard nothing to join twice.
    for (auto &t : threads) t.join();
    threads.clear();
    EXPECT_EQ(succeeded.load(), 17);
    EXPECT_EQ(transport.HandlePool().Created(), 16u);
    // Every handle went back to the pool after its request.
    EXPECT_EQ(transport.HandlePool().Idle(), 16u);
}

// The progress callback gets each block's increment and the running total, and the user data comes
// back unchanged on every call.
TEST_F(Transport, ProgressReportsEveryBlock) {
    CurlHttpClient transport(NoRetry());
    // 300000 bytes, so the upload is reported in more than one block.
    const std::string bytes(300000, 'p');
    auto request = EchoPut(bytes);
    int64_t sum = 0, last = 0, total = 0;
    int tag = 0;
    bool userDataKept = true;
    request->SetProgress({[&](int64_t increment, int64_t transferred, int64_t expected, void *userData) {
                              sum += increment;
                              last = transferred;
                              total = expected;
                              // Each call must pass back the same pointer that was given with the
                              // callback.
                              userDataKept = userDataKept && userData == &tag;
                          },
                          &tag});
    auto response = transport.MakeRequest(request);
    EXPECT_EQ(response->StatusCode(), 200);
    // 300000 sent; "ok" received and counted by the same counter.
    EXPECT_EQ(sum, 300002);
    EXPECT_EQ(last, 300002);
    EXPECT_EQ(request->TransferredBytes(), 300002);
    EXPECT_EQ(total, 2);  // the expected length becomes the answer's length once its headers arrive
    EXPECT_TRUE(userDataKept);
    // The CRC covers only the request body, not the answer.
    EXPECT_EQ(request->Crc64Result(), Crc64::Update(0, bytes.data(), bytes.size()));
}

}  // namespace
