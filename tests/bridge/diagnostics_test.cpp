// The diagnostics bridge methods end to end: the upload probe against a local
// probe endpoint, the storage probe against the local object store, the
// download probe against nginx, the ping report and the interface scan of
// this machine.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkInterface>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <memory>
#include <unistd.h>

#include "bridge/ldutil.h"
#include "diagnostics/postdetection.h"
#include "localstore.h"
#include "nginxfixture.h"
#include "qmlroot.h"
#include "tempdir.h"
#include "testserver.h"

using numbra::diagnostics::PostDetection;
using numbra::test::NginxFixture;
using numbra::test::QmlRoot;
using numbra::test::TempDir;
using numbra::test::TestServer;
using numbra::test::waitUntil;

namespace {

QString q(const std::string &s) { return QString::fromStdString(s); }

// Debug lines written while a test runs.
QMutex g_linesLock;
// Filled by the message handler, which may run on worker threads while the test thread reads it,
// so every access takes g_linesLock.
QStringList g_lines;

// Keeps only debug messages. No message is passed on to the previous handler while this one is
// installed.
void recordMessage(QtMsgType type, const QMessageLogContext &, const QString &text) {
    if (type != QtDebugMsg) return;
    QMutexLocker lock(&g_linesLock);
    g_lines.append(text);
}

// Returns a copy taken under the lock, so callers can iterate without holding it.
QStringList debugLines() {
    QMutexLocker lock(&g_linesLock);
    return g_lines;
}

bool hasLineStartingWith(const QString &prefix) {
    for (const QString &line : debugLines())
        if (line.startsWith(prefix)) return true;
    return false;
}

// Blocks in a local event loop until the reply finishes, with no timeout. A failed request yields
// whatever body the reply holds, usually empty.
QByteArray httpGet(const QString &url) {
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}

// A probe file whose Base64 text has "+", "/" and "=" padding, and whose bytes
// hold the line breaks of a PNG signature.
const QByteArray kProbeBytes = QByteArray("\x89PNG\r\n\x1a\n\xfb\xff\xbf" "ab", 13);

class DiagnosticsBridge : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before LDUtil is built, so the data folder the bridge reports can fall under this
        // test's temporary home rather than the user's.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home.file("data")));
        QCoreApplication::setOrganizationName(QStringLiteral("Ormond"));
        QCoreApplication::setApplicationName(QStringLiteral("Numbra"));
        {
            QMutexLocker lock(&g_linesLock);
            g_lines.clear();
        }
        // Installed before the bridge is created, so debug lines from construction are captured.
        // The previous handler is kept for TearDown.
        previousHandler = qInstallMessageHandler(recordMessage);
        util = std::make_unique<LDUtil>();
        root = std::make_unique<QmlRoot>(*util);
        // Records the thread of every call into the QML root. Tests use this to prove reports
        // arrive on the main thread.
        root->onCall = [this](const QmlRoot::Call &) { callThreads.append(QThread::currentThread()); };
        // writeData needs the data folder to exist.
        ASSERT_TRUE(QDir().mkpath(util->getWritablePath()));
    }
    void TearDown() override {
        // Detached probe tasks hold the bridge; let them end first.
        QThreadPool::globalInstance()->waitForDone();
        // The engine is detached before root is destroyed, and root is destroyed before util,
        // because QmlRoot was built over the bridge.
        util->setEngine(nullptr);
        root.reset();
        util.reset();
        qInstallMessageHandler(previousHandler);
        qunsetenv("NUMBRA_PROBE_URL");
    }

    bool writeData(const QString &name, const QByteArray &bytes) {
        QFile file(util->getWritablePath() + QStringLiteral("/") + name);
        // True only if the file opened and every byte was written.
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    TempDir home;
    QtMessageHandler previousHandler = nullptr;
    std::unique_ptr<LDUtil> util;
    std::unique_ptr<QmlRoot> root;
    QList<QThread *> callThreads;
};

