// The bridge's object-storage methods against the local object store.

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QUrlQuery>
#include <QtConcurrent>
#include <gtest/gtest.h>

#include <cstdio>

#include "bridge/ldutil.h"
#include "localstore.h"
#include "messagelog.h"
#include "oss/client/clientlibrary.h"
#include "qmlroot.h"
#include "stdcapture.h"
#include "tempdir.h"

namespace {

using numbra::test::ThreadRecorder;

using numbra::test::LocalStore;

// Bucket exported to the bridge for every test and compared with what the store records.
const char kBucket[] = "test-bucket";
// Speed text with an integer part, exactly two decimals and "kB/s", for example "12.00kB/s".
const QRegularExpression kSpeedText("^\\d+\\.\\d\\dkB/s$");

using numbra::test::MessageLog;

// Minimal front-end root. receiveNetworkInfo notes the calling thread through the recorder context
// property and appends [invokeType, error] to calls. receiveLdError is present but records
// nothing.
const char kRoot[] = R"(import QtQml 2.15
QtObject {
    property var calls: []
    function receiveLdError(error) {}
    function receiveNetworkInfo(invokeType, error) { recorder.note(); calls.push([invokeType, error]); }
})";

// Fixture running a local object store plus a QML engine whose root receives the bridge's reports.
// Members are built in declaration order, so the keys are in the environment before util is
// constructed.
class PushToOss : public ::testing::Test {
protected:
    // The store starts first so its endpoint can be exported before any upload. recorder is set
    // before loadData so the root's functions can resolve it, and setEngine comes last, once a
    // root object exists.
    void SetUp() override {
        ASSERT_TRUE(store.start(storeArguments())) << store.error();
        qputenv("NUMBRA_OSS_ENDPOINT", store.endpoint().toUtf8());
        qputenv("NUMBRA_OSS_BUCKET", kBucket);
        engine.rootContext()->setContextProperty("recorder", &recorder);
        engine.loadData(kRoot);
        ASSERT_FALSE(engine.rootObjects().isEmpty());
        util.setEngine(&engine);
    }
    // Only endpoint and bucket are cleared here; the keys member puts back the key variables
    // itself.
    void TearDown() override {
        qunsetenv("NUMBRA_OSS_ENDPOINT");
        qunsetenv("NUMBRA_OSS_BUCKET");
    }
    // Subclasses override this to start the store with extra arguments, as PushToOssWithKeys does.
    virtual std::vector<std::string> storeArguments() const { return {}; }

