// The real host, crashed from outside with SIGSEGV: the crashed process ends
// at once, its dump reaches the local object store under the name the crash
// handler gives it and is deleted only once stored; a dump that could not be
// sent waits for a later start; a received dump reads as source lines.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <QThread>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <iostream>

#include "dumpcheck.h"
#include "hostfixture.h"
#include "localstore.h"

namespace {

using numbra::test::HostFixture;
using numbra::test::LocalStore;

const char kBucket[] = "crash-bucket";

// A front end that runs the given script once the host is up, then writes
// "ready" to readyPath and, when quit is set, ends the event loop.
QByteArray frontEnd(const QByteArray &script, const QString &readyPath, bool quit) {
    QByteArray qml = HostFixture::windowFrontEnd(R"(
    Timer {
        interval: 0; running: true
        onTriggered: { SCRIPT; ldutil.writeString("ready", "READY"); if (QUIT) Qt.quit(); }
    }
)");
    qml.replace("SCRIPT", script.isEmpty() ? QByteArray("{}") : script);
    qml.replace("READY", readyPath.toUtf8());
    qml.replace("QUIT", quit ? "true" : "false");
    return qml;
}

// The scheduler state of a thread ('R' running, 'S' sleeping, ...).
char threadState(pid_t pid, pid_t tid) {
    QFile stat(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid));
    if (!stat.open(QIODevice::ReadOnly)) return '?';
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() ? text[close + 2] : '?';
}

// SIGSEGV to the host's main thread, idle in its event loop: the signal waits
// until the thread has slept through several samples in a row, so that it
// does not land in the middle of a frame being drawn by the software renderer
// (whose code carries no unwind tables the stack walker could follow).
void crashMainThread(QProcess *p) {
    const pid_t pid = static_cast<pid_t>(p->processId());
    int asleep = 0;
    for (int i = 0; i < 400 && asleep < 10; ++i) {
        asleep = threadState(pid, pid) == 'S' ? asleep + 1 : 0;
        QThread::msleep(25);
    }
    ASSERT_EQ(syscall(SYS_tgkill, pid, pid, SIGSEGV), 0);
}

// An endpoint where nothing listens.
QString unreachableEndpoint() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

void pointAt(HostFixture &host, const QString &endpoint) {
    host.environment().insert("NUMBRA_OSS_ENDPOINT", endpoint);
    host.environment().insert("NUMBRA_OSS_BUCKET", kBucket);
    host.environment().insert("NUMBRA_OSS_KEY_ID", numbra::test::kStoreKeyId);
    host.environment().insert("NUMBRA_OSS_KEY_SECRET", numbra::test::kStoreKeySecret);
}

// Starts the host with a front end that runs script, waits until it is up
// and crashes it; returns the ended process.
QProcess *startAndCrash(HostFixture &host, const QByteArray &script, const QString &appName = "Numbra") {
    const QString ready = host.scratch() + "/ready";
    QFile::remove(ready);
    EXPECT_TRUE(host.installFrontEnd(frontEnd(script, ready, false), appName));
    QProcess *p = host.start();
    EXPECT_TRUE(HostFixture::waitForFile(ready, 60000)) << HostFixture::errorOutput(p).toStdString();
    crashMainThread(p);
    // The crashed process writes its dump, starts the helper and ends: it
    // never waits for the store.
    EXPECT_TRUE(HostFixture::waitForExit(p, 5000)) << "the crashed host is still running";
    EXPECT_EQ(p->exitStatus(), QProcess::CrashExit);
    return p;
}

// Starts the host with a front end that quits at once; returns once it ended.
void startAndQuit(HostFixture &host) {
    const QString ready = host.scratch() + "/ready";
    QFile::remove(ready);
    ASSERT_TRUE(host.installFrontEnd(frontEnd({}, ready, true)));
    QProcess *p = host.start();
    ASSERT_TRUE(HostFixture::waitForExit(p, 60000));
    EXPECT_EQ(p->exitCode(), 0) << HostFixture::errorOutput(p).toStdString();
    ASSERT_TRUE(QFile::exists(ready));
}

struct CrashCase {
    const char *name;
    QByteArray config;         // urls.txt, none when empty
    const char *appName;
    QByteArray script;         // run by the front end before the crash
    std::vector<std::string> storeArgs;
    const char *prefix;        // object name prefix
    const char *userId;        // empty: the object is named after the dump id
    bool uploaded;
};