// ---- upload probe -------------------------------------------------------------

class UploadProbe : public DiagnosticsBridge {
protected:
    void SetUp() override {
        DiagnosticsBridge::SetUp();
        ASSERT_TRUE(endpoint.startPython("probe_endpoint.py")) << endpoint.error();
    }
    // The answer query selects which kind of reply the endpoint gives for this request.
    QString probeUrl(const char *answer) const {
        return q(endpoint.baseUrl()) + QStringLiteral("/live-api/v1/ping?answer=") + QLatin1String(answer);
    }
    QJsonArray requestsSeen() const {
        return QJsonDocument::fromJson(httpGet(q(endpoint.baseUrl()) + QStringLiteral("/_control/requests"))).array();
    }
    TestServer endpoint;
};

// The success row expects this URL in the debug line and in the signal. It is the fixed prefix,
// the MD5 hex of kProbeBytes, then ".png".
TEST_F(UploadProbe, AnswersOfTheEndpoint) {
    const QString path = util->getWritablePath() + QStringLiteral("/probe.png");
    ASSERT_TRUE(writeData(QStringLiteral("probe.png"), kProbeBytes));
    const QString url = QStringLiteral("https://cdn.numbra.example/probe/") +
                        QCryptographicHash::hash(kProbeBytes, QCryptographicHash::Md5).toHex() +
                        QStringLiteral(".png");
    // lines must match the debug output one to one and in order. emitted lists the argument lists
    // expected from detectiveReplyMessage. For example, "success" expects two lines and the single
    // emission (0, url), and "array" expects one error line and no emission.
    struct Row {
        const char *answer;
        QStringList lines;  // regular expressions, in order
        QList<QVariantList> emitted;
    };
    const Row rows[] = {
        {"success",
         {QRegularExpression::escape(QStringLiteral("obj url =  \"%1\"").arg(url)),
          QStringLiteral("^post 上传速率:  \"\\d+\\.\\d\\d\" \"(bytes/sec|kB/s|MB/s)\"$")},
         {{0, url}}},
        {"error",
         {QRegularExpression::escape(QStringLiteral("obj message =  QJsonValue(string, \"rate limited\")"))},
         {{1, QStringLiteral("rate limited")}}},
        {"string-zero",
         {QRegularExpression::escape(QStringLiteral("obj message =  QJsonValue(string, \"code is text\")"))},
         {{1, QStringLiteral("code is text")}}},
        {"no-url", {}, {}},
        {"no-code", {}, {}},
        {"array", {QStringLiteral("^error: should be json object$")}, {}},
        {"text", {QStringLiteral("^error:  \".+\"$")}, {}},
        {"huge", {}, {}},  // past the answer cap: dropped unread
    };
    for (const Row &row : rows) {
        {
            QMutexLocker lock(&g_linesLock);
            g_lines.clear();
        }
        // The probe has no parent. The QPointer turns null when the probe deletes itself, which is
        // what the wait below relies on.
        QPointer<PostDetection> probe = new PostDetection;
        QSignalSpy spy(probe.data(), &PostDetection::detectiveReplyMessage);
        probe->setUrl(probeUrl(row.answer));
        probe->setPostFilePath(path);
        ASSERT_TRUE(probe->upload()) << row.answer;
        // The object and its reply go away once the answer has been handled.
        ASSERT_TRUE(waitUntil([&] { return probe.isNull(); })) << row.answer;

        const QStringList lines = debugLines();
        ASSERT_EQ(lines.size(), row.lines.size()) << row.answer << ": " << lines.join('\n').toStdString();
        for (int i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(QRegularExpression(row.lines[i]).match(lines[i]).hasMatch())
                << row.answer << ": " << lines[i].toStdString();
        // The spy holds one argument list per emission. Copying it allows a direct comparison with
        // the row.
        QList<QVariantList> emitted(spy.begin(), spy.end());
        EXPECT_EQ(emitted, row.emitted) << row.answer;
    }
    // Every request, including the oversized one, must have reached the endpoint with no problem
    // noted, and there must be exactly one request per row.
    for (const QJsonValue &seen : requestsSeen())
        EXPECT_TRUE(seen.toObject().value(QLatin1String("problem")).isNull())
            << QJsonDocument(seen.toObject()).toJson().toStdString();
    EXPECT_EQ(requestsSeen().size(), int(std::size(rows)));
}

TEST_F(UploadProbe, NothingIsSentWithoutAFileOrAUrl) {
    ASSERT_TRUE(writeData(QStringLiteral("empty.png"), QByteArray()));
    ASSERT_TRUE(writeData(QStringLiteral("probe.png"), kProbeBytes));
    const QString folder = util->getWritablePath() + QStringLiteral("/");
    // The four paths are a missing file, an empty file, an empty string and a folder. Each must be
    // refused without sending.
    const QStringList paths = {folder + QStringLiteral("missing.png"), folder + QStringLiteral("empty.png"),
                               QString(), folder};
    for (const QString &path : paths) {
        QPointer<PostDetection> probe = new PostDetection;
        probe->setUrl(probeUrl("success"));
        probe->setPostFilePath(path);
        EXPECT_FALSE(probe->upload()) << path.toStdString();
        // A probe with nothing to send is done at once and releases itself.
        EXPECT_TRUE(waitUntil([&] { return probe.isNull(); })) << path.toStdString();
    }
    // The file exists here, but no URL was set, so nothing may be sent either.
    QPointer<PostDetection> noUrl = new PostDetection;
    noUrl->setPostFilePath(folder + QStringLiteral("probe.png"));
    EXPECT_FALSE(noUrl->upload());
    EXPECT_TRUE(waitUntil([&] { return noUrl.isNull(); }));
    EXPECT_EQ(requestsSeen().size(), 0);
}

// The build sets no probe endpoint: without NUMBRA_PROBE_URL nothing is sent.
TEST_F(UploadProbe, BridgeSendsNothingWithoutAnEndpoint) {
    // Cleared in case the variable was set in the environment the tests run in.
    qunsetenv("NUMBRA_PROBE_URL");
    ASSERT_TRUE(writeData(QStringLiteral("littlebutterfly.png"), kProbeBytes));
    util->postDetection();
    // Gives any queued work up to 200 ms to run. Not even the path line may appear.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_TRUE(debugLines().isEmpty()) << debugLines().join('\n').toStdString();
    EXPECT_EQ(requestsSeen().size(), 0);
}

TEST_F(UploadProbe, BridgeSendsTheProbeFileOfTheDataFolder) {
    qputenv("NUMBRA_PROBE_URL", probeUrl("success").toUtf8());
    const QString file = util->getWritablePath() + QStringLiteral("/littlebutterfly.png");
    const QString pathLine = QStringLiteral("postDetection filePath =  \"%1\"").arg(file);

    // Without the file: only the path line, and nothing reaches the endpoint.
    util->postDetection();
    // The first call finds no file. It logs only the path and sends nothing.
    EXPECT_EQ(debugLines(), QStringList{pathLine});

    ASSERT_TRUE(writeData(QStringLiteral("littlebutterfly.png"), kProbeBytes));
    util->postDetection();
    // The rate line beginning "post " is the last line of a successful run, so waiting for it
    // means all four lines are in.
    ASSERT_TRUE(waitUntil([] { return hasLineStartingWith(QStringLiteral("post ")); }));
    const QStringList lines = debugLines();
    // The four lines are the path line from the first call, then the second call's path line, its
    // obj url line and its rate line.
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[1], pathLine);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("obj url =  \"https://cdn.numbra.example/probe/")));

    const QJsonArray seen = requestsSeen();
    // One request: the first call, made without a file, sent nothing.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].toObject().value(QLatin1String("problem")).isNull())
        << QJsonDocument(seen[0].toObject()).toJson().toStdString();
}

