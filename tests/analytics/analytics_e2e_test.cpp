// The analytics bridge methods, called from QML in the real host, against the
// local collector.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>

#include "hostfixture.h"
#include "testserver.h"

using numbra::test::HostFixture;

namespace {

// A port on 127.0.0.1 where nothing listens.
int closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const int port = server.serverPort();
    server.close();
    return port;
}

// A front end that runs the JavaScript it finds in DIR/command (then removes
// the file and writes DIR/done), so a test can drive the bridge step by step.
QByteArray scriptableFrontEnd(const QString &dir) {
    QByteArray qml = HostFixture::windowFrontEnd(R"(
    Timer {
        interval: 20; repeat: true; running: true
        onTriggered: {
            var command = ldutil.readString("DIR/command");
            if (command === "") return;
            ldutil.deleteFile("DIR/command");
            var result = eval(command);
            ldutil.writeString(JSON.stringify({ result: result }), "DIR/done");
        }
    }
)");
    qml.replace("DIR", dir.toUtf8());
    return qml;
}

class AnalyticsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        batchesFile = host.scratch() + "/batches.jsonl";
        ASSERT_TRUE(collector.startPython("collector.py", {"--batches-file", batchesFile.toStdString()}))
            << collector.error();
        ASSERT_TRUE(host.installFrontEnd(scriptableFrontEnd(host.scratch())));
        staging = host.scratch() + "/staging.txt";
        serverUrl = QString::fromStdString(collector.baseUrl()) + "/sa";
    }

    // Runs a command in the front end and waits until it has run.
    QJsonValue command(const QString &js) {
        QFile::remove(host.scratch() + "/done");
        QFile f(host.scratch() + "/command.tmp");
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(js.toUtf8());
        f.close();
        QFile::rename(host.scratch() + "/command.tmp", host.scratch() + "/command");
        EXPECT_TRUE(HostFixture::waitForFile(host.scratch() + "/done")) << js.toStdString();
        return QJsonDocument::fromJson(HostFixture::readText(host.scratch() + "/done").toUtf8()).object()["result"];
    }

    QString initCall(const QString &distinctId) const {
        return QStringLiteral("ldutil.sensorsInit(\"%1\", \"%2\", \"%3\", false, 200, \"main-screen\", 1920, 1080)")
            .arg(staging, serverUrl, distinctId);
    }

    // The batches the collector has kept so far, waiting for at least count.
    QList<QJsonObject> batches(int count) {
        QList<QJsonObject> out;
        for (int i = 0; i < 1500; ++i) {
            out.clear();
            for (const QString &line : HostFixture::readText(batchesFile).split('\n', Qt::SkipEmptyParts))
                out << QJsonDocument::fromJson(line.toUtf8()).object();
            if (out.size() >= count) break;
            QThread::msleep(20);
        }
        return out;
    }

    HostFixture host;
    numbra::test::TestServer collector;
    QString batchesFile, staging, serverUrl;
};

