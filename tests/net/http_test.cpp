// The HTTP request bridge against a local nginx (plain and self-signed TLS)
// and an echo server: ids, headers, bodies, statuses, deletion.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <map>
#include <memory>

#include "bridge/ldutil.h"
#include "messagelog.h"
#include "net/ldhttpclient.h"
#include "net/tls.h"
#include "nginxfixture.h"
#include "qmlroot.h"
#include "testserver.h"

using numbra::test::NginxFixture;
using numbra::test::QmlRoot;
using numbra::test::TestServer;
using numbra::test::waitUntil;

using numbra::net::LDHttpClient;

namespace {

// Converts the fixtures' std::string URLs into the QString the bridge takes.
QString q(const std::string &s) { return QString::fromStdString(s); }

// One recorded onGetResponse call, holding the body and status passed with an id; -1 is only the
// default, since answers() always fills status.
struct Answer {
    QString body;
    int status = -1;
};

// Each case gets its own nginx (plain and TLS) and Python echo peer, a fresh bridge, and a QmlRoot
// that records the calls the bridge makes into it.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nginx.start()) << nginx.error();
        ASSERT_TRUE(peer.startPython("net_peer.py")) << peer.error();
        // The self-signed certificate is trusted through the extra roots.
        qputenv("NUMBRA_CA_FILE", QByteArray::fromStdString(nginx.caFile()));
        util = std::make_unique<LDUtil>();
        root = std::make_unique<QmlRoot>(*util);
    }
    void TearDown() override {
        // Detaches the engine before the bridge is destroyed, the same order
        // BridgeGoneBeforeTheAnswerIsSafe uses.
        util->setEngine(nullptr);
        util.reset();
        root.reset();
        qunsetenv("NUMBRA_CA_FILE");
        qunsetenv("NUMBRA_TLS_INSECURE");
        // With both TLS variables cleared, re-applying the settings keeps a case that set the
        // opt-out or the extra roots from passing them on to later work in the same process.
        numbra::net::applyTlsSettings();
    }

    QString peerUrl(const std::string &path) const { return q(peer.baseUrl() + path); }

    // Rebuilds the map from every recorded onGetResponse call, taking argument 0 as id, 1 as body
    // and 2 as status; a repeated id keeps the last call. Each call rescans the record, so polling
    // sees answers that arrived since the last call.
    std::map<int, Answer> answers() const {
        std::map<int, Answer> out;
        for (const auto &c : root->callsNamed(QStringLiteral("onGetResponse")))
            out[c.args.value(0).toInt()] = Answer{c.args.value(1).toString(), c.args.value(2).toInt()};
        return out;
    }
    // Polls with waitUntil's default timeout; false means no answer for id arrived in time.
    bool waitAnswered(int id) const {
        return waitUntil([&] { return answers().count(id) > 0; });
    }
    /// The echo server's view of the request answered under id.
    QJsonObject echoed(int id) const {
        // at() throws if id has no answer, so callers wait first; a body that is not JSON yields
        // an empty object.
        return QJsonDocument::fromJson(answers().at(id).body.toUtf8()).object();
    }
    // The echo lists headers as [name, value] arrays; they are returned in the echo's order,
    // duplicates kept, names in the case the echo reported.
    static QList<QPair<QString, QString>> headersOf(const QJsonObject &echo) {
        QList<QPair<QString, QString>> out;
        for (const QJsonValue &h : echo.value(QStringLiteral("headers")).toArray())
            out.append({h.toArray().at(0).toString(), h.toArray().at(1).toString()});
        return out;
    }

    NginxFixture nginx;
    TestServer peer;
    std::unique_ptr<LDUtil> util;
    std::unique_ptr<QmlRoot> root;
};

// Kept first in the file: the id counter is process-wide, and under CTest
// every case runs in a process of its own.
TEST_F(HttpTest, IdsCountFromZeroAcrossGetAndPost) {
    // Get and post draw from the same counter, so ids run 0, 1, 2 in call order.
    const int a = util->httpGet(peerUrl("/echo"), {});
    const int b = util->httpPost(peerUrl("/echo"), {}, "x");
    const int c = util->httpGet(peerUrl("/echo"), {});
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    // All three clients are registered under their ids while still in flight.
    EXPECT_EQ(util->httpClients().keys(), (QList<int>{0, 1, 2}));
    for (int id : {a, b, c}) ASSERT_TRUE(waitAnswered(id));
    EXPECT_EQ(echoed(a).value("method").toString(), QStringLiteral("GET"));
    EXPECT_EQ(echoed(b).value("method").toString(), QStringLiteral("POST"));
    EXPECT_EQ(echoed(c).value("method").toString(), QStringLiteral("GET"));
    // Answered clients leave the table and are deleted.
    EXPECT_TRUE(util->httpClients().isEmpty());
}