// ---- storage and download probes ----------------------------------------------

TEST_F(DiagnosticsBridge, StorageProbeUploadsTheFolderFileUnderUidAndTime) {
    TestServer store;
    ASSERT_TRUE(store.startPython("oss_store.py")) << store.error();
    // Points object storage at the local store and bucket. The variables are removed once the
    // report has arrived.
    qputenv("NUMBRA_OSS_ENDPOINT", QByteArray::fromStdString(store.baseUrl()));
    qputenv("NUMBRA_OSS_BUCKET", "numbra-probe");
    util->setOssKey(numbra::test::kStoreKeyId, numbra::test::kStoreKeySecret);
    const QByteArray bytes = QByteArray::fromStdString(NginxFixture::patternBytes(70000));
    ASSERT_TRUE(writeData(QStringLiteral("netcheck.png"), bytes));

    // before and after bracket the milliseconds that end up in the object key.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    util->pushOssDetection(QStringLiteral("42"), QStringLiteral("netcheck"));
    ASSERT_TRUE(waitUntil([&] { return !root->networkInfo(QStringLiteral("push_oss")).isEmpty(); }));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    qunsetenv("NUMBRA_OSS_ENDPOINT");
    qunsetenv("NUMBRA_OSS_BUCKET");

    // The last recorded call is the push_oss report, and it must be made on the test's own thread.
    EXPECT_EQ(callThreads.last(), QThread::currentThread());  // the report came on the main thread
    // The rate text is the second argument of the first push_oss report.
    EXPECT_TRUE(root->networkInfo(QStringLiteral("push_oss")).first().args.value(1).toString().endsWith(
        QLatin1String("kB/s")));

    const QJsonArray objects =
        QJsonDocument::fromJson(httpGet(q(store.baseUrl()) + QStringLiteral("/_control/objects"))).array();
    ASSERT_EQ(objects.size(), 1);
    const QJsonObject object = objects[0].toObject();
    EXPECT_EQ(object.value(QLatin1String("bucket")).toString(), QStringLiteral("numbra-probe"));
    // The key is the folder name, a slash, the uid, an underscore and a time in milliseconds. For
    // example "netcheck/42_" followed by a value between before and after.
    const QRegularExpressionMatch name =
        QRegularExpression(QStringLiteral("^netcheck/42_(\\d+)$")).match(object.value(QLatin1String("key")).toString());
    ASSERT_TRUE(name.hasMatch()) << object.value(QLatin1String("key")).toString().toStdString();
    EXPECT_GE(name.captured(1).toLongLong(), before);
    EXPECT_LE(name.captured(1).toLongLong(), after);
    // The stored size must equal the 70000 bytes written, so the whole file went up.
    EXPECT_EQ(object.value(QLatin1String("size")).toInt(), bytes.size());
}

