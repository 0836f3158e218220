// Retry policy, error conversion and validation messages (no network).
#include <gtest/gtest.h>

#include <sstream>

#include <tinyxml2.h>

#include "fakes.h"
#include "oss/client/client.h"
#include "oss/client/defaultretrystrategy.h"
#include "oss/client/modelerror.h"
#include "oss/client/ossclient.h"

namespace {

using namespace numbra::oss::client;

// Each case is asked at attempts 0 and 2, where it must follow the table, and at attempt 3, where
// nothing is retried. The table retries 5xx statuses only below 599, a 403 only when its message
// carries RequestTimeTooSkewed, and only the listed client codes above 200000.
TEST(DefaultRetryStrategy, RetriesOnlyTransientFailures) {
    DefaultRetryStrategy strategy;
    const struct {
        int status;
        std::string message;
        bool retry;
    } cases[] = {
        {500, "", true},       {503, "", true},      {598, "", true},      {599, "", false},
        {403, "<Code>RequestTimeTooSkewed</Code>", true},                  {403, "AccessDenied", false},
        {404, "", false},      {400, "", false},     {100001, "", false},  {200006, "", false},
        {200007, "", true},    {200018, "", true},   {200023, "", true},   {200028, "", true},
        {200052, "", true},    {200055, "", true},   {200056, "", true},   {200002, "", false},
        {0, "", false},        {200, "", false},
    };
    for (const auto &c : cases) {
        // The third constructor argument is the message text, and it is what the clock-skew case
        // is matched on. The status alone cannot tell skew from AccessDenied.
        ClientError error(c.status, "", c.message);
        EXPECT_EQ(strategy.ShouldRetry(error, 0), c.retry) << c.status << " " << c.message;
        EXPECT_EQ(strategy.ShouldRetry(error, 2), c.retry) << c.status;
        EXPECT_FALSE(strategy.ShouldRetry(error, 3)) << c.status;
    }
    // The default delay doubles per attempt from 300 ms, that is 300 × 2^attempts: 300, 600 and
    // 1200 for attempts 0, 1 and 2.
    EXPECT_EQ(strategy.DelayMs(ClientError(), 0), 300);
    EXPECT_EQ(strategy.DelayMs(ClientError(), 1), 600);
    EXPECT_EQ(strategy.DelayMs(ClientError(), 2), 1200);
}

// Every canned response carries the header request id HDR-ID. The cases can then tell whether an
// id came from the header or from the error document, whose id is DOC-ID.
std::shared_ptr<HttpResponse> Response(int status, const std::string &body, const std::string &statusMsg = "") {
    auto response = std::make_shared<HttpResponse>(std::make_shared<HttpRequest>());
    response->SetStatusCode(status);
    response->SetStatusMsg(statusMsg);
    response->SetBody(std::make_shared<std::stringstream>(body));
    response->AddHeader("x-oss-request-id", "HDR-ID");
    return response;
}

// The parser's own number and name for a text, as the "ParseXMLError:" case reports them.
std::pair<std::string, std::string> ParserVerdict(const std::string &text) {
    // The expected code and message come from tinyxml2 itself, so the test does not depend on the
    // library's own error numbering.
    tinyxml2::XMLDocument document;
    tinyxml2::XMLError error = document.Parse(text.c_str(), text.size());
    return {"ParseXMLError:" + std::to_string(static_cast<int>(error)), tinyxml2::XMLDocument::ErrorIDToName(error)};
}

TEST(ErrorConversion, FromResponsesToServiceErrors) {
    const auto broken = ParserVerdict("not xml at all <");
    // This guards the text used below: if it ever parsed, the expected code would be
    // ParseXMLError:0 and the case would check nothing.
    ASSERT_NE(broken.first, "ParseXMLError:0");
    const std::string document =
        "<?xml version=\"1.0\"?><Error><Code>NoSuchBucket</Code><Message>Gone.</Message>"
        "<RequestId>DOC-ID</RequestId><HostId>host.example</HostId></Error>";
    // The cases show several rules. The document's RequestId beats the header id. A 203 answer
    // with an ErrorResponse root is read like an Error root. An empty body yields ServerError plus
    // the status. A 302 with an empty Error element yields an empty code. A status of 100000 or
    // more is reported as a ClientError with the status message, even when the body holds a valid
    // error document.
    const struct {
        std::shared_ptr<HttpResponse> response;
        std::string code, message, requestId, hostId;
    } cases[] = {
        {nullptr, "NullptrError", "HttpResponse is nullptr, should not be here.", "", ""},
        {Response(404, document), "NoSuchBucket", "Gone.", "DOC-ID", "host.example"},
        {Response(203, "<ErrorResponse><Code>CallbackFailed</Code></ErrorResponse>"), "CallbackFailed", "", "HDR-ID",
         ""},
        {Response(404, ""), "ServerError:404", "", "HDR-ID", ""},
        {Response(302, "<Error/>"), "", "", "HDR-ID", ""},
        {Response(500, "<html/>"), "ParseXMLError",
         "Xml format invalid, root node name is not Error. the content is:\n<html/>", "HDR-ID", ""},
        {Response(500, "not xml at all <"), broken.first, broken.second, "HDR-ID", ""},
        {Response(200028, "", "Timeout was reached.x"), "ClientError:200028", "Timeout was reached.x", "HDR-ID", ""},
        {Response(100001, "<Error><Code>X</Code></Error>", "Crc64 validation failed."), "ClientError:100001",
         "Crc64 validation failed.", "HDR-ID", ""},
    };
    for (const auto &c : cases) {
        // The response goes through BuildError and then BuildServiceError, the same two steps the
        // client uses to turn a failed answer into the caller's error.
        ServiceError error = Client::BuildServiceError(Client::BuildError(c.response));
        EXPECT_EQ(error.Code(), c.code) << c.code;
        EXPECT_EQ(error.Message(), c.message) << c.code;
        EXPECT_EQ(error.RequestId(), c.requestId) << c.code;
        EXPECT_EQ(error.HostId(), c.hostId) << c.code;
    }
}

// 101016 has its own text. Any other code from 101000 to 101999 falls back to the generic argument
// message, and codes outside that range get the undefined message.
TEST(ModelErrorMessage, TableLookupRules) {
    EXPECT_EQ(ModelErrorMessage(101016), "Request body is null.");
    EXPECT_EQ(ModelErrorMessage(101000), "Argument is invalid, please check.");
    EXPECT_EQ(ModelErrorMessage(101071), "Argument is invalid, please check.");
    EXPECT_EQ(ModelErrorMessage(101999), "Argument is invalid, please check.");
    EXPECT_EQ(ModelErrorMessage(100999), "Model error, but undefined.");
    EXPECT_EQ(ModelErrorMessage(102000), "Model error, but undefined.");
    EXPECT_NE(ModelErrorMessage(101001).find("must  be"), std::string::npos);
}

// The CRC check and the callback rule of the response judgement, with a canned transport.
TEST(ResponseJudgement, CrcAndCallbackRules) {
    // The recording transport and the unreachable endpoint make sure nothing leaves the process.
    // Only HasResponseError is called, directly on hand-built responses.
    auto transport = std::make_shared<numbra::test::RecordingTransport>();
    ClientOptions options;
    options.httpClient = transport;
    options.retryStrategy = nullptr;
    OssClient client("http://127.0.0.1:1", "id", "secret", options);
    // The request always reports a computed CRC of 42. The lambda returns the status as well as
    // the verdict, because a CRC mismatch rewrites the status code to 100001.
    auto judge = [&](int status, const std::string &crcHeader, bool checked, const std::string &range = "") {
        auto request = std::make_shared<HttpRequest>(HttpMethod::Put);
        request->SetCheckCrc64(checked);
        request->SetCrc64Result(42);
        if (!range.empty()) request->AddHeader("Range", range);
        auto response = std::make_shared<HttpResponse>(request);
        response->SetStatusCode(status);
        if (!crcHeader.empty()) response->AddHeader("x-oss-hash-crc64ecma", crcHeader);
        bool error = client.Impl()->HasResponseError(response);
        return std::make_pair(error, response->StatusCode());
    };
    EXPECT_EQ(judge(200, "42", true), std::make_pair(false, 200));
    // The header value 43 differs from the computed 42 while checking is on, so the response
    // becomes an error with status 100001.
    EXPECT_EQ(judge(200, "43", true), std::make_pair(true, 100001));
    EXPECT_EQ(judge(200, "43", false), std::make_pair(false, 200));
    // A ranged request is not CRC-checked, because the header then covers the whole object and not
    // the bytes received.
    EXPECT_EQ(judge(200, "43", true, "bytes=0-1"), std::make_pair(false, 200));
    // Without the hash header there is nothing to compare, so the answer stands.
    EXPECT_EQ(judge(200, "", true), std::make_pair(false, 200));
    EXPECT_EQ(judge(204, "42", true), std::make_pair(false, 204));
    // Statuses outside 200–299 count as errors whatever the CRC settings; 199 and 300 sit on both
    // edges of that range.
    EXPECT_EQ(judge(199, "", false), std::make_pair(true, 199));
    EXPECT_EQ(judge(300, "", false), std::make_pair(true, 300));
    EXPECT_TRUE(client.Impl()->HasResponseError(nullptr));

    // With a callback header, a 203 answer is an error. The same status on a request without the
    // header is accepted.
    auto callback = std::make_shared<HttpRequest>(HttpMethod::Put);
    callback->AddHeader("x-oss-callback", "e30=");
    auto answer = std::make_shared<HttpResponse>(callback);
    answer->SetStatusCode(203);
    EXPECT_TRUE(client.Impl()->HasResponseError(answer));
    auto plain = std::make_shared<HttpResponse>(std::make_shared<HttpRequest>(HttpMethod::Put));
    plain->SetStatusCode(203);
    EXPECT_FALSE(client.Impl()->HasResponseError(plain));
}

}  // namespace
