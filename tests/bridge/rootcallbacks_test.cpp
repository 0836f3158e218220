// Root callbacks: calls by name of functions on the front end's root object.
#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "bridge/ldutil.h"
#include "host/logfile.h"
#include "qmlroot.h"

namespace {

using numbra::test::ThreadRecorder;

// Root that records every call with its arguments. For errors and responses it also records the
// JavaScript typeof of arguments, so tests can check that ids and statuses arrive as numbers.
// receiveNetworkInfo also notes the calling thread.
const char kFullRoot[] = R"(import QtQml 2.15
QtObject {
    property var calls: []
    function receiveLdError(error) { calls.push(["receiveLdError", error, typeof error]); }
    function receiveNetworkInfo(invokeType, error) {
        recorder.note();
        calls.push(["receiveNetworkInfo", invokeType, error]);
    }
    function onGetResponse(id, body, status) {
        calls.push(["onGetResponse", id, body, status, typeof id, typeof status]);
    }
})";

class RootCallbacks : public ::testing::Test {
protected:
    // recorder is set before loadData so the root's functions can resolve it; setEngine follows
    // once a root object exists.
    void load(const QByteArray &qml) {
        engine.rootContext()->setContextProperty("recorder", &recorder);
        engine.loadData(qml);
        ASSERT_FALSE(engine.rootObjects().isEmpty());
        util.setEngine(&engine);
    }
    QVariantList calls() { return engine.rootObjects().first()->property("calls").toList(); }

    LDUtil util;
    QQmlApplicationEngine engine;
    ThreadRecorder recorder;
};

// With no engine set, all three calls return without effect; the test passes as long as none of
// them crashes.
TEST(RootCallbacksWithoutEngine, AreDroppedQuietly) {
    LDUtil util;
    util.invokeRootOnLdError("e");
    util.invokeRootOnNetWorkDetection("t", "e");
    util.invokeRootOnGetResponse(1, "b", 200);
    SUCCEED();
}

// An engine with nothing loaded, so there is no root object to call.
TEST_F(RootCallbacks, EngineWithoutRootObjectDropsCalls) {
    util.setEngine(&engine);
    util.invokeRootOnLdError("e");
    util.invokeRootOnGetResponse(1, "b", 200);
    SUCCEED();
}

TEST_F(RootCallbacks, DeliverTheirArgumentsInOrder) {
    load(kFullRoot);
    util.invokeRootOnLdError("broken");
    util.invokeRootOnNetWorkDetection("download_speed", "1.5kB/s");
    util.invokeRootOnGetResponse(3, QString::fromUtf8("körper"), 404);

    const QVariantList c = calls();
    ASSERT_EQ(c.size(), 3);
    // The error arrives as a JavaScript string.
    EXPECT_EQ(c[0].toList(), (QVariantList{"receiveLdError", "broken", "string"}));
    EXPECT_EQ(c[1].toList(), (QVariantList{"receiveNetworkInfo", "download_speed", "1.5kB/s"}));
    const QVariantList response = c[2].toList();
    ASSERT_EQ(response.size(), 6);
    EXPECT_EQ(response[1].toInt(), 3);
    EXPECT_EQ(response[2].toString(), QString::fromUtf8("körper"));
    EXPECT_EQ(response[3].toInt(), 404);
    // Id and status arrive as JavaScript numbers, not strings.
    EXPECT_EQ(response[4].toString(), "number");
    EXPECT_EQ(response[5].toString(), "number");
}

