// PutObject end to end against the local object store: retries, clock skew,
// error documents, CRC-64 verification and large uploads.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include <tinyxml2.h>

#include "fakes.h"
#include "oss/client/clientlibrary.h"
#include "oss/client/crc64.h"
#include "oss/client/curlhttpclient.h"
#include "oss/client/defaultretrystrategy.h"
#include "oss/client/ossclient.h"
#include "oss/client/utils.h"
#include "storefixture.h"
#include "tempdir.h"

namespace {

using namespace numbra::oss::client;
using numbra::test::PlainRequest;
using numbra::test::RecordingRetryStrategy;
using numbra::test::StoreFixture;

// The string body is wrapped in a stringstream, since requests take their content as a shared
// iostream.
std::shared_ptr<std::iostream> Content(const std::string &bytes) { return std::make_shared<std::stringstream>(bytes); }

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Seconds since the epoch of an HTTP date as sent, through the same calendar as HttpDate.
int64_t FromHttpDate(const std::string &date, int64_t near) {
    // HttpDate has no inverse here, so each second within 10 of near is formatted until one
    // matches; 21 candidates in all. -1 means the date lies outside that window.
    for (int64_t t = near - 10; t <= near + 10; ++t) {
        if (HttpDate(t) == date) return t;
    }
    return -1;
}

class PutObjectTest : public StoreFixture {
protected:
    OssClient Client(std::shared_ptr<RetryStrategy> strategy) {
        ClientOptions options;
        options.retryStrategy = strategy;
        return OssClient(Endpoint(), "test-key-id", "test-key-secret", options);
    }
    // Recording wraps the default strategy with 3 retries and the given delay scale. The default
    // of 300 gives waits of 300, 600 and 1200 ms, while a scale of 1 keeps many-retry tests fast.
    std::shared_ptr<RecordingRetryStrategy> Recording(long scaleMs = 300) {
        return std::make_shared<RecordingRetryStrategy>(std::make_shared<DefaultRetryStrategy>(3, scaleMs));
    }
};

TEST_F(PutObjectTest, MissingContentIsRefusedWithoutARequest) {
    // A null body is refused by validation before any request is sent, so the store's log stays
    // empty.
    auto outcome = Client(Recording()).PutObject(PutObjectRequest("bucket", "k", nullptr));
    EXPECT_FALSE(outcome.IsSuccess());
    EXPECT_EQ(outcome.Error().Code(), "ValidateError");
    EXPECT_EQ(outcome.Error().Message(), "Request body is null.");
    EXPECT_TRUE(Requests().empty());
}

TEST_F(PutObjectTest, ThreeUnavailableAnswersThenSuccess) {
    // The store answers the first three requests with 503 from the script and then handles the
    // fourth normally. That is why exactly four requests and three questions to the strategy are
    // expected.
    Script(R"([{"status": 503}, {"status": 503}, {"status": 503}])");
    auto strategy = Recording();
    auto outcome = Client(strategy).PutObject(PutObjectRequest("bucket", "retry.txt", Content("retried body")));
    ASSERT_TRUE(outcome.IsSuccess()) << outcome.Error().Code();
    EXPECT_FALSE(outcome.Result().RequestId().empty());

    auto requests = Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(strategy->delays, (std::vector<long>{300, 600, 1200}));
    ASSERT_EQ(strategy->asked.size(), 3u);
    for (long i = 0; i < 3; ++i) {
        EXPECT_EQ(strategy->asked[i].status, 503);
        EXPECT_EQ(strategy->asked[i].attempts, i);
    }
    // Each retry came no sooner than its wait.
    const double waits[] = {0.3, 0.6, 1.2};
    // The store's receive times must be at least as far apart as the recorded delays, allowing 5
    // ms for clock rounding.
    for (int i = 0; i < 3; ++i) EXPECT_GE(numbra::test::StoreFixture::TimeOf(requests[i + 1]) -
                                              numbra::test::StoreFixture::TimeOf(requests[i]), waits[i] - 0.005);
    EXPECT_EQ(Object("bucket", "retry.txt").body, "retried body");
}

TEST_F(PutObjectTest, ClockSkewIsLearntAndTheRetryIsAnHourAhead) {
    // The store's clock is set an hour ahead, so the first request is refused for clock skew. The
    // client must learn an offset from that answer and use it in the retry's Date header.
    Control("POST", "clock", R"({"offset": 3600})");
    auto client = Client(Recording());
    const int64_t before = Now();
    auto outcome = client.PutObject(PutObjectRequest("bucket", "skew.txt", Content("late")));
    ASSERT_TRUE(outcome.IsSuccess()) << outcome.Error().Code();
    const int64_t offset = client.Impl()->RequestDateOffset();
    // The learnt offset may fall a few seconds short of 3600 because of time spent between the two
    // clocks being read.
    EXPECT_GE(offset, 3598);
    EXPECT_LE(offset, 3601);

    auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(StatusOf(requests[0]), 403);
    const int64_t first = FromHttpDate(HeaderOf(requests[0], "Date"), before);
    // The retry's Date is searched for near before plus the learnt offset, since it was written
    // with the offset applied.
    const int64_t second = FromHttpDate(HeaderOf(requests[1], "Date"), before + offset);
    ASSERT_NE(first, -1);
    ASSERT_NE(second, -1);
    EXPECT_GE(second - first, 3598);
    EXPECT_LE(second - first, 3603);
    // Later requests of the same client keep the offset: one attempt only.
    ASSERT_TRUE(client.PutObject(PutObjectRequest("bucket", "skew2.txt", Content("x"))).IsSuccess());
    EXPECT_EQ(Requests().size(), 3u);
}

TEST_F(PutObjectTest, AccessDeniedIsNotRetried) {
    Script(R"([{"status": 403, "code": "AccessDenied", "message": "You have no right.", "request_id": "RID-403"}])");
    auto strategy = Recording();
    auto client = Client(strategy);
    auto outcome = client.PutObject(PutObjectRequest("bucket", "k", Content("x")));
    ASSERT_FALSE(outcome.IsSuccess());
    EXPECT_EQ(outcome.Error().Code(), "AccessDenied");
    EXPECT_EQ(outcome.Error().Message(), "You have no right.");
    EXPECT_EQ(outcome.Error().RequestId(), "RID-403");
    EXPECT_FALSE(outcome.Error().HostId().empty());
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_TRUE(strategy->delays.empty());
    // Only a skew answer changes the offset; an AccessDenied refusal leaves it at 0.
    EXPECT_EQ(client.Impl()->RequestDateOffset(), 0);
}

TEST_F(PutObjectTest, EmptyBodyErrorKeepsTheHeaderRequestId) {
    Script(R"([{"status": 404, "body": "", "request_id": "RID-404"}])");
    auto outcome = Client(Recording()).PutObject(PutObjectRequest("bucket", "k", Content("x")));
    ASSERT_FALSE(outcome.IsSuccess());
    EXPECT_EQ(outcome.Error().Code(), "ServerError:404");
    EXPECT_EQ(outcome.Error().Message(), "");
    EXPECT_EQ(outcome.Error().RequestId(), "RID-404");
    EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(PutObjectTest, WrongCrcIsAFailureAndNotRetried) {
    // The scripted store answers with a hash one bit off the true one. That is why the expected
    // hash in the message is crc ^ 1 and the calculated hash is crc.
    Script(R"([{"crc": "wrong"}])");
    auto strategy = Recording();
    auto outcome = Client(strategy).PutObject(PutObjectRequest("bucket", "k", Content("checked")));
    ASSERT_FALSE(outcome.IsSuccess());
    EXPECT_EQ(outcome.Error().Code(), "ClientError:100001");
    const uint64_t crc = Crc64::Update(0, "checked", 7);
    const std::string expected = "Crc64 validation failed. Expected hash:" + std::to_string(crc ^ 1) +
                                 " not equal to calculated hash:" + std::to_string(crc) +
                                 ". Transferd bytes:7. RequestId:";
    // Only the prefix is compared because the message ends with the request id, which the store
    // makes up.
    EXPECT_EQ(outcome.Error().Message().substr(0, expected.size()), expected);
    EXPECT_GT(outcome.Error().Message().size(), expected.size());  // the request id follows
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_TRUE(strategy->delays.empty());

    // With CRC-64 turned off in the options the same answer is accepted.
    Script(R"([{"crc": "wrong"}])");
    // The second client is built with CRC-64 checking off, so the same wrong hash passes.
    ClientOptions options;
    options.enableCrc64 = false;
    OssClient unchecked(Endpoint(), "test-key-id", "test-key-secret", options);
    EXPECT_TRUE(unchecked.PutObject(PutObjectRequest("bucket", "k", Content("checked"))).IsSuccess());
}

TEST_F(PutObjectTest, ErrorBodiesThatAreNotErrorDocuments) {
    const std::string html = "<html><body>Internal trouble</body></html>";
    const std::string broken = "<html><body>Internal trouble<br></body></html>";
    const struct {
        std::string body;
        std::string code;
        std::string message;
    } cases[] = {
        {html, "ParseXMLError", "Xml format invalid, root node name is not Error. the content is:\n" + html},
        {broken, "ParseXMLError:" + std::to_string(static_cast<int>(tinyxml2::XML_ERROR_MISMATCHED_ELEMENT)),
         tinyxml2::XMLDocument::ErrorIDToName(tinyxml2::XML_ERROR_MISMATCHED_ELEMENT)},
    };
    for (const auto &c : cases) {
        // Resetting the store clears its request log between cases, so each case counts only its
        // own four requests.
        Control("POST", "reset");
        std::string action = R"({"status": 500, "content_type": "text/html", "body": ")" + c.body + R"("})";
        // Four identical answers cover the first attempt and all three retries, so the last answer
        // is the one reported.
        Script("[" + action + "," + action + "," + action + "," + action + "]");
        // A delay scale of 1 keeps the three retries of each case to a few milliseconds.
        auto strategy = Recording(1);
        auto outcome = Client(strategy).PutObject(PutObjectRequest("bucket", "k", Content("x")));
        ASSERT_FALSE(outcome.IsSuccess());
        EXPECT_EQ(outcome.Error().Code(), c.code);
        EXPECT_EQ(outcome.Error().Message(), c.message);
        EXPECT_FALSE(outcome.Error().RequestId().empty());  // from the header
        EXPECT_EQ(Requests().size(), 4u);                   // retried three times, last answer reported
    }
}

// An error document is kept only up to kMaxErrorBodySize: a 1 MiB one arrives
// cut, so it no longer parses, and nothing of its size reaches the caller.
TEST_F(PutObjectTest, HugeErrorDocumentIsKeptOnlyUpToItsCap) {
    // The message text alone is 1 MiB, far past the cap, so the kept body is cut inside the
    // Message element.
    const std::string document =
        "<Error><Code>Huge</Code><Message>" + std::string(1024 * 1024, 'm') + "</Message></Error>";
    Script(R"([{"status": 500, "content_type": "application/xml", "body": ")" + document + R"("}])");
    // With no retry strategy, the single 500 answer is the final outcome.
    auto outcome = Client(nullptr).PutObject(PutObjectRequest("bucket", "k", Content("x")));
    ASSERT_FALSE(outcome.IsSuccess());
    EXPECT_EQ(outcome.Error().Code().rfind("ParseXMLError", 0), 0u) << outcome.Error().Code();
    // The reported message is bounded by the cap plus room for the fixed wording, so the 1 MiB
    // body cannot reach the caller whole.
    EXPECT_LT(outcome.Error().Message().size(), kMaxErrorBodySize + 1024);
}

TEST_F(PutObjectTest, DnsFailureIsNotRetried) {
    auto strategy = Recording();
    ClientOptions options;
    options.retryStrategy = strategy;
    // Names under .invalid never resolve, so the request fails before reaching any server.
    OssClient client("http://nonexistent.invalid", "test-key-id", "test-key-secret", options);
    auto outcome = client.PutObject(PutObjectRequest("bucket", "k", Content("x")));
    ASSERT_FALSE(outcome.IsSuccess());
    // Here 200006 goes with curl's CURLE_COULDNT_RESOLVE_HOST, and the message starts with curl's
    // own text for that code followed by a period.
    EXPECT_EQ(outcome.Error().Code(), "ClientError:200006");
    EXPECT_EQ(outcome.Error().Message().rfind(std::string(curl_easy_strerror(CURLE_COULDNT_RESOLVE_HOST)) + ".", 0),
              0u);
    ASSERT_EQ(strategy->asked.size(), 1u);
    EXPECT_FALSE(strategy->asked[0].retry);
}

TEST_F(PutObjectTest, DroppedConnectionIsRetriedWithTheSameBytes) {
    // The store drops the first connection without answering, which reaches the strategy as status
    // 200052, retried under the retry table.
    Script(R"([{"drop": true}])");
    auto strategy = Recording(1);
    auto outcome = Client(strategy).PutObject(PutObjectRequest("bucket", "k", Content("sent twice")));
    ASSERT_TRUE(outcome.IsSuccess()) << outcome.Error().Code();
    ASSERT_EQ(strategy->asked.size(), 1u);
    EXPECT_EQ(strategy->asked[0].status, 200052);
    // The stored body is the full content, so the retry sent all of it again and not only what was
    // left in the stream.
    EXPECT_EQ(Object("bucket", "k").body, "sent twice");
}

TEST_F(PutObjectTest, SeveralMebibytesFromAFileArriveByteForByte) {
    numbra::test::TempDir dir;
    // A 5 MiB body plus 123 bytes is read from a file rather than from memory, with the odd tail
    // making the size no round multiple.
    std::string bytes(5 * 1024 * 1024 + 123, '\0');
    std::mt19937 random(42);
    for (auto &b : bytes) b = static_cast<char>(random());
    ASSERT_TRUE(numbra::test::writeFile(dir.file("upload.zip.part"), bytes));
    auto file = std::make_shared<std::fstream>(dir.file("upload.zip.part"), std::ios::in | std::ios::binary);

    auto outcome = Client(Recording()).PutObject(PutObjectRequest("bucket", "dir/upload.zip.part", file));
    ASSERT_TRUE(outcome.IsSuccess()) << outcome.Error().Code() << outcome.Error().Message();
    EXPECT_EQ(outcome.Result().CRC64(), Crc64::Update(0, bytes.data(), bytes.size()));
    // The store keeps the key percent-encoded, so the slash appears as %2F in the stored name.
    auto stored = Object("bucket", "dir%2Fupload.zip.part");
    // application/zip comes from the inner extension, because "part" is unknown.
    EXPECT_EQ(stored.contentType, "application/zip");
    // EXPECT_TRUE with == keeps a failure from printing megabytes of bytes; only the stored size
    // is shown.
    EXPECT_TRUE(stored.body == bytes) << stored.body.size();
}

TEST_F(PutObjectTest, MissingFileIsInFailState) {
    // Opening a path that does not exist leaves the stream in a fail state, which validation
    // refuses before any request.
    auto file = std::make_shared<std::fstream>("/nonexistent/file.bin", std::ios::in | std::ios::binary);
    auto outcome = Client(Recording()).PutObject(PutObjectRequest("bucket", "k", file));
    EXPECT_EQ(outcome.Error().Code(), "ValidateError");
    EXPECT_EQ(outcome.Error().Message(), "Request body is in fail state. Logical error on i/o operation.");
    EXPECT_TRUE(Requests().empty());
}

TEST_F(PutObjectTest, PresignedUrlIsAcceptedByTheStore) {
    auto client = Client(Recording());
    ASSERT_TRUE(client.PutObject(PutObjectRequest("bucket", "avatars/me.png", Content("PNG!"))).IsSuccess());
    auto url = client.MakeSignedUrl("bucket", "avatars/me.png");
    ASSERT_TRUE(url.IsSuccess());
    auto fetched = PlainRequest("GET", url.Result());
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, "PNG!");
    // The store serves the object with the type taken from its key, image/png.
    EXPECT_EQ(fetched.contentType, "image/png");

    // Signed by someone else: refused.
    OssClient other(Endpoint(), "test-key-id", "wrong-secret", ClientOptions());
    // A URL signed with a different secret must be refused by the store.
    EXPECT_EQ(PlainRequest("GET", other.MakeSignedUrl("bucket", "avatars/me.png").Result()).status, 403);
    // Expired in the store's eyes (its clock is 901 s ahead).
    Control("POST", "clock", R"({"offset": 901})");
    auto expired = PlainRequest("GET", url.Result());
    EXPECT_EQ(expired.status, 403);
    EXPECT_NE(expired.body.find("Request has expired."), std::string::npos);
}

}  // namespace