TEST_F(DiagnosticsBridge, DownloadProbeSavesIntoTheDataFolderThroughTheQueue) {
    NginxFixture nginx;
    ASSERT_TRUE(nginx.start(false)) << nginx.error();
    const std::string bytes = NginxFixture::patternBytes(200000, 3);
    ASSERT_TRUE(nginx.addFile("probe.bin", bytes));

    // The saved file goes under the data folder with the given name. Completion is signalled by
    // the download_finished report.
    util->downloadDetection(q(nginx.url("/probe.bin")), QStringLiteral("speed.bin"));
    ASSERT_TRUE(waitUntil([&] { return !root->networkInfo(QStringLiteral("download_finished")).isEmpty(); }));
    EXPECT_EQ(numbra::test::readFile((util->getWritablePath() + QStringLiteral("/speed.bin")).toStdString()), bytes);
    EXPECT_FALSE(root->networkInfo(QStringLiteral("download_speed")).isEmpty());
    // No error was reported, and every call into the root was made on the main thread.
    EXPECT_EQ(root->count(QStringLiteral("receiveLdError")), 0);
    for (QThread *thread : callThreads) EXPECT_EQ(thread, QThread::currentThread());
}

// ---- ping report and interface scan -------------------------------------------

TEST_F(DiagnosticsBridge, PingReportCarriesTheSeriesText) {
    // Both reports are checked at once without waiting, so the ping report comes back before
    // pingDetection returns. A count of 0 yields only the header text.
    util->pingDetection(0, QStringLiteral("127.0.0.1"));
    util->pingDetection(1, QStringLiteral("127.0.0.1"));
    const QList<QmlRoot::Call> reports = root->networkInfo(QStringLiteral("ping"));
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0].args.value(1).toString(), QStringLiteral("Pinging 127.0.0.1 with 32 bytes of data: "));
    const QString one = reports[1].args.value(1).toString();
    const QRegularExpression answered(QStringLiteral(
        "^Pinging 127\\.0\\.0\\.1 with 32 bytes of data:    Reply from 127\\.0\\.0\\.1: bytes = 32 time = \\d+ ms TTL = 64$"));
    // Without the right to ICMP sockets the probe is lost: the series is only its header.
    const QString lost = QStringLiteral("Pinging 127.0.0.1 with 32 bytes of data: ");
    // Running as root guarantees ICMP access, so a reply is required. Otherwise a lost probe, with
    // only the header, is also accepted.
    if (::geteuid() == 0) {
        EXPECT_TRUE(answered.match(one).hasMatch()) << one.toStdString();
    } else {
        EXPECT_TRUE(answered.match(one).hasMatch() || one == lost) << one.toStdString();
    }
}

