// Configuration, naming rules, URL composition and request signing.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>

#include "fakes.h"
#include "oracles.h"
#include "oss/client/clientlog.h"
#include "oss/client/ossclient.h"
#include "oss/client/ossutils.h"
#include "oss/client/signer.h"
#include "oss/client/utils.h"

namespace {

using namespace numbra::oss::client;
using numbra::test::HmacSha1Base64;
using numbra::test::RecordingTransport;

// The signatures the tests expect are computed by the oracle under this same id and secret.
const char kId[] = "test-key-id";
const char kSecret[] = "test-key-secret";
// The user agent names the platform; the build defines OSS_TEST_PLATFORM_NAME
// as the name expected there ("Linux", "Windows").

std::shared_ptr<std::iostream> Content(const std::string &bytes) { return std::make_shared<std::stringstream>(bytes); }

// Wall-clock seconds since 1970. Tests read it before and after a call to bound the Date or
// Expires value the client chose.
int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Builds a client whose requests go to a RecordingTransport instead of the network, so each test
// can inspect exactly what would have been sent.
struct Fixture {
    // Member initializers run before the constructor body, so transport already exists when it is
    // put into options.httpClient. An empty token means no security token is used.
    explicit Fixture(const std::string &endpoint = "http://127.0.0.1:9000", bool cname = false,
                     const std::string &token = "") {
        ClientOptions options;
        options.httpClient = transport;
        options.isCname = cname;
        client = std::make_unique<OssClient>(endpoint, std::make_shared<SimpleCredentialsProvider>(kId, kSecret, token),
                                             options);
    }
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    std::unique_ptr<OssClient> client;
};

// A request kind with parameters, to see which of them are signed.
class ParameterRequest : public OssObjectRequest {
public:
    // Makes a request for object "k" in "bucket" that reports the given parameters as its own, so
    // a test can pick them freely.
    ParameterRequest(ParameterCollection parameters)
        : OssObjectRequest("bucket", "k"), parameters_(std::move(parameters)) {}
    ParameterCollection SpecialParameters() const override { return parameters_; }

private:
    ParameterCollection parameters_;
};

// Makes the protected MakeRequest callable, so a test can send a request kind that has no public
// client method.
class ParameterClient : public OssClientImpl {
public:
    using OssClientImpl::OssClientImpl;
    using OssClientImpl::MakeRequest;
};

TEST(Options, Defaults) {
    ClientOptions options;
    EXPECT_EQ(options.userAgent, "numbra-oss-cpp/1.9.0 (" OSS_TEST_PLATFORM_NAME ")");
    EXPECT_EQ(options.maxConnections, 16u);
    EXPECT_EQ(options.requestTimeoutMs, 10000);
    EXPECT_EQ(options.connectTimeoutMs, 5000);
    ASSERT_NE(options.retryStrategy, nullptr);
    // The first retry (attempt 0) after a ClientError is expected to wait 300 ms.
    EXPECT_EQ(options.retryStrategy->DelayMs(ClientError(), 0), 300);
    EXPECT_TRUE(options.verifySSL);
    EXPECT_FALSE(options.isCname);
    EXPECT_TRUE(options.enableCrc64);
    EXPECT_TRUE(options.enableDateSkewAdjustment);
    EXPECT_EQ(options.httpClient, nullptr);
}

TEST(NamingRules, BucketsKeysAndEndpoints) {
    // The rules these cases pin down: 3 to 63 characters, only lower-case letters, digits and
    // dashes, with no dash at either end.
    const struct {
        std::string bucket;
        bool valid;
    } buckets[] = {
        {"ab", false},          {"-ab", false},         {"ab-", false},
        {"aBc", false},         {"abc", true},          {"a-b", true},
        {std::string(63, 'a') + "", true},              {std::string(31, 'a') + std::string(32, '9'), true},
        {std::string(64, 'a'), false},                  {"", false},
        {"a_b", false},         {"a.b", false},
    };
    for (const auto &c : buckets) EXPECT_EQ(IsValidBucketName(c.bucket), c.valid) << c.bucket;

    const struct {
        std::string key;
        bool valid;
    } keys[] = {
        {"", false},           {std::string(1024, 'k'), false}, {"/a", false},         {"\\a", false},
        {std::string(1023, 'k'), true},                         {"dir/sub/a.png", true}, {"a/", true},
    };
    for (const auto &c : keys) EXPECT_EQ(IsValidObjectKey(c.key), c.valid) << c.key.size();

    EXPECT_TRUE(IsValidEndpoint("oss.example"));
    EXPECT_TRUE(IsValidEndpoint("https://oss-region_1.example:443"));
    EXPECT_FALSE(IsValidEndpoint("http://"));
    EXPECT_FALSE(IsValidEndpoint("http://bad host"));
    // The bytes form a non-ASCII letter in the host, which must be refused.
    EXPECT_FALSE(IsValidEndpoint("http://h\xC3\xA9.example"));

    for (const char *ip : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "10.200.1.99"}) EXPECT_TRUE(IsIpv4Host(ip)) << ip;
    // IPv4 hosts need exactly four decimal parts, each from 0 to 255, with no leading zero.
    for (const char *host : {"256.1.1.1", "1.2.3", "01.2.3.4", "1.2.3.4.5", "a.b.c.d", ""})
        EXPECT_FALSE(IsIpv4Host(host)) << host;
}