class HostCrash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(HostCrash, DumpReachesTheStoreAfterTheHostEnded) {
    const CrashCase &c = GetParam();
    LocalStore store;
    ASSERT_TRUE(store.start(c.storeArgs)) << store.error();
    // The upload is held until the test has seen the dump.
    if (c.uploaded) store.script(R"([{"hold": true}])");
    HostFixture host;
    pointAt(host, store.endpoint());
    if (!c.config.isEmpty()) host.writeConfig(c.config);
    QProcess *p = startAndCrash(host, c.script, c.appName);
    const QString err = HostFixture::errorOutput(p);

    const QString dumps = host.appData(c.appName) + "/crashs";
    const QString log = host.appData(c.appName) + "/log.txt";
    const QStringList found = numbra::test::dumpFiles(dumps);
    ASSERT_EQ(found.size(), 1) << err.toStdString();
    const QString dumpId = found[0].chopped(4);
    EXPECT_TRUE(err.contains("Succeed to write minidump, dump path: " + dumps + "/" + dumpId + "\n"))
        << err.toStdString();

    if (!c.uploaded) {
        ASSERT_TRUE(numbra::test::waitForText(log, numbra::test::failedLine()));
        EXPECT_TRUE(HostFixture::standardOutput(p).contains("PutObject fail,code:"));
        EXPECT_TRUE(store.objects().isEmpty());
        EXPECT_EQ(numbra::test::dumpFiles(dumps), found) << "a dump that was not stored stays queued";
        return;
    }
    const QByteArray bytes = numbra::test::copyHeldDump(store, dumps, log);
    ASSERT_TRUE(numbra::test::waitForText(log, numbra::test::uploadedLine()));
    // The helper reports to the host's standard error too.
    EXPECT_TRUE(HostFixture::errorOutput(p).contains(numbra::test::uploadedLine()));
    const QString name = QString::fromLatin1(c.userId).isEmpty() ? dumpId : QString::fromLatin1(c.userId);
    numbra::test::expectReceivedDump(store, kBucket, c.prefix + name + ".dmp", bytes, host.scratch());
    EXPECT_EQ(store.objects().size(), 1);
    EXPECT_TRUE(QDir(dumps).entryList(QDir::Files).isEmpty()) << "a stored dump is deleted with its name file";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostCrash,
    ::testing::Values(
        CrashCase{"UserIdFromFrontEnd", {}, "Numbra", R"(ldutil.setBreakpadUserId("u-1234"))", {}, "crash_Numbra/",
                  "u-1234", true},
        CrashCase{"WithoutUserId", {}, "Numbra", {}, {}, "crash_Numbra/", "", true},
        CrashCase{"UserIdClearedAgain", {}, "Numbra",
                  R"(ldutil.setBreakpadUserId("u-1"); ldutil.setBreakpadUserId(""))", {}, "crash_Numbra/", "", true},
        // Keys set by the front end are the ones the crash upload signs with.
        CrashCase{"DebugHostWithKeysFromFrontEnd", "{\"isDebug\":true}", "NumbraTest",
                  R"(ldutil.setOssKey("test-key-id", "test-key-secret"); ldutil.setBreakpadUserId("u-9"))",
                  {"--key", "test-key-id:test-key-secret"}, "crash_NumbraTest/", "u-9", true},
        CrashCase{"RefusedUpload", {}, "Numbra", R"(ldutil.setOssKey("wrong-id", "wrong-secret"))", {},
                  "crash_Numbra/", "", false}),
    [](const auto &info) { return std::string(info.param.name); });

