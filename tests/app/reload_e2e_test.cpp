// Swapping the front end at run time (restart) and restarting the whole host
// (restart2), with the real binary.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

#include "hostfixture.h"

using numbra::test::HostFixture;

namespace {

// First front end: announces itself, notes closeWindow, and on a trigger file
// runs the given script (which ends in a restart).
QByteArray firstFrontEnd(const QString &dir, const QByteArray &onTrigger) {
    QByteArray qml = HostFixture::windowFrontEnd(R"(
    Component.onCompleted: ldutil.writeString(JSON.stringify({ name: Qt.application.name }), "DIR/first-up")
    Timer {
        interval: 20; repeat: true; running: true
        onTriggered: {
            if (!ldutil.fileExists("DIR/trigger")) return;
            running = false;
            ldutil.deleteFile("DIR/trigger");
            ONTRIGGER
        }
    }
)",
                                                 {{"closeWindow", R"(ldutil.writeString("closed", "DIR/closed-first");)"}});
    qml.replace("ONTRIGGER", onTrigger);
    qml.replace("DIR", dir.toUtf8());
    return qml;
}

// Second front end: reports that it runs and what it saw.
QByteArray secondFrontEnd(const QString &dir) {
    QByteArray qml = HostFixture::windowFrontEnd(R"(
    Component.onCompleted: ldutil.writeString(JSON.stringify({
        marker: "second front end",
        closedFirst: ldutil.fileExists("DIR/closed-first"),
        name: Qt.application.name,
        arguments: Qt.application.arguments }), "DIR/second-up")
)");
    qml.replace("DIR", dir.toUtf8());
    return qml;
}

QJsonObject readJson(const QString &path) {
    return QJsonDocument::fromJson(HostFixture::readText(path).toUtf8()).object();
}

class ReloadE2E : public ::testing::Test {
protected:
    // Replaces the pack at target with one holding the second front end, the
    // way an updater would: write aside, then rename over.
    void placeSecondPack(const QString &target) {
        const QString aside = host.scratch() + "/second.rcc";
        ASSERT_TRUE(host.packFiles(aside, {{QStringLiteral("common/Main.qml"), secondFrontEnd(dir)}}));
        QDir().mkpath(QFileInfo(target).absolutePath());
        ASSERT_TRUE(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(target).constData()) == 0);
    }
    void trigger() {
        QFile f(dir + "/trigger");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    HostFixture host;
    QString dir = host.scratch();
};

TEST_F(ReloadE2E, RestartTakesUpANewPackInPlace) {
    ASSERT_TRUE(host.installFrontEnd(firstFrontEnd(dir, "ldutil.restart();")));
    QProcess *p = host.start();
    ASSERT_TRUE(HostFixture::waitForFile(dir + "/first-up")) << HostFixture::errorOutput(p).toStdString();

    const QString pack = host.appData() + "/ui.rcc";
    placeSecondPack(pack);
    trigger();
    ASSERT_TRUE(HostFixture::waitForFile(dir + "/second-up")) << HostFixture::errorOutput(p).toStdString();
    const QJsonObject r = readJson(dir + "/second-up");
    EXPECT_EQ(r["marker"].toString(), "second front end");
    EXPECT_TRUE(r["closedFirst"].toBool()) << "closeWindow ran on the old root first";
    EXPECT_EQ(p->state(), QProcess::Running);

    const QString err = HostFixture::errorOutput(p);
    EXPECT_TRUE(err.contains("unload: \\\"" + pack + "\\\"")) << err.toStdString();
    EXPECT_TRUE(err.contains("reload:" + pack + " success!")) << err.toStdString();
    EXPECT_TRUE(err.contains("reload script:"));
    EXPECT_LT(err.indexOf("unload:"), err.indexOf("reload:"));
}

TEST_F(ReloadE2E, DebugConfigurationMovesThePackSearchToNumbraTest) {
    ASSERT_TRUE(host.installFrontEnd(firstFrontEnd(
        dir, R"(ldutil.writeString('{"isDebug":true}', ldutil.getWritablePath() + "/../urls.txt"); ldutil.restart();)")));
    QProcess *p = host.start();
    ASSERT_TRUE(HostFixture::waitForFile(dir + "/first-up")) << HostFixture::errorOutput(p).toStdString();

    const QString pack = host.appData("NumbraTest") + "/ui.rcc";
    placeSecondPack(pack);
    QFile::remove(dir + "/first-up");
    trigger();
    // The pack of the Numbra folder is not among the reload folders of
    // NumbraTest, so it stays registered ahead of the new one and its main
    // file is the one loaded again, now under the new name.
    ASSERT_TRUE(HostFixture::waitForFile(dir + "/first-up")) << HostFixture::errorOutput(p).toStdString();
    EXPECT_EQ(readJson(dir + "/first-up")["name"].toString(), "NumbraTest");
    const QString err = HostFixture::errorOutput(p);
    EXPECT_TRUE(err.contains("reload:" + pack + " success!")) << err.toStdString();
    EXPECT_FALSE(err.contains("unload:"));
}