TEST_F(DiagnosticsBridge, InterfaceScanOfThisMachineLeavesTheLoopbackOut) {
    const QString text = util->getNetworkInfo();
    // Each entry is a name followed by "@", a free field, "#", another free field, "$", a dotted
    // quad, "¥" and another dotted quad.
    const QRegularExpression entry(
        QStringLiteral("^([^@]+)@([^#]*)#([^$]*)\\$(\\d+\\.\\d+\\.\\d+\\.\\d+)¥(\\d+\\.\\d+\\.\\d+\\.\\d+)$"));
    QStringList entries = text.split(QLatin1Char('&'));
    // Splitting on "&" leaves an empty last piece only if the text ends with "&".
    ASSERT_EQ(entries.takeLast(), QString());  // every entry ends with "&"
    for (const QString &e : entries) {
        const QRegularExpressionMatch m = entry.match(e);
        ASSERT_TRUE(m.hasMatch()) << e.toStdString();
        EXPECT_NE(m.captured(4), QStringLiteral("127.0.0.1"));
        // Each name in the scan must be a real interface on this machine, and none of them may be
        // loopback.
        const QNetworkInterface iface = QNetworkInterface::interfaceFromName(m.captured(1));
        EXPECT_TRUE(iface.isValid()) << e.toStdString();
        EXPECT_FALSE(iface.flags().testFlag(QNetworkInterface::IsLoopBack)) << e.toStdString();
    }
    EXPECT_FALSE(text.contains(QLatin1String("127.0.0.1")));
    // The loopback interface is there to be left out.
    bool loopbackPresent = false;
    // Requires a loopback that is up, so that leaving it out is actually tested rather than
    // trivially true.
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces())
        loopbackPresent |=
            i.flags().testFlag(QNetworkInterface::IsLoopBack) && i.flags().testFlag(QNetworkInterface::IsUp);
    EXPECT_TRUE(loopbackPresent);

    // The local address may be empty when no other interface has one. When present, it must be
    // IPv4 and not the loopback address.
    const QString local = util->getLocalIP();
    EXPECT_NE(local, QStringLiteral("127.0.0.1"));
    if (!local.isEmpty()) {
        EXPECT_EQ(QHostAddress(local).protocol(), QAbstractSocket::IPv4Protocol);
    }
}

}  // namespace
