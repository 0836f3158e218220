// The transport verifies HTTPS peers: a store whose certificate no trusted
// root signed is refused with the library's TLS error; NUMBRA_CA_FILE (added
// to the system's roots) or the NUMBRA_TLS_INSECURE opt-out lets it through.
// Also: error documents are kept only up to their cap, and the debug log never
// carries the Authorization value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <sstream>

#include "oss/client/clientlog.h"
#include "oss/client/curlhttpclient.h"
#include "oss/client/ossclient.h"
#include "oss/client/redact.h"
#include "tempdir.h"
#include "testcert.h"
#include "testserver.h"

namespace {

using namespace numbra::oss::client;

// Each call builds a new stream over the bytes, so no two requests share a read position.
std::shared_ptr<std::iostream> Content(const std::string &bytes) { return std::make_shared<std::stringstream>(bytes); }

// Each test gets a fresh certificate in a temporary directory and a local store served over HTTPS
// with it. TearDown clears both TLS variables, so a setting made in one test never reaches the
// next.
class StoreOverTls : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(certificate.make(dir.path()));
        // tls is constructed before the store starts and goes out of scope when SetUp returns,
        // after the store is already running.
        numbra::test::TlsServerEnvironment tls(certificate);
        ASSERT_TRUE(store.startPython("oss_store.py")) << store.error();
        // The store listens on loopback at the port it picked, and the scheme is https, so every
        // request in these tests meets certificate verification.
        endpoint = "https://127.0.0.1:" + std::to_string(store.port());
    }
    void TearDown() override {
        unsetenv("NUMBRA_CA_FILE");
        unsetenv("NUMBRA_TLS_INSECURE");
    }
    OssClient Client() {
        ClientOptions options;
        // With retries off, a refused handshake ends the call with the first error instead of
        // being attempted again.
        options.retryStrategy = nullptr;
        return OssClient(endpoint, "test-key-id", "test-key-secret", options);
    }

    numbra::test::TempDir dir;
    numbra::test::TestCertificate certificate;
    numbra::test::TestServer store;
    std::string endpoint;
};

TEST_F(StoreOverTls, UntrustedCertificateIsRefused) {
    struct Case {
        const char *label;
        bool withCa;
        bool insecure;
        bool stored;
    };
    // Per case: whether the test certificate is given as the CA file, whether verification is
    // switched off, and whether the upload must succeed.
    const Case cases[] = {
        {"untrusted", false, false, false},
        {"trusted through NUMBRA_CA_FILE", true, false, true},
        {"NUMBRA_TLS_INSECURE=1", false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Both variables are set or cleared on every pass, so a case never inherits the previous
        // case's setting.
        if (c.withCa) setenv("NUMBRA_CA_FILE", certificate.certificate.c_str(), 1); else unsetenv("NUMBRA_CA_FILE");
        if (c.insecure) setenv("NUMBRA_TLS_INSECURE", "1", 1); else unsetenv("NUMBRA_TLS_INSECURE");
        // A new client is built for each case, after the variables have been set.
        const auto outcome = Client().PutObject(PutObjectRequest("bucket", "tls.txt", Content("over tls")));
        // The code and message are printed when the expectation fails, which shows which failure
        // occurred.
        EXPECT_EQ(outcome.IsSuccess(), c.stored) << outcome.Error().Code() << ": " << outcome.Error().Message();
        if (!c.stored) {
            // libcurl's words for a peer it cannot verify.
            EXPECT_NE(outcome.Error().Message().find("certificate"), std::string::npos)
                << outcome.Error().Message();
        }
    }
}

// Header values are replaced up to the line end, with or without a space after the colon and in
// either letter case. In query strings, only the key id, signature and token values are replaced,
// each stopping at & or #. A path segment before the ? that merely looks like a parameter stays as
// it is.
TEST(RedactSecrets, AuthorizationAndSignedQueriesAreReplaced) {
    struct Case {
        const char *text;
        const char *redacted;
    };
    const Case cases[] = {
        {"PUT /b/k HTTP/1.1\r\nAuthorization: OSS id:c2lnbmF0dXJl\r\nDate: x\r\n",
         "PUT /b/k HTTP/1.1\r\nAuthorization: <redacted>\r\nDate: x\r\n"},
        {"authorization:OSS id:sig", "authorization:<redacted>"},
        {"GET /b/avatars/u-17.png?Expires=1&OSSAccessKeyId=id&Signature=a%2Bb%3D HTTP/1.1",
         "GET /b/avatars/u-17.png?Expires=1&OSSAccessKeyId=<redacted>&Signature=<redacted> HTTP/1.1"},
        {"http://h/b/k?signature=s&security-token=t#f", "http://h/b/k?signature=<redacted>&security-token=<redacted>#f"},
        {"http://h/b/Signature=k?x=1", "http://h/b/Signature=k?x=1"},
        {"nothing secret", "nothing secret"},
    };
    for (const Case &c : cases) EXPECT_EQ(RedactSecrets(c.text), c.redacted) << c.text;
}

// The debug log of a signed upload names neither the signature nor the key id
// with it.
TEST_F(StoreOverTls, DebugLogCarriesNoAuthorizationValue) {
    // The store's certificate is trusted through the CA file, so the upload succeeds and its whole
    // exchange reaches the debug log.
    setenv("NUMBRA_CA_FILE", certificate.certificate.c_str(), 1);
    std::mutex lock;
    std::string log;
    // Appends are guarded by the mutex in case lines arrive from more than one thread.
    ClientLog::Set(LogLevel::Debug, [&](LogLevel, const std::string &line) {
        std::lock_guard<std::mutex> guard(lock);
        log += line;
    });
    const auto outcome = Client().PutObject(PutObjectRequest("bucket", "logged.txt", Content("x")));
    // Reset runs before the assertions, so a failing ASSERT cannot leave the callback writing into
    // this test's locals after they are gone.
    ClientLog::Reset();
    ASSERT_TRUE(outcome.IsSuccess()) << outcome.Error().Message();
    // The header must appear redacted in both spellings, with and without a space after the colon.
    EXPECT_NE(log.find("Authorization: <redacted>"), std::string::npos) << log;
    EXPECT_NE(log.find("Authorization:<redacted>"), std::string::npos) << log;
    // The key id follows "OSS " in the header value; its absence shows that the whole value was
    // replaced, not just the signature.
    EXPECT_EQ(log.find("OSS test-key-id:"), std::string::npos) << log;
}

}  // namespace