TEST(UrlComposition, HostAndPathByEndpointKind) {
    const struct {
        const char *endpoint;
        bool cname;
        const char *url;
    } cases[] = {
        {"http://127.0.0.1:9000", false, "http://127.0.0.1:9000/bucket/dir/a%20b.png"},
        {"oss.example", false, "http://bucket.oss.example/dir/a%20b.png"},
        {"https://OSS.Example", false, "https://bucket.oss.example/dir/a%20b.png"},
        {"https://files.example:8443", true, "https://files.example:8443/dir/a%20b.png"},
    };
    for (const auto &c : cases) {
        Fixture f(c.endpoint, c.cname);
        auto outcome = f.client->PutObject(PutObjectRequest("bucket", "dir/a b.png", Content("x")));
        ASSERT_TRUE(outcome.IsSuccess()) << c.endpoint << outcome.Error().Message();
        ASSERT_EQ(f.transport->requests.size(), 1u);
        // The slash in the key is also encoded. The first "dir/" becomes "dir%2F", turning
        // ".../bucket/dir/a%20b.png" into ".../bucket/dir%2Fa%20b.png".
        EXPECT_EQ(f.transport->requests[0]->Url().ToString(), std::string(c.url).replace(
                                                                  std::string(c.url).find("dir/"), 4, "dir%2F"))
            << c.endpoint;
    }
    // Names are sorted by byte value, so "B" comes before "a". An empty value leaves the bare
    // name, and space and '/' are percent-encoded.
    EXPECT_EQ(QueryText({{"b", ""}, {"a", "x y/z"}, {"B", "1"}}), "B=1&a=x%20y%2Fz&b");
}