TEST_F(HttpTest, PostBodyArrivesUnchanged) {
    // The explicit length 14 keeps the leading NUL and the bytes after it, which construction from
    // a bare C string would cut off; the 100000 extra bytes make the body large.
    QByteArray body("\x00\x01 binary \xff\xfe\r\n", 14);
    body += QByteArray(100000, 'z');
    const int id = util->httpPost(peerUrl("/echo"), {QStringLiteral("Content-Type|application/json")}, body);
    ASSERT_TRUE(waitAnswered(id));
    // The echo reports the body as hex text, so decoding it gives exactly the bytes the peer
    // received.
    EXPECT_EQ(QByteArray::fromHex(echoed(id).value("body").toString().toLatin1()), body);
    EXPECT_EQ(answers().at(id).status, 200);
}

// One element of the header list and what it must or must not produce at the server.
struct HeaderCase {
    QVariant element;
    const char *name;   // header that must arrive, or nullptr
    const char *value;
    const char *absent; // header that must not arrive, or nullptr
};

// All seven elements go out in one request: "Name|value" becomes a header and text after a second
// bar is dropped; an element with no bar, a non-string, or an empty name sends nothing, and a CR
// or LF in a value cannot smuggle in a second header.
TEST_F(HttpTest, HeaderListElementsBecomeRawHeaders) {
    const HeaderCase cases[] = {
        {QStringLiteral("Accept|text/plain|x"), "Accept", "text/plain", nullptr},
        {QStringLiteral("X-Token|a b=c"), "X-Token", "a b=c", nullptr},
        {QStringLiteral("X-Nothing"), nullptr, nullptr, "X-Nothing"},
        {QVariant(42), nullptr, nullptr, "42"},
        {QStringLiteral("X-Split|one\r\nX-Injected: 1"), nullptr, nullptr, "X-Injected"},
        {QStringLiteral("X-Split2|one\nX-Injected2: 1"), nullptr, nullptr, "X-Injected2"},
        {QStringLiteral("|orphan"), nullptr, nullptr, ""},
    };
    QVariantList headers;
    for (const HeaderCase &c : cases) headers.append(c.element);
    const int id = util->httpGet(peerUrl("/echo"), headers);
    ASSERT_TRUE(waitAnswered(id));
    const auto received = headersOf(echoed(id));
    // Header names match case-insensitively, as HTTP treats them; an empty QString means the
    // header was not received.
    auto find = [&](const QString &name) {
        for (const auto &h : received)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
        return QString();
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.element.toString().toStdString());
        if (c.name) {
            EXPECT_EQ(find(QString::fromLatin1(c.name)).toStdString(), c.value);
        }
        if (c.absent) {
            for (const auto &h : received) {
                // Compared in lower case, so any spelling of the forbidden name counts; for the
                // empty-name case this asserts that no received header has an empty name.
                EXPECT_NE(h.first.toLower().toStdString(), QString::fromLatin1(c.absent).toLower().toStdString());
                // Checked under every absent case, so the value of the empty-name element must
                // appear in no received header at all.
                EXPECT_FALSE(h.second.contains(QLatin1String("orphan")));
            }
        }
    }
}

struct AnswerCase {
    const char *label;
    QString url;
    QString body;
    int status;
};

// Every answer reaches onGetResponse with its own id, body and status; the
// requests are in flight at the same time.
TEST_F(HttpTest, AnswersArriveWithBodyAndStatus) {
    ASSERT_TRUE(nginx.addFile("hello.txt", "hello over tls\n"));
    // Failures such as the refused port 1 and the malformed URL come back as the failure answer,
    // empty body and status 0; the 302 reports the redirect's own body.
    const AnswerCase cases[] = {
        {"404", q(nginx.url("/notfound")), "nothing here\n", 404},
        {"302 not followed", q(nginx.url("/redirect")), "moved body\n", 302},
        {"https, trusted through NUMBRA_CA_FILE", q(nginx.httpsUrl("/hello.txt")), "hello over tls\n", 200},
        {"zero byte", peerUrl("/zero"), "before", 200},
        {"refused", QStringLiteral("http://127.0.0.1:1/"), "", 0},
        {"malformed url", QStringLiteral("::not a url::"), "", 0},
        {"utf-8", q(nginx.url("/utf8.txt")), QString::fromUtf8("gr\xc3\xbc\xc3\x9f \xe2\x82\xac"), 200},
    };
    // Added after the table is built but still before any request goes out, which is all the utf-8
    // case needs.
    ASSERT_TRUE(nginx.addFile("utf8.txt", "gr\xc3\xbc\xc3\x9f \xe2\x82\xac"));
    std::vector<int> ids;
    // Ids are kept in case order, so index i pairs each answer with its expectation.
    for (const AnswerCase &c : cases) ids.push_back(util->httpGet(c.url, {}));
    for (int id : ids) ASSERT_TRUE(waitAnswered(id));
    const auto got = answers();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_EQ(got.at(ids[i]).body, cases[i].body);
        EXPECT_EQ(got.at(ids[i]).status, cases[i].status);
    }
    // Exactly one call per request, so no answer is delivered twice.
    EXPECT_EQ(root->count(QStringLiteral("onGetResponse")), static_cast<int>(ids.size()));
}

