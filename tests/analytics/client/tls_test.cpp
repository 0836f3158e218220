// The collector client verifies HTTPS peers (NUMBRA_CA_FILE adds roots,
// NUMBRA_TLS_INSECURE=1 opts out) and keeps only the start of an error answer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "analytics/client/curlrequest.h"
#include "tempdir.h"
#include "testcert.h"
#include "testserver.h"

namespace {

using numbra::analytics::client::kMaxErrorBodySize;
using numbra::analytics::client::PostForm;

// Each case sets or clears both environment variables right before its one post, so no case
// inherits trust or the opt-out from the case before it; a negative expected status marks the
// refused case, whose body must carry an error text that mentions the certificate.
TEST(CollectorOverTls, UntrustedCertificateIsRefused) {
    numbra::test::TempDir dir;
    numbra::test::TestCertificate certificate;
    ASSERT_TRUE(certificate.make(dir.path()));
    numbra::test::TestServer collector;
    {
        // The TLS environment is held only while the collector starts; the client gets trust
        // solely through the variables each case sets below.
        numbra::test::TlsServerEnvironment tls(certificate);
        ASSERT_TRUE(collector.startPython("collector.py")) << collector.error();
    }
    const std::string url = "https://127.0.0.1:" + std::to_string(collector.port()) + "/sa";
    struct Case {
        const char *label;
        bool withCa;
        bool insecure;
        long status;  // the collector refuses the made-up batch with 400
    };
    const Case cases[] = {
        {"untrusted", false, false, -1},
        {"trusted through NUMBRA_CA_FILE", true, false, 400},
        {"NUMBRA_TLS_INSECURE=1", false, true, 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        if (c.withCa) setenv("NUMBRA_CA_FILE", certificate.certificate.c_str(), 1); else unsetenv("NUMBRA_CA_FILE");
        if (c.insecure) setenv("NUMBRA_TLS_INSECURE", "1", 1); else unsetenv("NUMBRA_TLS_INSECURE");
        const auto response = PostForm(url, "", "data_list=x&gzip=1", 20, {});
        EXPECT_EQ(response.status, c.status) << response.body;
        if (c.status < 0) {
            EXPECT_NE(response.body.find("certificate"), std::string::npos) << response.body;
        }
    }
    // Both variables are cleared at the end so later tests in this process start with checks on
    // and no extra roots.
    unsetenv("NUMBRA_CA_FILE");
    unsetenv("NUMBRA_TLS_INSECURE");
}

TEST(CollectorErrors, OnlyTheStartOfAnErrorAnswerIsKept) {
    numbra::test::TestServer peer;
    ASSERT_TRUE(peer.startPython("net_peer.py")) << peer.error();
    const std::string size = std::to_string(4 * 1024 * 1024);
    // The peer is asked for status 500 with a body of 4 * 1024 * 1024 = 4194304 bytes; the kept
    // body must be cut to exactly kMaxErrorBodySize, so that limit has to stay below this size for
    // the check to mean anything.
    const auto response = PostForm(peer.baseUrl() + "/held?status=500&size=" + size + "&send=" + size, "", "x", 20, {});
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body.size(), kMaxErrorBodySize);
}

}  // namespace