TEST(Signing, PutOfPngAtTimeZero) {
    std::vector<std::string> lines;
    // Collects every log line, from Debug level up, into lines.
    ClientLog::Set(LogLevel::Debug, [&](LogLevel, const std::string &line) { lines.push_back(line); });
    Fixture f;
    ObjectMetaData meta;
    // A fixed Date makes the canonical string predictable. The client keeps a Date it is given.
    meta.HttpMetaData()["Date"] = HttpDate(0);
    auto outcome = f.client->PutObject(PutObjectRequest("bucket", "a.png", Content("png"), meta));
    // The logger is reset before any ASSERT can return early, because the callback holds a
    // reference to the local vector.
    ClientLog::Reset();
    ASSERT_TRUE(outcome.IsSuccess());
    const auto &request = *f.transport->requests.at(0);

    // Content-MD5 is empty, and the content type comes from the .png extension.
    const std::string canonical = "PUT\n\nimage/png\nThu, 01 Jan 1970 00:00:00 GMT\n/bucket/a.png";
    EXPECT_EQ(CanonicalString("PUT", "/bucket/a.png", HttpDate(0), request.Headers(), {}), canonical);
    EXPECT_EQ(request.Header("Authorization"), std::string("OSS ") + kId + ":" + HmacSha1Base64(canonical, kSecret));
    EXPECT_EQ(request.Header("Content-Type"), "image/png");
    EXPECT_EQ(request.Header("Content-Length"), "3");
    EXPECT_EQ(request.Header("User-Agent"), "numbra-oss-cpp/1.9.0 (" OSS_TEST_PLATFORM_NAME ")");
    EXPECT_FALSE(request.HasHeader("Content-MD5"));
    EXPECT_TRUE(request.CheckCrc64());

    // The debug lines carry the canonical string (line feeds and all) and the
    // header's name, never its value (the key id and the signature).
    std::string all;
    for (const auto &line : lines) all += line;
    EXPECT_NE(all.find("[DEBUG][OssClientImpl]"), std::string::npos);
    EXPECT_NE(all.find(") CanonicalString:" + canonical + "\n"), std::string::npos);
    EXPECT_NE(all.find(") Authorization:<redacted>\n"), std::string::npos);
    EXPECT_EQ(all.find(HmacSha1Base64(canonical, kSecret)), std::string::npos);
    EXPECT_NE(all.find(") host:127.0.0.1, path:/bucket/a.png\n"), std::string::npos);
}

// The offset set on the client is added to the Date header.
TEST(Signing, DateCarriesTheOffsetAndXOssHeadersAreSigned) {
    Fixture f;
    f.client->Impl()->SetRequestDateOffset(7200);
    ObjectMetaData meta;
    meta.UserMetaData()["Owner"] = "  Ann  ";
    // The user key "Owner" is expected to be sent lower-cased as x-oss-meta-owner, with its value
    // trimmed from "  Ann  " to "Ann".
    meta.UserMetaData()["blank"] = "";  // not sent, so not signed
    meta.HttpMetaData()["X-OSS-Storage-Class"] = "Standard";
    meta.SetContentType("text/x-custom");
    const int64_t before = Now();
    ASSERT_TRUE(f.client->PutObject(PutObjectRequest("bucket", "dir/k", Content(""), meta)).IsSuccess());
    const int64_t after = Now();
    const auto &request = *f.transport->requests.at(0);
    const std::string date = request.Header("Date");
    bool dateInRange = false;
    // The clock may tick during the call, so every second from before to after is tried, each
    // shifted by 7200.
    for (int64_t t = before; t <= after; ++t) dateInRange = dateInRange || date == HttpDate(t + 7200);
    EXPECT_TRUE(dateInRange) << date;

    // The x-oss- headers appear lower-cased, sorted by name, each on its own line, between the
    // Date and the resource.
    const std::string canonical = "PUT\n\ntext/x-custom\n" + date +
                                  "\nx-oss-meta-owner:Ann\nx-oss-storage-class:Standard\n/bucket/dir/k";
    EXPECT_EQ(request.Header("Authorization"), std::string("OSS ") + kId + ":" + HmacSha1Base64(canonical, kSecret));
    EXPECT_EQ(request.Header("Content-Length"), "0");
}

