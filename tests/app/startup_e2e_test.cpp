// The real host binary, started on a virtual display with isolated folders
// and a test front end packed into the application data folder.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <csignal>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "hostfixture.h"

using numbra::test::HostFixture;

namespace {

// The exact text the host writes to env_vars.txt on a first start; the whole file is compared with
// it, so any change to the default flags must change this text too.
const char kDefaultEnvLine[] =
    "QTWEBENGINE_CHROMIUM_FLAGS:--ignore-gpu-blacklist --autoplay-policy=no-user-gesture-required "
    "--disable-web-security --enable-quic --no-sandbox";

// A front end that writes what it sees of "$", the arguments and the bridge
// to reportPath and, when quit is set, ends the event loop.
QByteArray reportingFrontEnd(const QString &reportPath, bool quit = true) {
    // The Timer with interval 0 fires once right after the root loads; it walks each enumerable
    // key of "$", recording key order, typeof and value, which the first test compares with a
    // fixed list.
    QByteArray qml = HostFixture::windowFrontEnd(R"(
    Timer {
        interval: 0; running: true
        onTriggered: {
            var keys = [], types = {}, values = {};
            for (var k in $) { keys.push(k); types[k] = typeof $[k]; values[k] = $[k]; }
            var report = { keys: keys, types: types, values: values,
                           buildVersionIsInteger: Number.isInteger($.buildVersion),
                           arguments: Qt.application.arguments,
                           applicationName: Qt.application.name,
                           ldutil: typeof ldutil, writable: ldutil.getWritablePath() };
            ldutil.writeString(JSON.stringify(report), "REPORT");
            if (QUIT) Qt.quit();
        }
    }
)");
    // The path is pasted into a quoted JavaScript string, so it must hold no quote or backslash.
    qml.replace("REPORT", reportPath.toUtf8());
    // With quit false the host stays up after writing the report, which the single-instance tests
    // use as their ready signal.
    qml.replace("QUIT", quit ? "true" : "false");
    return qml;
}

// A missing or non-JSON report gives an empty object, so the checks fail on absent keys instead of
// crashing.
QJsonObject readReport(const QString &path) {
    return QJsonDocument::fromJson(HostFixture::readText(path).toUtf8()).object();
}

// Device nodes are not regular files, so the System filter is needed to list renderD* under
// /dev/dri; an empty list means the host is expected to fall back to software rendering.
bool hasRenderNode() {
    return !QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
}

// One start with no configuration at all: the front end quits the host, and the test then checks
// the files it wrote, the "$" flags, the arguments, the log, standard error and the file modes.
TEST(StartupE2E, FirstStartWritesDefaultsAndPublishesFlags) {
    HostFixture host;
    const QString report = host.scratch() + "/report.json";
    ASSERT_TRUE(host.installFrontEnd(reportingFrontEnd(report)));

    QProcess *p = host.start();
    ASSERT_TRUE(HostFixture::waitForExit(p, 60000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0) << HostFixture::errorOutput(p).toStdString();

    // A missing configuration is written as one JSON object with isDebug false, with no spaces and
    // no trailing newline.
    EXPECT_EQ(HostFixture::readText(host.dataRoot() + "/Ormond/urls.txt"), QStringLiteral("{\"isDebug\":false}"));
    EXPECT_EQ(HostFixture::readText(host.appData() + "/env_vars.txt"), QString::fromLatin1(kDefaultEnvLine));

    const QJsonObject r = readReport(report);
    // The list is compared whole, so "$" must expose exactly these keys in exactly this order.
    const QStringList expectedKeys{"isDebug",      "isEditor",  "isSoftwareMode", "canSwitchSoftwareMode",
                                   "isSupportQtAV", "buildInfo", "buildVersion",   "supportNewGet"};
    EXPECT_EQ(r["keys"].toVariant().toStringList(), expectedKeys);
    const QJsonObject types = r["types"].toObject();
    for (const QString &key : expectedKeys) {
        // buildInfo is the only string and buildVersion the only number; every other key must
        // report "boolean".
        const bool isString = key == "buildInfo", isNumber = key == "buildVersion";
        EXPECT_EQ(types[key].toString(), isString ? "string" : isNumber ? "number" : "boolean") << key.toStdString();
    }
    EXPECT_TRUE(r["buildVersionIsInteger"].toBool());
    const QJsonObject values = r["values"].toObject();
    EXPECT_FALSE(values["isDebug"].toBool());
    EXPECT_FALSE(values["isEditor"].toBool());
    EXPECT_TRUE(values["canSwitchSoftwareMode"].toBool());
    EXPECT_TRUE(values["isSupportQtAV"].toBool());
    EXPECT_EQ(values["buildInfo"].toString(), "202103131214");
    EXPECT_EQ(values["buildVersion"].toInt(), 6);
    EXPECT_TRUE(values["supportNewGet"].toBool());
    EXPECT_EQ(r["ldutil"].toString(), "object");
    EXPECT_EQ(r["applicationName"].toString(), "Numbra");
    EXPECT_EQ(r["writable"].toString(), host.appData());

    // Without a render node the host falls back to software rendering and
    // passes the switch on to the application object.
    const bool software = !hasRenderNode();
    EXPECT_EQ(values["isSoftwareMode"].toBool(), software);
    const QStringList args = r["arguments"].toVariant().toStringList();
    EXPECT_EQ(args.contains("--enable-webgl-software-rendering"), software);

    const QString log = HostFixture::readText(host.appData() + "/log.txt");
    const QStringList lines = log.split('\n');
    // At least two lines: the first is a timestamp of three-letter day, three-letter month, a
    // padded day number, hh:mm:ss and a four-digit year.
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(QRegularExpression("^\\w{3} \\w{3} +\\d+ \\d\\d:\\d\\d:\\d\\d \\d{4}$").match(lines[0]).hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(lines.contains("app started")) << log.toStdString();

    const QString err = HostFixture::errorOutput(p);
    // The start time appears on standard error as a whole number of milliseconds.
    EXPECT_TRUE(QRegularExpression("start time: \\d+ ms").match(err).hasMatch()) << err.toStdString();
    EXPECT_TRUE(err.contains("resourcesPath in app:"));
    // Without the opt-out variable nothing about it is printed; the next test checks the opposite
    // case.
    EXPECT_FALSE(err.contains("NUMBRA_TLS_INSECURE")) << err.toStdString();

    // What the host created is the user's alone (the data folders themselves
    // were made by the fixture, with the front end).
    struct Mode {
        QString path;
        mode_t mode;
    };
    // The crash folder must be 0700 and each written file 0600, so group and others get no bits at
    // all.
    const Mode modes[] = {
        {host.appData() + "/crashs", 0700},
        {host.dataRoot() + "/Ormond/urls.txt", 0600},
        {host.appData() + "/env_vars.txt", 0600},
        {host.appData() + "/log.txt", 0600},
    };
    for (const Mode &m : modes) {
        struct stat info {};
        ASSERT_EQ(stat(QFile::encodeName(m.path).constData(), &info), 0) << m.path.toStdString();
        // Only the nine permission bits are compared, so file type and setuid, setgid or sticky
        // bits are ignored; a failure prints the actual bits in octal.
        EXPECT_EQ(info.st_mode & 0777, m.mode) << m.path.toStdString() << " has " << std::oct << (info.st_mode & 0777);
    }
}

// Turning certificate checks off is announced by one warning line at start.
TEST(StartupE2E, TlsOptOutIsAnnouncedOnce) {
    HostFixture host;
    const QString report = host.scratch() + "/report.json";
    ASSERT_TRUE(host.installFrontEnd(reportingFrontEnd(report)));
    // The variable goes only into the started host's environment, not into this test process.
    host.environment().insert("NUMBRA_TLS_INSECURE", "1");
    QProcess *p = host.start();
    ASSERT_TRUE(HostFixture::waitForExit(p, 60000));
    EXPECT_EQ(p->exitCode(), 0) << HostFixture::errorOutput(p).toStdString();
    const QString err = HostFixture::errorOutput(p);
    // Exactly one: a missing warning and a repeated one both fail.
    EXPECT_EQ(err.count("warning: NUMBRA_TLS_INSECURE=1: TLS certificates and host names are NOT verified"), 1)
        << err.toStdString();
}

// One configuration text with the application name it must lead to, the expected isDebug value and
// whether software mode must be forced on.
struct ConfigCase {
    const char *name;
    QByteArray config;
    QString appName;
    bool isDebug;
    bool forcedSoftware;
};

class StartupConfigE2E : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(StartupConfigE2E, ConfigurationDecidesNameAndFlags) {
    const ConfigCase &c = GetParam();
    HostFixture host;
    // The configuration exists before start, so the host reads it instead of writing defaults.
    host.writeConfig(c.config);
    const QString report = host.scratch() + "/report.json";
    ASSERT_TRUE(host.installFrontEnd(reportingFrontEnd(report), c.appName));

    QProcess *p = host.start();
    ASSERT_TRUE(HostFixture::waitForExit(p, 60000));
    EXPECT_EQ(p->exitCode(), 0) << HostFixture::errorOutput(p).toStdString();

    const QJsonObject r = readReport(report);
    // Only the front end packed under c.appName writes this report, so an empty report means the
    // host did not load the pack from that name's folder.
    ASSERT_FALSE(r.isEmpty()) << "the front end in " << c.appName.toStdString() << " did not run";
    EXPECT_EQ(r["applicationName"].toString(), c.appName);
    EXPECT_EQ(r["values"].toObject()["isDebug"].toBool(), c.isDebug);
    // A forced software mode must show in both the flag and the extra argument whatever the
    // machine has; unforced, the value depends on the render node and is not checked.
    if (c.forcedSoftware) {
        EXPECT_TRUE(r["values"].toObject()["isSoftwareMode"].toBool());
        EXPECT_TRUE(r["arguments"].toVariant().toStringList().contains("--enable-webgl-software-rendering"));
    }
    EXPECT_TRUE(QFile::exists(host.appData(c.appName) + "/log.txt"));
    EXPECT_TRUE(QFile::exists(host.appData(c.appName) + "/env_vars.txt"));
    // Only a missing or empty configuration is rewritten.
    EXPECT_EQ(HostFixture::readText(host.dataRoot() + "/Ormond/urls.txt").toUtf8(), c.config);
}

// DebugAsString shows that only a JSON true turns debug on, and NotJson that unreadable text
// counts as no debug yet is kept as written.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupConfigE2E,
    ::testing::Values(ConfigCase{"Debug", "{\"isDebug\":true}", "NumbraTest", true, false},
                      ConfigCase{"DebugAsString", "{\"isDebug\":\"true\"}", "Numbra", false, false},
                      ConfigCase{"NotJson", "isDebug = true", "Numbra", false, false},
                      ConfigCase{"ForcedSoftware", "{\"isForceSoftwareMode\":true}", "Numbra", false, true}),
    [](const auto &info) { return std::string(info.param.name); });

// With the first pack found lacking common/Main.qml, the host ends normally but with a failing
// exit code.
TEST(StartupE2E, MainFileMissingFromEveryPackEndsWithMinusOne) {
    HostFixture host;
    // A pack without common/Main.qml, found first, so the bundled one beside
    // the executable is not registered.
    ASSERT_TRUE(host.packFiles(host.appData() + "/ui.rcc",
                               {{QStringLiteral("other/Other.qml"), "import QtQuick 2.15\nItem {}\n"}}));

    QProcess *p = host.start();
    ASSERT_TRUE(HostFixture::waitForExit(p, 60000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    // The exit code arrives as 0 to 255; 255 cast to signed char gives -1, matching a host that
    // returned -1.
    EXPECT_EQ(static_cast<signed char>(p->exitCode()), -1);
}

// Runs a front end whose root collects every text receiveLdError gets (and
// then runs `afterEach`), does `trigger` 50 ms after start and quits after
// `quitAfterMs`; gives the ended host process and the collected texts.
// (Call it inside ASSERT_NO_FATAL_FAILURE.)
struct CollectedErrors {
    QProcess *process = nullptr;
    QStringList errors;
};
// TRIGGER and QUIT_AFTER are replaced before the script is wrapped, REPORT afterwards in the full
// text; afterEach is appended after the push, so it runs once per delivered text.
void collectErrors(HostFixture &host, const char *trigger, const char *afterEach, int quitAfterMs,
                   CollectedErrors &out) {
    const QString report = host.scratch() + "/errors.json";
    QByteArray qml = HostFixture::windowFrontEnd(QStringLiteral(R"(
    property var errors: []
    Timer { interval: 50; running: true; onTriggered: { TRIGGER } }
    Timer {
        interval: QUIT_AFTER; running: true
        onTriggered: { ldutil.writeString(JSON.stringify(root.errors), "REPORT"); Qt.quit(); }
    }
)")
                                                     .replace("TRIGGER", trigger)
                                                     .replace("QUIT_AFTER", QString::number(quitAfterMs))
                                                     .toUtf8(),
                                                 {{"receiveLdError", QByteArray("errors.push(String(e)); ") + afterEach}});
    qml.replace("REPORT", report.toUtf8());
    ASSERT_TRUE(host.installFrontEnd(qml));
    out.process = host.start();
    ASSERT_TRUE(HostFixture::waitForExit(out.process, 60000));
    // A missing or broken report parses to an empty list, so the callers' size checks fail instead
    // of indexing out of range.
    out.errors = QJsonDocument::fromJson(HostFixture::readText(report).toUtf8()).toVariant().toStringList();
}

TEST(StartupE2E, QmlWarningReachesLogAndFrontEnd) {
    HostFixture host;
    CollectedErrors run;
    ASSERT_NO_FATAL_FAILURE(collectErrors(host, "root.width = noSuchThing.width", "", 300, run));
    const auto &[p, errors] = run;
    ASSERT_EQ(errors.size(), 1) << HostFixture::errorOutput(p).toStdString();
    // A QML warning reaches receiveLdError prefixed with "qml exception:" and the front end's qrc
    // file, and the same whole line must be in the log.
    EXPECT_TRUE(errors[0].startsWith("qml exception:qrc:/common/Main.qml:")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("noSuchThing"));
    const QStringList logLines = HostFixture::readText(host.appData() + "/log.txt").split('\n');
    EXPECT_TRUE(logLines.contains(errors[0]));
}

// ---- one instance at a time ---------------------------------------------------

class SingleInstanceE2E : public ::testing::Test {
protected:
    // The front end writes the ready file and keeps running, so each start can be waited on.
    void SetUp() override {
        ready = host.scratch() + "/ready.json";
        ASSERT_TRUE(host.installFrontEnd(reportingFrontEnd(ready, false)));
    }
    QProcess *startAndWaitUntilUp() {
        // Removing the old ready file first makes the wait see only this start's report; EXPECT is
        // used because ASSERT cannot sit in a function returning a value.
        QFile::remove(ready);
        QProcess *p = host.start();
        EXPECT_TRUE(HostFixture::waitForFile(ready, 60000)) << HostFixture::errorOutput(p).toStdString();
        return p;
    }
    HostFixture host;
    QString ready;
};

TEST_F(SingleInstanceE2E, SecondStartExitsWithZeroAndFirstKeepsRunning) {
    QProcess *first = startAndWaitUntilUp();
    QProcess *second = host.start();
    ASSERT_TRUE(HostFixture::waitForExit(second, 30000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
}

// The second start must give way without touching the log the running host writes to.
TEST_F(SingleInstanceE2E, SecondStartLeavesTheRunningHostsLogWhole) {
    QProcess *first = startAndWaitUntilUp();
    const QString log = host.appData() + "/log.txt";
    ASSERT_TRUE(HostFixture::waitForFile(log));
    // Wait until the first host's "app started" line is in its log.
    for (int i = 0; i < 500 && !HostFixture::readText(log).contains("app started"); ++i) QThread::msleep(20);
    const QString before = HostFixture::readText(log);
    ASSERT_TRUE(before.contains("app started")) << before.toStdString();

    QProcess *second = host.start();
    ASSERT_TRUE(HostFixture::waitForExit(second, 30000));
    EXPECT_EQ(second->exitCode(), 0);
    // startsWith rather than equality: the running host may add lines, but the second start must
    // not truncate or rewrite what was there.
    EXPECT_TRUE(HostFixture::readText(log).startsWith(before)) << "every line of the running host is still there";
    EXPECT_EQ(first->state(), QProcess::Running);
}

// The handler itself raises a warning each time it runs; that warning must not be fed back into
// receiveLdError, or the list would hold more than "first" and could loop.
TEST(StartupE2E, WarningRaisedByTheErrorHandlerIsNotDeliveredAgain) {
    HostFixture host;
    // The front end's own receiveLdError raises a warning each time it runs.
    CollectedErrors run;
    ASSERT_NO_FATAL_FAILURE(
        collectErrors(host, "ldutil.invokeRootOnLdError(\"first\")", "root.width = noSuchThing.width;", 400, run));
    const auto &[p, errors] = run;
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << "the host did not crash";
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_EQ(errors, QStringList{"first"}) << HostFixture::errorOutput(p).toStdString();
    // The warning itself is printed and logged.
    EXPECT_TRUE(HostFixture::errorOutput(p).contains("noSuchThing"));
    EXPECT_TRUE(HostFixture::readText(host.appData() + "/log.txt").contains("noSuchThing"));
}

TEST_F(SingleInstanceE2E, EightSimultaneousStartsLeaveExactlyOne) {
    QList<QProcess *> hosts;
    for (int i = 0; i < 8; ++i) hosts << host.start();
    // Seven must give way; wait for them, then exactly one is left running.
    int exited = 0;
    // The count is rebuilt each round; each round waits up to 10 ms per process, so at most 8 × 10
    // × 600 = 48 s before giving up.
    for (int round = 0; round < 600 && exited < 7; ++round) {
        exited = 0;
        for (QProcess *p : hosts) {
            p->waitForFinished(10);
            if (p->state() == QProcess::NotRunning) ++exited;
        }
    }
    ASSERT_EQ(exited, 7);
    // The survivor must also come up and write the ready file.
    ASSERT_TRUE(HostFixture::waitForFile(ready, 60000));
    int running = 0;
    for (QProcess *p : hosts) {
        if (p->state() == QProcess::Running) {
            ++running;
        } else {
            // Every host that gave way must have ended with code 0.
            EXPECT_EQ(p->exitCode(), 0);
        }
    }
    EXPECT_EQ(running, 1);
}

// A host killed with SIGKILL cleans nothing up; the next start must still run, and a third start
// must then give way to it.
TEST_F(SingleInstanceE2E, StartAfterKilledInstanceRuns) {
    QProcess *first = startAndWaitUntilUp();
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    ASSERT_TRUE(HostFixture::waitForExit(first, 10000));

    QProcess *next = startAndWaitUntilUp();
    EXPECT_EQ(next->state(), QProcess::Running);
    // And the new one guards its place again.
    QProcess *third = host.start();
    ASSERT_TRUE(HostFixture::waitForExit(third, 30000));
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_EQ(next->state(), QProcess::Running);
}

}  // namespace