// A crash while the store cannot be reached: the dump waits through a start
// at which the store refuses it, and the first start at which the store takes
// it sends it under the name it got at the crash (the user id of that run).
TEST(HostCrashQueue, DumpWaitsUntilAStartCanUploadIt) {
    LocalStore store;
    ASSERT_TRUE(store.start()) << store.error();
    HostFixture host;
    const QString dumps = host.appData() + "/crashs";
    const QString log = host.appData() + "/log.txt";

    pointAt(host, unreachableEndpoint());
    startAndCrash(host, R"(ldutil.setBreakpadUserId("u-42"))");
    ASSERT_TRUE(numbra::test::waitForText(log, numbra::test::failedLine()));
    const QStringList found = numbra::test::dumpFiles(dumps);
    ASSERT_EQ(found.size(), 1);
    const QByteArray bytes = numbra::test::fileBytes(dumps + "/" + found[0]);

    pointAt(host, store.endpoint());
    store.script(R"([{"status": 403, "code": "AccessDenied", "message": "Refused for now."}])");
    startAndQuit(host);
    ASSERT_TRUE(numbra::test::waitForText(log, numbra::test::failedLine()));
    EXPECT_EQ(numbra::test::dumpFiles(dumps), found) << "a refused dump stays queued";
    EXPECT_EQ(store.requests().size(), 1);

    startAndQuit(host);
    ASSERT_TRUE(numbra::test::waitForText(log, numbra::test::uploadedLine()));
    numbra::test::expectReceivedDump(store, kBucket, "crash_Numbra/u-42.dmp", bytes, host.scratch());
    EXPECT_TRUE(QDir(dumps).entryList(QDir::Files).isEmpty()) << "the stored dump is deleted with its name file";
}

// Twelve dumps queued and one of 31 days: a start keeps the ten newest (sent
// oldest first) and deletes the rest; other files in the folder stay.
TEST(HostCrashQueue, OnlyTheTenNewestWithinThirtyDaysStayQueued) {
    LocalStore store;
    // The store knows none of the host's keys: every upload is refused.
    ASSERT_TRUE(store.start({"--key", "other-id:other-secret"})) << store.error();
    HostFixture host;
    pointAt(host, store.endpoint());
    const QString dumps = host.appData() + "/crashs";
    ASSERT_TRUE(QDir().mkpath(dumps));
    QStringList newest;
    for (int i = 0; i < 13; ++i) {
        const QString name = i < 12 ? QStringLiteral("d%1.dmp").arg(i, 2, 10, QChar('0')) : QStringLiteral("old.dmp");
        const QString file = dumps + "/" + name;
        ASSERT_TRUE(numbra::test::writeFile(file.toStdString(), "MDMP"));
        const time_t when = time(nullptr) - (i < 12 ? (i + 1) * 3600 : 31 * 24 * 3600);
        utimbuf times{when, when};
        ASSERT_EQ(utime(QFile::encodeName(file).constData(), &times), 0);
        if (i < 10) newest << name;
    }
    ASSERT_TRUE(numbra::test::writeFile((dumps + "/notes.txt").toStdString(), "kept"));

    startAndQuit(host);
    const QString log = host.appData() + "/log.txt";
    ASSERT_TRUE(numbra::test::waitForText(log, numbra::test::failedLine(), 90000, 10));

    EXPECT_EQ(numbra::test::dumpFiles(dumps), newest);
    EXPECT_TRUE(QFile::exists(dumps + "/notes.txt"));
    QStringList sent;
    for (const QJsonValue &request : store.requests()) {
        sent << QFileInfo(QUrl::fromPercentEncoding(request.toObject()["path"].toString().toUtf8())).fileName();
    }
    QStringList oldestFirst = newest;
    std::reverse(oldestFirst.begin(), oldestFirst.end());
    EXPECT_EQ(sent, oldestFirst);
}

// The build id of an ELF file as its module id: the first 16 bytes of the id
// read as a GUID (three little-endian fields, then bytes), and age 0.
QString moduleIdFromBuildId(const QString &binary) {
    QProcess readelf;
    readelf.start("readelf", {"-n", binary});
    readelf.waitForFinished(30000);
    const QString notes = QString::fromUtf8(readelf.readAllStandardOutput());
    const QRegularExpressionMatch m = QRegularExpression("Build ID: ([0-9a-f]+)").match(notes);
    if (!m.hasMatch()) return {};
    const QByteArray id = QByteArray::fromHex(m.captured(1).toLatin1()).left(16);
    if (id.size() < 16) return {};
    QByteArray guid;
    for (int i : {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15}) guid.append(id[i]);
    return QString::fromLatin1(guid.toHex().toUpper()) + "0";
}

struct Report {
    QString out;
    QString err;
    int exitCode = -1;
};

Report crashReport(const QString &dump, const QString &buildDir) {
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NUMBRA_BUILD_DIR", buildDir);
    env.insert("NUMBRA_DEPS_DIR", QStringLiteral(NUMBRA_DEPS_DIR));
    script.setProcessEnvironment(env);
    script.start(QStringLiteral(NUMBRA_SOURCE_DIR "/scripts/crash-report.sh"), {dump});
    EXPECT_TRUE(script.waitForFinished(300000));
    return {QString::fromUtf8(script.readAllStandardOutput()), QString::fromUtf8(script.readAllStandardError()),
            script.exitCode()};
}