TEST(Signing, OnlySubResourcesAreSigned) {
    auto transport = std::make_shared<RecordingTransport>();
    ClientOptions options;
    options.httpClient = transport;
    ParameterClient client("oss.example", std::make_shared<SimpleCredentialsProvider>(kId, kSecret), options);
    // Only lower-case "acl" and "uploadId" are expected in the signature. "ACL" and "x" are sent
    // but not signed.
    ParameterRequest request({{"x", "1"}, {"acl", ""}, {"uploadId", "u/1"}, {"ACL", "no"}});
    ASSERT_TRUE(client.MakeRequest(request, HttpMethod::Get).IsSuccess());
    const auto &sent = *transport->requests.at(0);
    EXPECT_EQ(sent.Url().Query, "ACL=no&acl&uploadId=u%2F1&x=1");
    EXPECT_EQ(sent.Header("Content-Type"), "application/xml");
    EXPECT_EQ(sent.Header("Content-Length"), "0");  // GET without body
    // Signed sub-resources keep their raw values ("u/1"), while the query encodes them ("u%2F1").
    const std::string canonical = "GET\n\napplication/xml\n" + sent.Header("Date") + "\n/bucket/k?acl&uploadId=u/1";
    EXPECT_EQ(sent.Header("Authorization"), std::string("OSS ") + kId + ":" + HmacSha1Base64(canonical, kSecret));
}

TEST(Signing, SecurityTokenIsSentAndSigned) {
    Fixture f("oss.example", false, "tok");
    ASSERT_TRUE(f.client->PutObject(PutObjectRequest("bucket", "k", Content("1"))).IsSuccess());
    const auto &sent = *f.transport->requests.at(0);
    EXPECT_EQ(sent.Header("x-oss-security-token"), "tok");
    // The token is signed as an x-oss- header, like any other.
    const std::string canonical =
        "PUT\n\napplication/octet-stream\n" + sent.Header("Date") + "\nx-oss-security-token:tok\n/bucket/k";
    EXPECT_EQ(sent.Header("Authorization"), std::string("OSS ") + kId + ":" + HmacSha1Base64(canonical, kSecret));

    auto url = f.client->MakeSignedUrl("bucket", "k");
    ASSERT_TRUE(url.IsSuccess());
    EXPECT_NE(url.Result().find("&security-token=tok"), std::string::npos) << url.Result();
}

TEST(Signing, SignerMatchesOpensslAndRefusesEmptyText) {
    HmacSha1Signer signer;
    EXPECT_EQ(signer.Name(), "HMAC-SHA1");
    EXPECT_EQ(signer.Version(), "1.0");
    for (const std::string &text : std::vector<std::string>{"a", "PUT\n\n\nx\n/b/k", std::string(5000, 'z')}) {
        std::string signature = signer.Generate(text, "key with spaces");
        // 28 characters is the Base64 length of a 20-byte HMAC-SHA1.
        EXPECT_EQ(signature.size(), 28u);
        EXPECT_EQ(signature, HmacSha1Base64(text, "key with spaces"));
    }
    // Empty text yields an empty signature rather than the HMAC of nothing.
    EXPECT_EQ(signer.Generate("", "key"), "");
}

