// The bridge's analytics methods in process, against the local collector.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <iterator>
#include <thread>

#include "bridge/ldutil.h"
#include "tempdir.h"
#include "testserver.h"

namespace {

// One control call to the collector through curl (the test's own client).
QByteArray control(const numbra::test::TestServer &collector, const QString &path, const QByteArray &body = {}) {
    QProcess curl;
    QStringList args{"-s", QString::fromStdString(collector.baseUrl()) + path};
    if (!body.isNull()) args << "-X" << "POST" << "--data-binary" << QString::fromUtf8(body);
    curl.start("curl", args);
    curl.waitForFinished(60000);
    return curl.readAllStandardOutput();
}

TEST(AnalyticsBridge, ShutdownWaitsForTrackingTasksInFlight) {
    numbra::test::TempDir dir;
    numbra::test::TestServer collector;
    ASSERT_TRUE(collector.startPython("collector.py", {"--answer", "hold:200"})) << collector.error();
    const QString staging = QString::fromStdString(dir.file("staging.txt"));

    LDUtil util;
    ASSERT_TRUE(util.sensorsInit(staging, QString::fromStdString(collector.baseUrl()) + "/sa", "device-3", false,
                                 200, "s", 800, 600));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(util.sensorsTrack(QStringLiteral("event_%1").arg(i), "x"));

    // Once a batch is held by the collector, let it go from another thread
    // while the main thread shuts analytics down.
    std::thread releaser([&] {
        control(collector, "/_control/held?timeout=30");
        control(collector, "/_control/default", "\"200\"");
        control(collector, "/_control/release", "");
    });
    util.sensorsShutdown();
    releaser.join();

    // Every event was either accepted by the collector or staged, once.
    QStringList seen;
    const QJsonArray records = QJsonDocument::fromJson(control(collector, "/_control/records")).array();
    for (const QJsonValue &r : records) seen << r.toObject()["event"].toString();
    QFile file(staging);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QJsonObject r = QJsonDocument::fromJson(line).object();
            if (!r.isEmpty()) seen << r["event"].toString();
        }
    }
    seen.sort();
    EXPECT_EQ(seen, (QStringList{"event_0", "event_1", "event_2", "event_3", "event_4"}));
}

// Synchronous tracking sends at once; what goes wrong stays invisible to QML
// (true is returned) and costs only the one property or the one send. Login
// and the install record only queue, and shutdown stages them.
TEST(AnalyticsBridge, SyncTrackingLoginAndInstall) {
    numbra::test::TempDir dir;
    numbra::test::TestServer collector;
    ASSERT_TRUE(collector.startPython("collector.py")) << collector.error();
    const QString staging = QString::fromStdString(dir.file("staging.txt"));
    auto batches = [&] { return QJsonDocument::fromJson(control(collector, "/_control/batches")).array(); };

    LDUtil util;
    ASSERT_TRUE(util.sensorsInit(staging, QString::fromStdString(collector.baseUrl()) + "/sa", "device-4", false,
                                 200, "s", 1920, 1080));
    control(collector, "/_control/script", R"(["500"])");

    const std::string big(9000, 'y');
    struct Step {
        const char *event;
        std::string data;
        std::string message;  // on standard error
        bool accepted;        // the batch of this step
    };
    const Step steps[] = {
        {"first", "x", "Analytics SDK send failed: status 500\n", false},
        {"second", big, "String property 'data' is too long, value: " + big + "\n", true},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].event);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(util.sensorsTrackSync(steps[i].event, QString::fromStdString(steps[i].data)));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), steps[i].message);
        const QJsonArray sent = batches();
        ASSERT_EQ(sent.size(), int(i) + 1);
        EXPECT_EQ(sent.last().toObject()["accepted"].toBool(), steps[i].accepted);
    }
    // The failed record went again, in front of the new one, which lost only
    // its oversized "data".
    const QJsonArray records = batches().last().toObject()["records"].toArray();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].toObject()["event"].toString(), "first");
    EXPECT_EQ(records[0].toObject()["properties"].toObject()["data"].toString(), "x");
    EXPECT_EQ(records[1].toObject()["event"].toString(), "second");
    EXPECT_FALSE(records[1].toObject()["properties"].toObject().contains("data"));
    EXPECT_TRUE(batches().last().toObject()["text"].toString().contains(R"("$screen_width":1920,)"));

    EXPECT_TRUE(util.sensorsLogin("user-4"));
    util.sensorsAppInstall();
    util.sensorsShutdown();
    EXPECT_EQ(batches().size(), 2) << "login and install only queue";
    // After shutdown an event is not recorded, and the call says so.
    EXPECT_FALSE(util.sensorsTrackSync("after_shutdown", "x"));
    EXPECT_FALSE(util.sensorsTrack("after_shutdown", "x"));
    EXPECT_FALSE(util.sensorsLogin("user-5"));
    EXPECT_EQ(batches().size(), 2) << "analytics is inert after shutdown";

    QFile file(staging);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 3);  // two records, each ending with a line end
    EXPECT_TRUE(lines[2].isEmpty());
    const QJsonObject signup = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(signup["type"].toString(), "track_signup");
    EXPECT_EQ(signup["event"].toString(), "$SignUp");
    EXPECT_EQ(signup["distinct_id"].toString(), "user-4");
    EXPECT_EQ(signup["original_id"].toString(), "device-4");
    const QJsonObject install = QJsonDocument::fromJson(lines[1]).object();
    EXPECT_EQ(install["event"].toString(), "AppInstall");
    EXPECT_EQ(install["distinct_id"].toString(), "user-4");
    const QJsonObject props = install["properties"].toObject();
    EXPECT_EQ(props["$ios_install_source"], QJsonValue(""));
    EXPECT_EQ(props["$is_login_id"], QJsonValue(true));
    EXPECT_EQ(props["$device_id"], QJsonValue("device-4"));
}

}  // namespace