    QString makeFile(const QString &name, const QByteArray &bytes) {
        const QString path = QString::fromStdString(dir.file(name.toStdString()));
        numbra::test::writeFile(path.toStdString(), bytes.toStdString());
        return path;
    }
    // Reads the root's calls array anew on each call, so it shows every report delivered so far.
    QVariantList reports() { return engine.rootObjects().first()->property("calls").toList(); }
    // Polls the event loop up to 2000 times for up to 10 ms each, about 20 s at most, so queued
    // reports from other threads get delivered. It returns quietly if the count is never reached
    // and leaves the failure to the following assertion.
    void waitForReports(int count) {
        for (int i = 0; i < 2000 && reports().size() < count; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    numbra::test::TempDir dir;
    LocalStore store;
    QQmlApplicationEngine engine;
    ThreadRecorder recorder;
    numbra::test::StoreKeysInEnvironment keys;  // before the bridge, which reads them
    LDUtil util;
};

TEST_F(PushToOss, TwoArgumentFormSavesAndEmitsASignedUrl) {
    // An eight-byte PNG signature plus 3000 filler bytes, 3008 in all.
    const QByteArray bytes = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(3000, 'p');
    const QString file = makeFile("avatar.png", bytes);
    QSignalSpy urls(&util, &LDUtil::saveOSSAvatarUrl);
    MessageLog log;

    // Through the meta-object, as QML calls it: isSave is left out.
    bool ok = false;
    // Passing only two arguments through the meta-object uses the default of the third parameter,
    // the form the front end calls.
    ASSERT_TRUE(QMetaObject::invokeMethod(&util, "pushToOSS", Q_RETURN_ARG(bool, ok), Q_ARG(QString, file),
                                          Q_ARG(QString, "avatars/u-17.png")));
    EXPECT_TRUE(ok);

    const QJsonObject stored = store.objectInfo("avatars/u-17.png");
    ASSERT_FALSE(stored.isEmpty()) << QJsonDocument(store.objects()).toJson().toStdString();
    EXPECT_EQ(stored["bucket"].toString(), kBucket);
    // The ".png" key is stored with content type image/png.
    EXPECT_EQ(stored["content_type"].toString(), "image/png");
    EXPECT_EQ(store.object(kBucket, "avatars/u-17.png").body, bytes);

    ASSERT_EQ(urls.count(), 1);
    const QString urlText = urls.at(0).at(0).toString();
    const QUrl url(urlText);
    const QUrlQuery query(url);
    // A signed URL has to carry all three query items.
    for (const char *name : {"Expires", "OSSAccessKeyId", "Signature"}) {
        EXPECT_TRUE(query.hasQueryItem(name)) << name << " missing in " << url.toString().toStdString();
    }
    // A plain GET of the emitted URL returns 200 and the same bytes, so the store accepts its
    // signature.
    const LocalStore::Reply fetched = store.request("GET", url);
    EXPECT_EQ(fetched.status, 200) << fetched.body.toStdString();
    EXPECT_EQ(fetched.body, bytes);

    // With saving on, no speed line is logged.
    EXPECT_TRUE(log.startingWith("push speed = ").isEmpty()) << log.messages().join('\n').toStdString();
    // The debug line keeps the object's address but not what signs it.
    const QStringList urlLines = log.startingWith("url = ");
    ASSERT_EQ(urlLines.size(), 1);
    // The path is compared in fully encoded form, the form the log line holds.
    EXPECT_TRUE(urlLines[0].contains(url.path(QUrl::FullyEncoded))) << urlLines[0].toStdString();
    for (const char *name : {"Signature", "OSSAccessKeyId"}) {
        EXPECT_TRUE(urlLines[0].contains(QString("%1=<redacted>").arg(name))) << urlLines[0].toStdString();
        // Neither the real key id nor the signature, in encoded form, may appear anywhere in the
        // logged line.
        EXPECT_FALSE(urlLines[0].contains(query.queryItemValue(name, QUrl::FullyEncoded)))
            << name << " leaked: " << urlLines[0].toStdString();
    }
    // The saving path sends no network report to the front end.
    EXPECT_TRUE(reports().isEmpty());
}

TEST_F(PushToOss, UploadWithoutSavingReportsItsSpeed) {
    const QString file = makeFile("data", QByteArray(200000, 'd'));
    QSignalSpy urls(&util, &LDUtil::saveOSSAvatarUrl);
    MessageLog log;

    // With the third argument false, no URL signal is emitted, but a speed report is.
    EXPECT_TRUE(util.pushToOSS(file, "probe/data", false));

    // The key is used exactly as given; without an extension the content is
    // plain octets.
    const QJsonObject stored = store.objectInfo("probe/data");
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(stored["content_type"].toString(), "application/octet-stream");
    EXPECT_EQ(stored["size"].toInt(), 200000);

    EXPECT_EQ(urls.count(), 0);
    // Exactly one report, with invokeType "push_oss" and the speed text as its second element.
    ASSERT_EQ(reports().size(), 1);
    const QVariantList report = reports()[0].toList();
    EXPECT_EQ(report[0].toString(), "push_oss");
    const QString speed = report[1].toString();
    EXPECT_TRUE(kSpeedText.match(speed).hasMatch()) << speed.toStdString();
    // The same speed appears in the log in quotes, after "push speed = " and an extra space, as
    // qDebug prints a QString argument.
    EXPECT_EQ(log.startingWith("push speed = "), QStringList{"push speed =  \"" + speed + "\""});
    EXPECT_EQ(log.startingWith("url = ").size(), 1);
}

TEST_F(PushToOss, UnreadablePathFailsBeforeAnyRequest) {
    // A folder with a .png name, so a check on the extension alone would not reject it.
    const QString folder = QString::fromStdString(dir.file("folder.png"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString paths[] = {
        QString::fromStdString(dir.file("absent.png")),  // missing
        folder,                                          // a folder, not a file
    };
    for (const QString &path : paths) {
        // stdout is captured afresh for each path, so each round checks only its own failure line.
        numbra::test::StdCapture out{STDOUT_FILENO};
        QSignalSpy urls(&util, &LDUtil::saveOSSAvatarUrl);
        EXPECT_FALSE(util.pushToOSS(path, "avatars/absent.png")) << path.toStdString();
        // A missing file and a folder both print the same ValidateError line with an empty
        // requestId.
        EXPECT_EQ(out.text(),
                  "PutObject fail,code:ValidateError,message:Request body is in fail state. Logical error on i/o "
                  "operation.,requestId:\n")
            << path.toStdString();
        // The failure happens before any request reaches the store.
        EXPECT_TRUE(store.requests().isEmpty()) << path.toStdString();
        EXPECT_EQ(urls.count(), 0);
    }
}

TEST_F(PushToOss, RefusalIsReportedWithTheServersWords) {
    // The store answers the first request with 403 and these fields; the failure line below
    // repeats code, message and request id verbatim.
    store.script(R"([{"status": 403, "code": "AccessDenied", "message": "Bucket is read-only",
                      "request_id": "5C3D9E0A1B2F"}])");
    const QString file = makeFile("report.txt", "text");
    numbra::test::StdCapture out{STDOUT_FILENO};
    QSignalSpy urls(&util, &LDUtil::saveOSSAvatarUrl);
    EXPECT_FALSE(util.pushToOSS(file, "logs/report.txt", false));
    EXPECT_EQ(out.text(), "PutObject fail,code:AccessDenied,message:Bucket is read-only,requestId:5C3D9E0A1B2F\n");
    EXPECT_TRUE(store.objects().isEmpty());
    EXPECT_EQ(urls.count(), 0);
    // Events are processed first so that a queued report would already have arrived; none may.
    QCoreApplication::processEvents();
    EXPECT_TRUE(reports().isEmpty());
}

TEST_F(PushToOss, PullDoesNothing) {
    // pullFromOSS returns false without contacting the store.
    EXPECT_FALSE(util.pullFromOSS());
    EXPECT_TRUE(store.requests().isEmpty());
}

// Uploads from the main thread and from pool threads overlap, and the client
// library is started and stopped by each of them.
TEST_F(PushToOss, ConcurrentUploadsKeepTheLibraryAlive) {
    // Held uploads are kept waiting by the store. The pool is sized held + free so the free
    // uploads never queue behind them.
    const int held = 4, free = 6;
    QThreadPool::globalInstance()->setMaxThreadCount(held + free);
    QByteArray actions = "[";
    // Builds a JSON array of four {"hold": true} actions joined by commas. Each action applies to
    // one incoming request, in order.
    for (int i = 0; i < held; ++i) actions += QByteArray(i ? "," : "") + "{\"hold\": true}";
    store.script(actions + "]");

    const QString file = makeFile("shared.bin", QByteArray(64 * 1024, 's'));
    QList<QFuture<bool>> uploads;
    for (int i = 0; i < held; ++i) {
        // Captures by reference; file and util stay alive because every future's result is awaited
        // before the test returns.
        uploads << QtConcurrent::run([&, i] { return util.pushToOSS(file, QString("held/%1.bin").arg(i), false); });
    }
    // Waits up to about 10 s (2000 × 5 ms) until all four held requests have reached the store.
    for (int i = 0; i < 2000 && store.held() < held; ++i) QThread::msleep(5);
    ASSERT_EQ(store.held(), held);

    // While those wait inside the library, more uploads start and stop it.
    for (int i = 0; i < free; ++i) {
        uploads << QtConcurrent::run([&, i] { return util.pushToOSS(file, QString("free/%1.bin").arg(i), false); });
    }
    // A main-thread upload runs alongside the pool uploads.
    EXPECT_TRUE(util.pushToOSS(file, "main/0.bin", false));
    // Only the free uploads are awaited here; the held ones are still blocked in the store.
    for (int i = held; i < uploads.size(); ++i) EXPECT_TRUE(uploads[i].result()) << i;
    // The library must still be started while held uploads run, even though other uploads have
    // started and finished around them.
    EXPECT_TRUE(numbra::oss::client::IsClientLibraryStarted()) << "stopped under the uploads still waiting";

    store.releaseAll();
    // Once released, every held upload succeeds.
    for (int i = 0; i < held; ++i) EXPECT_TRUE(uploads[i].result()) << i;
    // After the last upload ends, the library is stopped.
    EXPECT_FALSE(numbra::oss::client::IsClientLibraryStarted());
    // 4 held + 6 free + 1 main = 11 stored objects.
    EXPECT_EQ(store.objects().size(), held + free + 1);

    // Every report reaches the front end on the main thread.
    waitForReports(held + free + 1);
    EXPECT_EQ(reports().size(), held + free + 1);
    for (QThread *thread : recorder.threads) EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

// Without a key or an endpoint the upload is refused before any request, with
// its one failure line; nothing reaches the store.
TEST_F(PushToOss, NothingIsSentWithoutAKeyOrAnEndpoint) {
    const QString file = makeFile("n.bin", "never sent");
    struct Case {
        const char *label;
        bool withKey;
        bool withEndpoint;
        const char *reason;
    };
    const Case cases[] = {
        {"no key", false, true, "no object-store key is configured"},
        {"no endpoint", true, false, "no object-store endpoint is configured"},
        {"neither", false, false, "no object-store endpoint is configured"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh key object for each case; the key variables are removed only for cases without a
        // key.
        numbra::test::StoreKeysInEnvironment keys;
        if (!c.withKey) {
            qunsetenv("NUMBRA_OSS_KEY_ID");
            qunsetenv("NUMBRA_OSS_KEY_SECRET");
        }
        // A host name, which an attempt would have to look up.
        qputenv("NUMBRA_OSS_ENDPOINT", c.withEndpoint ? store.endpoint().toUtf8() : QByteArray());
        // A new bridge for each case, because keys are read when it is constructed, as BridgeKeys
        // shows.
        LDUtil bridge;
        QSignalSpy urls(&bridge, &LDUtil::saveOSSAvatarUrl);
        numbra::test::StdCapture out{STDOUT_FILENO};
        EXPECT_FALSE(bridge.pushToOSS(file, "n/never.bin", true));
        const QString text = QString::fromStdString(out.text());
        // When both are missing, the endpoint reason is reported, so the endpoint is checked
        // first.
        EXPECT_TRUE(text.startsWith(QString("PutObject fail,code:NotConfigured,message:%1").arg(c.reason)))
            << text.toStdString();
        // Exactly one line is printed per refusal.
        EXPECT_EQ(text.count('\n'), 1) << text.toStdString();
        EXPECT_EQ(urls.count(), 0);
    }
    // No case produced any request at the store.
    EXPECT_TRUE(store.requests().isEmpty()) << QJsonDocument(store.requests()).toJson().toStdString();
}

// A store that accepts and never answers holds pushToOSS only until the
// overall deadline, retries included.
TEST_F(PushToOss, StalledStoreEndsAtTheDeadline) {
    const QString file = makeFile("s.bin", QByteArray(1000, 's'));
    // Four stall actions, one for each attempt the bridge may make.
    store.script(R"([{"stall": true}, {"stall": true}, {"stall": true}, {"stall": true}])");
    // Sets a 1500 ms overall deadline in the environment and unsets it right after the call, so no
    // other test sees it.
    qputenv("NUMBRA_OSS_DEADLINE_MS", "1500");
    QElapsedTimer clock;
    clock.start();
    numbra::test::StdCapture out{STDOUT_FILENO};
    EXPECT_FALSE(util.pushToOSS(file, "s/stalled.bin", false));
    const qint64 elapsed = clock.elapsed();
    qunsetenv("NUMBRA_OSS_DEADLINE_MS");
    // rfind with position 0 returning 0 is a starts-with check.
    EXPECT_EQ(out.text().rfind("PutObject fail,code:", 0), 0u) << out.text();
    // Far below what four stalled attempts with their pauses take (over a minute).
    EXPECT_LT(elapsed, 15000);
}

// The store accepts only the tests' key pair here.
class PushToOssWithKeys : public PushToOss {
protected:
    // The store is started with one id:secret pair and accepts only that pair.
    std::vector<std::string> storeArguments() const override { return {"--key", "test-key-id:test-key-secret"}; }
};

TEST_F(PushToOssWithKeys, UploadsSignWithTheKeysSetLast) {
    const QString file = makeFile("k.bin", "key test");
    struct Step {
        const char *id;
        const char *secret;
        bool accepted;
    };
    // Steps run in order on the same bridge, and each result depends on the pair left by the steps
    // before it, so reordering changes the outcomes.
    const Step steps[] = {
        {"", "", false},                             // the environment's pair is not accepted here
        {"test-key-id", "test-key-secret", true},    // replaced
        {"", "", true},                              // empty parts change nothing
        {"test-key-id", "wrong-secret", false},      // a wrong secret is refused
        {"", "test-key-secret", true},               // the secret alone is replaced
        {"wrong-id", "", false},                     // and the id alone
    };
    // n gives each step its own object key.
    int n = 0;
    for (const Step &step : steps) {
        util.setOssKey(step.id, step.secret);
        numbra::test::StdCapture out{STDOUT_FILENO};
        EXPECT_EQ(util.pushToOSS(file, QString("k/%1.bin").arg(n++), false), step.accepted)
            << step.id << " / " << step.secret;
        // A failure line on stdout appears exactly when the upload is refused.
        EXPECT_EQ(out.text().rfind("PutObject fail,code:", 0) == 0, !step.accepted) << out.text();
    }
}

}  // namespace