TEST_F(RootCallbacks, MissingRootFunctionIsIgnoredAndTheCallerGoesOn) {
    // A root with none of the three functions; each call is skipped and the caller goes on.
    load("import QtQml 2.15\nQtObject { property var calls: [] }\n");
    util.invokeRootOnLdError("nobody listens");
    util.invokeRootOnNetWorkDetection("t", "e");
    util.invokeRootOnGetResponse(0, "", 0);
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(RootCallbacks, NetworkReportFromWorkerArrivesOnTheMainThread) {
    load(kFullRoot);
    // Called from a std::thread, the report is not run there but queued for the main thread.
    std::thread worker([this] { util.invokeRootOnNetWorkDetection("push_oss", "12.00kB/s"); });
    worker.join();
    EXPECT_TRUE(calls().isEmpty()) << "delivered only once the main thread's loop runs";
    // Polls up to 100 times for up to 10 ms each until the queued call is delivered.
    for (int i = 0; i < 100 && calls().isEmpty(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(calls().size(), 1);
    EXPECT_EQ(calls()[0].toList(), (QVariantList{"receiveNetworkInfo", "push_oss", "12.00kB/s"}));
    ASSERT_EQ(recorder.threads.size(), 1);
    EXPECT_EQ(recorder.threads[0], QCoreApplication::instance()->thread());
}

TEST_F(RootCallbacks, ErrorReportFromWorkerReachesTheFrontEndOnceOnTheMainThread) {
    load(kFullRoot);
    std::thread worker([this] { util.invokeRootOnLdError("from a worker"); });
    worker.join();
    for (int i = 0; i < 100 && calls().isEmpty(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // An extra event pass after the first delivery gives a duplicate the chance to show up.
    QCoreApplication::processEvents();
    ASSERT_EQ(calls().size(), 1);
    EXPECT_EQ(calls()[0].toList(), (QVariantList{"receiveLdError", "from a worker", "string"}));
}

TEST_F(RootCallbacks, CriticalMessageFromAWorkerReachesTheFrontEndOnce) {
    load(kFullRoot);
    // Installs the host's handler, which forwards qCritical to the front end as an error; the old
    // handler is restored afterwards.
    QtMessageHandler previous = qInstallMessageHandler(numbra::host::logging::messageHandler);
    std::thread worker([] { qCritical("worker trouble"); });
    worker.join();
    for (int i = 0; i < 100 && calls().isEmpty(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    qInstallMessageHandler(previous);
    // Lets the handler's queued log writes finish before the checks.
    numbra::host::logging::waitForPendingWrites();
    ASSERT_EQ(calls().size(), 1);
    // The text is "Critical: " plus the message, then " from " and file, function and line, which
    // appear here as empty, empty and 0.
    EXPECT_EQ(calls()[0].toList().value(1).toString(), "Critical: worker trouble from ,,0");
}

TEST_F(RootCallbacks, AnErrorRaisedByTheErrorHandlerIsNotDeliveredAgain) {
    // receiveLdError raises a further error through the bridge, which is exposed as ldutil.
    load(R"(import QtQml 2.15
QtObject {
    property var calls: []
    function receiveLdError(error) {
        calls.push(["receiveLdError", error]);
        ldutil.invokeRootOnLdError("raised while handling: " + error);
    }
})");
    // Set after loading; the name is resolved only when the function runs.
    engine.rootContext()->setContextProperty("ldutil", &util);
    util.invokeRootOnLdError("first");
    // Only the first error is recorded; the one raised inside the handler is not delivered.
    ASSERT_EQ(calls().size(), 1);
    EXPECT_EQ(calls()[0].toList().value(1).toString(), "first");
}

TEST(BridgeErrors, CriticalMessagesReachTheFrontEndWhileTheBridgeLives) {
    QQmlApplicationEngine engine;
    engine.loadData(kFullRoot);
    ThreadRecorder recorder;
    engine.rootContext()->setContextProperty("recorder", &recorder);
    ASSERT_FALSE(engine.rootObjects().isEmpty());
    // Held in a unique_ptr so the bridge can be destroyed partway through the test.
    auto util = std::make_unique<LDUtil>();
    util->setEngine(&engine);
    QtMessageHandler previous = qInstallMessageHandler(numbra::host::logging::messageHandler);
    qCritical("while it lives");
    // Once the bridge is gone, critical messages no longer reach the front end, so only the first
    // one is recorded.
    util.reset();
    qCritical("after it went");
    qInstallMessageHandler(previous);
    numbra::host::logging::waitForPendingWrites();

    const QVariantList c = engine.rootObjects().first()->property("calls").toList();
    ASSERT_EQ(c.size(), 1);
    EXPECT_EQ(c[0].toList().value(1).toString(), "Critical: while it lives from ,,0");
}

// No key pair is compiled in: the bridge starts with the environment's pair,
// or none, and setOssKey replaces only the parts it is given.
TEST(BridgeKeys, KeysComeFromTheEnvironmentAndSetOssKey) {
    // Both unset, so this first bridge starts with an empty pair.
    qunsetenv("NUMBRA_OSS_KEY_ID");
    qunsetenv("NUMBRA_OSS_KEY_SECRET");
    EXPECT_EQ(LDUtil().ossKeys(), qMakePair(QString(), QString()));

    qputenv("NUMBRA_OSS_KEY_ID", "env-id");
    qputenv("NUMBRA_OSS_KEY_SECRET", "env-secret");
    LDUtil util;
    // Keys are read when the bridge is constructed; unsetting the variables afterwards leaves
    // util's pair unchanged.
    qunsetenv("NUMBRA_OSS_KEY_ID");
    qunsetenv("NUMBRA_OSS_KEY_SECRET");
    EXPECT_EQ(util.ossKeys(), qMakePair(QString("env-id"), QString("env-secret")));
    // An empty id leaves the id unchanged while the secret is replaced.
    util.setOssKey("", "new-secret");
    EXPECT_EQ(util.ossKeys(), qMakePair(QString("env-id"), QString("new-secret")));
    util.setOssKey("", "");
    EXPECT_EQ(util.ossKeys(), qMakePair(QString("env-id"), QString("new-secret")));
    util.setOssKey("id2", "");
    EXPECT_EQ(util.ossKeys(), qMakePair(QString("id2"), QString("new-secret")));
}

}  // namespace