TEST(SignedUrl, QueryOrderAndSignature) {
    const struct {
        const char *endpoint;
        bool cname;
        const char *prefix;
    } cases[] = {
        {"http://127.0.0.1:9000", false, "http://127.0.0.1:9000/bucket/dir%2Fa%2Bb.png?Expires="},
        {"https://oss.example", false, "https://bucket.oss.example/dir%2Fa%2Bb.png?Expires="},
        {"https://cdn.example", true, "https://cdn.example/dir%2Fa%2Bb.png?Expires="},
    };
    for (const auto &c : cases) {
        Fixture f(c.endpoint, c.cname);
        // An offset this large would move Expires far outside the checked window if it were
        // applied.
        f.client->Impl()->SetRequestDateOffset(100000);  // not applied to pre-signed URLs
        const int64_t before = Now();
        auto outcome = f.client->MakeSignedUrl("bucket", "dir/a+b.png");
        const int64_t after = Now();
        ASSERT_TRUE(outcome.IsSuccess());
        const std::string url = outcome.Result();
        ASSERT_EQ(url.compare(0, std::string(c.prefix).size(), c.prefix), 0) << url;
        // Making a signed URL sends nothing.
        EXPECT_TRUE(f.transport->requests.empty());

        std::smatch m;
        ASSERT_TRUE(std::regex_match(url, m, std::regex(R"(.*\?Expires=(\d+)&OSSAccessKeyId=([^&]+)&Signature=(.+))")))
            << url;
        const int64_t expires = std::stoll(m[1]);
        // Expires is expected to be 900 seconds after the current time.
        EXPECT_GE(expires, before + 900);
        EXPECT_LE(expires, after + 900);
        EXPECT_EQ(m[2].str(), kId);
        // The string to sign has empty MD5 and type lines, Expires in place of the date, and the
        // unencoded key. Base64 can contain '+', '/' and '=', so the URL carries the signature
        // percent-encoded.
        const std::string signature = HmacSha1Base64("GET\n\n\n" + m[1].str() + "\n/bucket/dir/a+b.png", kSecret);
        EXPECT_EQ(m[3].str(), PercentEncode(signature));
    }
    Fixture f;
    // The cases are an upper-case bucket, a key starting with '/', and an empty key.
    for (auto names : {std::make_pair("Bucket", "k"), std::make_pair("bucket", "/k"), std::make_pair("bucket", "")}) {
        auto outcome = f.client->MakeSignedUrl(names.first, names.second);
        EXPECT_FALSE(outcome.IsSuccess());
        EXPECT_EQ(outcome.Error().Code(), "ValidateError");
        EXPECT_EQ(outcome.Error().Message(), "The Bucket or Key is invalid.");
    }
}

TEST(Validation, RequestsThatAreNeverSent) {
    // A stream in fail state, and one also in bad state, each of which has its own message.
    auto failed = std::make_shared<std::stringstream>();
    failed->setstate(std::ios::failbit);
    auto bad = std::make_shared<std::stringstream>();
    bad->setstate(std::ios::badbit | std::ios::failbit);
    const struct {
        const char *endpoint;
        std::string bucket, key;
        std::shared_ptr<std::iostream> content;
        std::string message;
    } cases[] = {
        {"oss.example", "Bucket", "k", Content("x"),
         "The bucket name is invalid. A bucket name must  be comprised of lower-case characters, numbers or dash(-) "
         "with 3-63 characters long."},
        {"oss.example", "bucket", "/k", Content("x"),
         "The object key is invalid. An object name should be between 1-1023 bytes long and cannot begin with '/' or "
         "'\\'"},
        {"oss.example", "bucket", "k", nullptr, "Request body is null."},
        {"oss.example", "bucket", "k", failed, "Request body is in fail state. Logical error on i/o operation."},
        {"oss.example", "bucket", "k", bad, "Request body is in bad state. Read/writing error on i/o operation."},
        {"http://bad host", "bucket", "k", Content("x"), "The endpoint is invalid."},
        {"", "bucket", "k", Content("x"), "The endpoint is invalid."},
    };
    for (const auto &c : cases) {
        Fixture f(c.endpoint);
        auto outcome = f.client->PutObject(PutObjectRequest(c.bucket, c.key, c.content));
        EXPECT_FALSE(outcome.IsSuccess());
        EXPECT_EQ(outcome.Error().Code(), "ValidateError");
        EXPECT_EQ(outcome.Error().Message(), c.message);
        // A request that fails validation never reaches the transport.
        EXPECT_TRUE(f.transport->requests.empty());
    }
}

TEST(Preparation, ContentLengthCountsFromTheReadPosition) {
    Fixture f;
    auto content = Content("0123456789");
    // Skipping 4 of the 10 bytes leaves 6 to send. The read position must be back at 4 afterwards.
    content->seekg(4);
    ASSERT_TRUE(f.client->PutObject(PutObjectRequest("bucket", "k", content)).IsSuccess());
    EXPECT_EQ(f.transport->requests.at(0)->Header("Content-Length"), "6");
    EXPECT_EQ(content->tellg(), 4);
}

}  // namespace
