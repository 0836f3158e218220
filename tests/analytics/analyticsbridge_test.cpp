// The bridge's analytics methods in process, against the local collector.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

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

}  // namespace