TEST_F(ReloadE2E, RestartWithoutAnyPackEndsWithMinusOne) {
    host.useCopiedBinary();  // no packs beside this executable
    ASSERT_TRUE(host.installFrontEnd(
        firstFrontEnd(dir, "ldutil.deleteFile(ldutil.getWritablePath() + '/ui.rcc'); ldutil.restart();")));
    QProcess *p = host.start();
    ASSERT_TRUE(HostFixture::waitForFile(dir + "/first-up")) << HostFixture::errorOutput(p).toStdString();
    trigger();
    ASSERT_TRUE(HostFixture::waitForExit(p, 60000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(static_cast<signed char>(p->exitCode()), -1);
    EXPECT_FALSE(HostFixture::errorOutput(p).contains("reload:"));
}

QList<qint64> hostsRunning(const QString &binary) {
    QProcess pgrep;
    pgrep.start("pgrep", {"-f", "-x", binary + "( .*)?"});
    pgrep.waitForFinished(10000);
    QList<qint64> pids;
    for (const QByteArray &line : pgrep.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty()) pids << line.trimmed().toLongLong();
    return pids;
}

TEST_F(ReloadE2E, Restart2LeavesExactlyOneNewHost) {
    const QString binary = host.useCopiedBinary();  // a path no other test runs
    ASSERT_TRUE(host.installFrontEnd(firstFrontEnd(dir, "ldutil.restart2();")));
    QProcess *first = host.start();
    ASSERT_TRUE(HostFixture::waitForFile(dir + "/first-up")) << HostFixture::errorOutput(first).toStdString();
    // The next generation must start the second front end.
    placeSecondPack(host.appData() + "/ui.rcc");
    trigger();

    ASSERT_TRUE(HostFixture::waitForExit(first, 60000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    ASSERT_TRUE(HostFixture::waitForFile(dir + "/second-up"));
    const QJsonObject r = readJson(dir + "/second-up");
    // One empty argument; in software rendering mode the host adds its switch.
    QStringList args = r["arguments"].toVariant().toStringList();
    args.removeAll("--enable-webgl-software-rendering");
    EXPECT_EQ(args, (QStringList{binary, QString()}));

    const QList<qint64> running = hostsRunning(binary);
    EXPECT_EQ(running.size(), 1);
    for (qint64 pid : running) ::kill(pid_t(pid), SIGTERM);
}

// ---- live reload from outside (debug hosts only) -------------------------------

struct OutsideCase {
    const char *name;
    bool isDebug;
};

class OutsideReloadE2E : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(OutsideReloadE2E, RequestFileReloadsOnlyADebugHost) {
    const OutsideCase &c = GetParam();
    HostFixture host;
    const QString dir = host.scratch();
    host.writeConfig(c.isDebug ? "{\"isDebug\":true}" : "{\"isDebug\":false}");
    const QString appData = host.appData(c.isDebug ? "NumbraTest" : "Numbra");
    const QString request = appData + "/reload.request";
    ASSERT_TRUE(host.installFrontEnd(firstFrontEnd(dir, ""), c.isDebug ? "NumbraTest" : "Numbra"));
    // A request left from an earlier run does not reload a debug host.
    QFile(request).open(QIODevice::WriteOnly);

    QProcess *p = host.start();
    ASSERT_TRUE(HostFixture::waitForFile(dir + "/first-up")) << HostFixture::errorOutput(p).toStdString();
    const qint64 pid = p->processId();
    EXPECT_EQ(QFile::exists(request), !c.isDebug);
    QFile::remove(request);

    const QString aside = dir + "/second.rcc";
    ASSERT_TRUE(host.packFiles(aside, {{QStringLiteral("common/Main.qml"), secondFrontEnd(dir)}}));
    ASSERT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(appData + "/ui.rcc").constData()), 0);
    QFile(request).open(QIODevice::WriteOnly);

    if (c.isDebug) {
        ASSERT_TRUE(HostFixture::waitForFile(dir + "/second-up", 5000)) << HostFixture::errorOutput(p).toStdString();
        EXPECT_TRUE(readJson(dir + "/second-up")["closedFirst"].toBool()) << "closeWindow ran on the old root first";
        EXPECT_FALSE(QFile::exists(request)) << "the request is taken";
        EXPECT_TRUE(HostFixture::errorOutput(p).contains("live reload requested:"));
    } else {
        // Nothing watches for the request: it stays, and the first front end runs on.
        EXPECT_FALSE(HostFixture::waitForFile(dir + "/second-up", 3000));
        EXPECT_TRUE(QFile::exists(request));
        EXPECT_FALSE(QFile::exists(dir + "/closed-first"));
        EXPECT_FALSE(HostFixture::errorOutput(p).contains("live reload"));
    }
    EXPECT_EQ(p->state(), QProcess::Running);
    EXPECT_EQ(p->processId(), pid);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutsideReloadE2E,
                         ::testing::Values(OutsideCase{"Debug", true}, OutsideCase{"Release", false}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