TEST_F(AnalyticsE2E, TrackSendsTheEventWithThePresetProperties) {
    QProcess *p = host.start();
    EXPECT_EQ(command(initCall("device-1")), QJsonValue(true)) << HostFixture::errorOutput(p).toStdString();
    EXPECT_EQ(command(R"(ldutil.sensorsTrack("lesson_open", '{"lesson":"L1","score":3}'))"), QJsonValue(true));

    const QList<QJsonObject> sent = batches(1);
    ASSERT_EQ(sent.size(), 1) << HostFixture::errorOutput(p).toStdString();
    EXPECT_TRUE(sent[0]["accepted"].toBool());
    // The JSON text travels as one escaped string.
    EXPECT_TRUE(sent[0]["text"].toString().contains(R"("data":"{\"lesson\":\"L1\",\"score\":3}")"))
        << sent[0]["text"].toString().toStdString();
    const QJsonArray records = sent[0]["records"].toArray();
    ASSERT_EQ(records.size(), 1);
    const QJsonObject record = records[0].toObject();
    EXPECT_EQ(record["event"].toString(), "lesson_open");
    EXPECT_EQ(record["distinct_id"].toString(), "device-1");
    const QJsonObject props = record["properties"].toObject();
    EXPECT_EQ(props["data"].toString(), R"({"lesson":"L1","score":3})");
    const QStringList presets{"$os",          "$app_version", "$device_id",   "$os_version", "kernel_type",
                              "kernel_version", "os_name",    "sys_bit",      "cpu_name",    "cpu_arch",
                              "screen_name",  "$screen_width", "$screen_height", "display_card", "$lib",
                              "$lib_version"};
    for (const QString &key : presets) EXPECT_TRUE(props.contains(key)) << key.toStdString();
    // The operating system the host runs on.
    EXPECT_EQ(props["$os"].toString(), "Linux");
    EXPECT_EQ(props["$app_version"].toString(), "2.0.0");
    EXPECT_EQ(props["$device_id"].toString(), "device-1");
    EXPECT_EQ(props["screen_name"].toString(), "main-screen");
    EXPECT_TRUE(props["$screen_width"].isDouble());
    EXPECT_EQ(props["$screen_width"].toInt(), 1920);
    EXPECT_EQ(props["$screen_height"].toInt(), 1080);
    EXPECT_EQ(props["$lib"].toString(), "cpp");
    EXPECT_EQ(props["$lib_version"].toString(), "0.7");
    EXPECT_EQ(props["sys_bit"].toString(), command("ldutil.osBit()").toString());

    // The exact text: fields and properties in byte order of their names, no
    // white space, screen sizes as numbers, the data as one escaped string.
    QString pattern = QStringLiteral(
        R"(^\[\{"distinct_id":"device-1","event":"lesson_open",)"
        R"("lib":\{"\$lib":"cpp","\$lib_method":"code","\$lib_version":"0\.7"\},)"
        R"("properties":\{"\$app_version":"2\.0\.0","\$device_id":"device-1","\$lib":"cpp",)"
        R"("\$lib_version":"0\.7","\$os":"Linux","\$os_version":STR,"\$screen_height":1080,)"
        R"("\$screen_width":1920,"cpu_arch":STR,"cpu_name":STR,)"
        R"("data":"\{\\"lesson\\":\\"L1\\",\\"score\\":3\}","display_card":STR,)"
        R"("kernel_type":STR,"kernel_version":STR,"os_name":STR,"screen_name":"main-screen",)"
        R"("sys_bit":STR\},"time":[0-9]{13},"type":"track"\}\]$)");
    pattern.replace("STR", R"("(?:[^"\\]|\\.)*")");
    EXPECT_TRUE(QRegularExpression(pattern).match(sent[0]["text"].toString()).hasMatch())
        << sent[0]["text"].toString().toStdString();
    EXPECT_EQ(props["cpu_name"].toString(), command("ldutil.cpuName()").toString());
}

TEST_F(AnalyticsE2E, RecordsStagedAtShutdownLeaveFirstOnTheNextRun) {
    QProcess *first = host.start();
    EXPECT_EQ(command(initCall("device-2")), QJsonValue(true)) << HostFixture::errorOutput(first).toStdString();
    EXPECT_EQ(command("ldutil.sensorsLogin(\"user-9\")"), QJsonValue(true));
    command("ldutil.sensorsAppInstall(); ldutil.sensorsShutdown(); Qt.quit(); true");
    ASSERT_TRUE(HostFixture::waitForExit(first));
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_TRUE(HostFixture::readText(batchesFile).isEmpty()) << "nothing is sent before a track";
    const QString staged = HostFixture::readText(staging);
    EXPECT_TRUE(staged.contains("AppInstall")) << staged.toStdString();

    QProcess *second = host.start();
    EXPECT_EQ(command(initCall("device-2")), QJsonValue(true)) << HostFixture::errorOutput(second).toStdString();
    command(R"(ldutil.sensorsTrack("second_run", "x"))");
    const QList<QJsonObject> sent = batches(1);
    ASSERT_EQ(sent.size(), 1);
    const QJsonArray records = sent[0]["records"].toArray();
    ASSERT_EQ(records.size(), 3) << sent[0]["text"].toString().toStdString();
    EXPECT_EQ(records[0].toObject()["type"].toString(), "track_signup");
    EXPECT_EQ(records[0].toObject()["distinct_id"].toString(), "user-9");
    EXPECT_EQ(records[1].toObject()["event"].toString(), "AppInstall");
    EXPECT_EQ(records[1].toObject()["properties"].toObject()["$device_id"].toString(), "device-2");
    EXPECT_EQ(records[2].toObject()["event"].toString(), "second_run");
}

TEST_F(AnalyticsE2E, EmptyDistinctIdLeavesAnalyticsInert) {
    QProcess *p = host.start();
    // The client refuses an empty distinct id, and the call says so.
    EXPECT_EQ(command(initCall("")), QJsonValue(false)) << HostFixture::errorOutput(p).toStdString();
    EXPECT_EQ(command(R"(ldutil.sensorsTrackSync("ignored", "x"))"), QJsonValue(true));
    EXPECT_EQ(command("ldutil.sensorsLogin(\"u\")"), QJsonValue(true));
    command("ldutil.sensorsShutdown(); true");
    EXPECT_TRUE(HostFixture::readText(batchesFile).isEmpty());
}

// Records staged by an earlier run stay in the staging file until the
// collector has accepted them: a host killed while the collector is down loses
// none of them, and the next run sends them.
TEST_F(AnalyticsE2E, StagedRecordsSurviveAKillWhileTheCollectorIsDown) {
    const QString down = QStringLiteral("http://127.0.0.1:%1/sa").arg(closedPort());
    const QString initDown = initCall("device-7").replace(serverUrl, down);

    // An earlier run: three events that could not be sent, staged at shutdown.
    QProcess *first = host.start();
    ASSERT_EQ(command(initDown), QJsonValue(true)) << HostFixture::errorOutput(first).toStdString();
    for (const char *event : {"one", "two", "three"})
        command(QStringLiteral(R"(ldutil.sensorsTrackSync("%1", "{}"))").arg(event));
    command("ldutil.sensorsShutdown(); true");
    first->kill();
    ASSERT_TRUE(HostFixture::waitForExit(first));
    const QString staged = HostFixture::readText(staging);
    ASSERT_EQ(staged.count('\n'), 3) << staged.toStdString();

    // The collector is still down: the flush fails and the host is killed.
    QProcess *second = host.start();
    ASSERT_EQ(command(initDown), QJsonValue(true));
    command(R"(ldutil.sensorsTrackSync("four", "{}"))");
    EXPECT_EQ(HostFixture::readText(staging), staged) << "the staged records are still in the file";
    second->kill();
    ASSERT_TRUE(HostFixture::waitForExit(second));
    EXPECT_EQ(HostFixture::readText(staging), staged);

    // The collector is up: the next run sends them first.
    QProcess *third = host.start();
    ASSERT_EQ(command(initCall("device-7")), QJsonValue(true)) << HostFixture::errorOutput(third).toStdString();
    command(R"(ldutil.sensorsTrackSync("five", "{}"))");
    const QList<QJsonObject> sent = batches(1);
    ASSERT_FALSE(sent.isEmpty());
    QStringList events;
    for (const QJsonObject &batch : sent)
        for (const QJsonValue &record : batch["records"].toArray()) events << record.toObject()["event"].toString();
    EXPECT_EQ(events, (QStringList{"one", "two", "three", "five"}));
    EXPECT_EQ(HostFixture::readText(staging), QString()) << "sent records left the file";
    command("ldutil.sensorsShutdown(); true");
}

}  // namespace