// The crashed thread's part of a report: from its heading to the first blank line.
QString crashedThread(const QString &report) {
    const int start = report.indexOf(QRegularExpression("\nThread \\d+ \\(crashed\\)\n"));
    if (start < 0) return {};
    const int end = report.indexOf("\n\n", start + 1);
    return report.mid(start + 1, end < 0 ? -1 : end - start);
}

TEST(HostCrashReport, ReceivedDumpReadsAsSourceLines) {
    const QString binary = HostFixture::hostBinary();
    const QString buildDir = QStringLiteral(NUMBRA_BINARY_DIR);

    // The build's symbol file carries the binary's build id, and the dumper
    // reads the host's debug information without range-list complaints.
    const QString moduleId = moduleIdFromBuildId(binary);
    ASSERT_FALSE(moduleId.isEmpty());
    const QString symbolFile = buildDir + "/symbols/numbra/" + moduleId + "/numbra.sym";
    ASSERT_TRUE(QFile::exists(symbolFile)) << symbolFile.toStdString();
    EXPECT_TRUE(numbra::test::fileBytes(symbolFile).startsWith("MODULE Linux x86_64 " + moduleId.toLatin1() + " numbra\n"));
    QProcess dumper;
    dumper.start(QStringLiteral(BREAKPAD_DUMP_SYMS_PATH), {binary});
    dumper.setStandardOutputFile(QProcess::nullDevice());
    ASSERT_TRUE(dumper.waitForFinished(120000));
    EXPECT_EQ(dumper.exitCode(), 0);
    const QString warnings = QString::fromUtf8(dumper.readAllStandardError());
    EXPECT_FALSE(warnings.contains("range", Qt::CaseInsensitive)) << warnings.toStdString();

    LocalStore store;
    ASSERT_TRUE(store.start()) << store.error();
    HostFixture host;
    pointAt(host, store.endpoint());
    startAndCrash(host, {});
    ASSERT_TRUE(numbra::test::waitForText(host.appData() + "/log.txt", numbra::test::uploadedLine()));
    const QJsonArray objects = store.objects();
    ASSERT_EQ(objects.size(), 1);
    const QString received = host.scratch() + "/received.dmp";
    ASSERT_TRUE(numbra::test::writeFile(
        received.toStdString(),
        store.object(kBucket, objects[0].toObject()["key"].toString()).body.toStdString()));

    const Report report = crashReport(received, buildDir);
    std::cout << report.out.toStdString() << std::flush;
    EXPECT_EQ(report.exitCode, 0) << report.err.toStdString();
    EXPECT_TRUE(report.out.contains("Crash reason:  SIGSEGV")) << report.out.toStdString();
    EXPECT_TRUE(report.out.contains("Crash address: 0x")) << report.out.toStdString();
    const QString stack = crashedThread(report.out);
    EXPECT_TRUE(stack.contains("numbra::app::runHost(int, char**)  at " NUMBRA_SOURCE_DIR "/app/startup.cpp:"))
        << report.out.toStdString();
    EXPECT_FALSE(report.out.contains("does not match")) << report.out.toStdString();

    // Read against another build, the dump says it is not from that build.
    const QString other = host.scratch() + "/other-build";
    const QString otherId = QString(moduleId).replace(0, 8, "01234567");
    ASSERT_TRUE(QDir().mkpath(other + "/bin"));
    ASSERT_TRUE(QDir().mkpath(other + "/symbols/numbra/" + otherId));
    ASSERT_TRUE(QFile::copy(binary, other + "/bin/numbra"));
    ASSERT_TRUE(QFile::copy(symbolFile, other + "/symbols/numbra/" + otherId + "/numbra.sym"));
    const Report mismatch = crashReport(received, other);
    EXPECT_EQ(mismatch.exitCode, 0) << mismatch.err.toStdString();
    EXPECT_TRUE(mismatch.out.contains("numbra in the dump has module id " + moduleId +
                                      ", which does not match this build"))
        << mismatch.out.toStdString();
    EXPECT_FALSE(crashedThread(mismatch.out).contains("startup.cpp")) << mismatch.out.toStdString();
}

}  // namespace