// A server that accepts and never answers ends the request after the
// transfer timeout with the failure answer: empty body, status 0.
TEST_F(HttpTest, SilentServerIsAnsweredAfterTheTransferTimeout) {
    // Shortens the transfer timeout to 700 ms; it is set before both requests are made.
    qputenv("NUMBRA_TRANSFER_TIMEOUT_MS", "700");
    const int get = util->httpGet(peerUrl("/silent"), {});
    const int post = util->httpPost(peerUrl("/silent"), {}, "x");
    const bool answered = waitUntil([&] { return answers().count(get) > 0 && answers().count(post) > 0; });
    // Cleared before the ASSERT, so a failed wait, which returns from the test early, does not
    // leave the short timeout set.
    qunsetenv("NUMBRA_TRANSFER_TIMEOUT_MS");
    ASSERT_TRUE(answered);
    for (int id : {get, post}) {
        EXPECT_EQ(answers().at(id).body, QString()) << id;
        EXPECT_EQ(answers().at(id).status, 0) << id;
    }
}

// Certificates are verified: a peer whose certificate no trusted root signed
// gets the failure answer and a warning; the extra roots or the explicit
// opt-out let it through.
TEST_F(HttpTest, UntrustedCertificateGetsTheFailureAnswer) {
    ASSERT_TRUE(nginx.addFile("hello.txt", "hello over tls\n"));
    struct Case {
        const char *label;
        bool withCa;
        bool insecure;
        QString body;
        int status;
    };
    // The three cases run in sequence in one process, so each sets or clears both variables
    // explicitly.
    const Case cases[] = {
        {"untrusted", false, false, "", 0},
        {"trusted through NUMBRA_CA_FILE", true, false, "hello over tls\n", 200},
        {"NUMBRA_TLS_INSECURE=1", false, true, "hello over tls\n", 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        if (c.withCa) {
            qputenv("NUMBRA_CA_FILE", QByteArray::fromStdString(nginx.caFile()));
        } else {
            qunsetenv("NUMBRA_CA_FILE");
        }
        if (c.insecure) {
            qputenv("NUMBRA_TLS_INSECURE", "1");
        } else {
            qunsetenv("NUMBRA_TLS_INSECURE");
        }
        // Applied after the variables change and before the request, so each request runs under
        // its own case's trust settings.
        numbra::net::applyTlsSettings();
        // Created per case, so its count covers only this case's request.
        numbra::test::MessageLog log;
        const int id = util->httpGet(q(nginx.httpsUrl("/hello.txt")), {});
        ASSERT_TRUE(waitAnswered(id));
        EXPECT_EQ(answers().at(id).body, c.body);
        EXPECT_EQ(answers().at(id).status, c.status);
        // Exactly one verification warning when the request fails, none when it succeeds.
        EXPECT_EQ(log.containing(QStringLiteral("TLS verification failed")).size(), c.status == 0 ? 1 : 0)
            << log.messages().join('\n').toStdString();
    }
}

// Framing is the host's: the front end cannot cut the body, add chunking,
// steer the connection or name another virtual host.
TEST_F(HttpTest, FramingHeadersAreRefusedWithAWarning) {
    numbra::test::MessageLog log;
    const QByteArray body("hello world");
    // Four framing headers in mixed case, plus one ordinary header that must pass through.
    const int id = util->httpPost(peerUrl("/echo"),
                                  {QStringLiteral("Content-Length|2"), QStringLiteral("transfer-encoding|chunked"),
                                   QStringLiteral("Connection|close"), QStringLiteral("HOST|other.example"),
                                   QStringLiteral("X-Kept|yes")},
                                  body);
    ASSERT_TRUE(waitAnswered(id));
    const QJsonObject echo = echoed(id);
    EXPECT_EQ(QByteArray::fromHex(echo.value("body").toString().toLatin1()), body);
    QMap<QString, QString> received;
    for (const auto &h : headersOf(echo)) received[h.first.toLower()] = h.second;
    // The Content-Length sent matches the real 11-byte body, not the 2 the front end asked for.
    EXPECT_EQ(received.value("content-length"), QString::number(body.size()));
    EXPECT_FALSE(received.contains("transfer-encoding"));
    EXPECT_NE(received.value("host"), QStringLiteral("other.example"));
    EXPECT_NE(received.value("connection"), QStringLiteral("close"));
    EXPECT_EQ(received.value("x-kept"), QStringLiteral("yes"));
    // One warning per refused header, naming it as the front end spelled it.
    for (const char *name : {"Content-Length", "transfer-encoding", "Connection", "HOST"}) {
        EXPECT_EQ(log.containing(QStringLiteral("refused header \"%1\"").arg(name)).size(), 1)
            << name << "\n" << log.messages().join('\n').toStdString();
    }
}

// Answers past the cap end with the failure answer and a warning, whether
// they say so in advance or grow while inflating; the host goes on.
TEST_F(HttpTest, OversizedAnswersFailWithoutExhaustingMemory) {
    // The warning is expected to quote this exact cap.
    const qint64 cap = LDHttpClient::kMaxAnswerSize;
    struct Case {
        const char *label;
        QString url;
    };
    // The gzip route's answer would inflate to 1536 MB; the held route declares cap + 1 bytes but
    // sends only 1000, so only the declared length can trigger the refusal there.
    const Case cases[] = {
        {"gzip answer inflating to 1.5 GiB", peerUrl("/gzipbomb?mb=1536")},
        {"declared length past the cap", peerUrl(QString("/held?size=%1&send=1000").arg(cap + 1).toStdString())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        numbra::test::MessageLog log;
        const int id = util->httpGet(c.url, {});
        // Uses a 60 s wait, longer than waitAnswered's default.
        ASSERT_TRUE(waitUntil([&] { return answers().count(id) > 0; }, 60000));
        EXPECT_EQ(answers().at(id).body, QString());
        EXPECT_EQ(answers().at(id).status, 0);
        EXPECT_EQ(log.containing(QStringLiteral("exceeds %1 bytes").arg(cap)).size(), 1)
            << log.messages().join('\n').toStdString();
    }
    // The bridge still answers.
    const int after = util->httpGet(peerUrl("/echo"), {});
    ASSERT_TRUE(waitAnswered(after));
    EXPECT_EQ(answers().at(after).status, 200);
}

TEST_F(HttpTest, DeletedRequestIsNeverAnswered) {
    // The 200 ms delay leaves time to delete before any answer.
    const int deleted = util->httpGet(peerUrl("/delay?ms=200"), {});
    QPointer<LDHttpClient> client = util->httpClients().value(deleted);
    util->deleteHttpClient(deleted);
    EXPECT_FALSE(util->httpClients().contains(deleted));
    // A later, slower request is answered; the deleted one never is.
    const int kept = util->httpGet(peerUrl("/delay?ms=600"), {});
    ASSERT_TRUE(waitAnswered(kept));
    EXPECT_EQ(answers().count(deleted), 0u);
    EXPECT_EQ(root->count(QStringLiteral("onGetResponse")), 1);
    // QPointer turns null once the client object is destroyed, so deletion also freed it.
    EXPECT_TRUE(client.isNull());

    // Deleting again, or deleting an answered or unknown id, changes nothing.
    util->deleteHttpClient(deleted);
    util->deleteHttpClient(kept);
    util->deleteHttpClient(12345);
    // Answered clients have already left the table, and deleting an id that is absent from it
    // changes nothing.
    EXPECT_TRUE(util->httpClients().isEmpty());
}

TEST_F(HttpTest, DeletingFromInsideOnGetResponseIsSafe) {
    // The root's handler deletes the client from within the onGetResponse call.
    root->setDeleteOnResponse(true);
    const int id = util->httpGet(peerUrl("/echo"), {});
    QPointer<LDHttpClient> client = util->httpClients().value(id);
    ASSERT_TRUE(waitAnswered(id));
    // Destruction may come after the call returns, so this polls rather than checking once.
    EXPECT_TRUE(waitUntil([&] { return client.isNull(); }));
    EXPECT_TRUE(util->httpClients().isEmpty());
    EXPECT_EQ(root->count(QStringLiteral("onGetResponse")), 1);
}

TEST_F(HttpTest, BridgeGoneBeforeTheAnswerIsSafe) {
    // The 100 ms delay keeps the request in flight while the bridge is torn down.
    const int id = util->httpGet(peerUrl("/delay?ms=100"), {});
    QPointer<LDHttpClient> client = util->httpClients().value(id);
    ASSERT_FALSE(client.isNull());
    // Same teardown order as TearDown.
    util->setEngine(nullptr);
    util.reset();
    // The client finishes on its own, answers no one and deletes itself.
    EXPECT_TRUE(waitUntil([&] { return client.isNull(); }));
    EXPECT_EQ(root->count(QStringLiteral("onGetResponse")), 0);
    // TearDown calls util->setEngine, so a fresh bridge must exist when the case ends.
    util = std::make_unique<LDUtil>();
}

}  // namespace
