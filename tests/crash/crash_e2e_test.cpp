// The real host, crashed from outside with SIGSEGV: its dump reaches the local
// object store under the name the crash handler gives it.
#include <signal.h>

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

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

TEST_P(HostCrash, DumpReachesTheStore) {
    const CrashCase &c = GetParam();
    LocalStore store;
    ASSERT_TRUE(store.start(c.storeArgs)) << store.error();
    HostFixture host;
    host.environment().insert("NUMBRA_OSS_ENDPOINT", store.endpoint());
    host.environment().insert("NUMBRA_OSS_BUCKET", kBucket);
    if (!c.config.isEmpty()) host.writeConfig(c.config);
    const QString ready = host.scratch() + "/ready";
    ASSERT_TRUE(host.installFrontEnd(frontEnd(c.script, ready, false), c.appName));

    QProcess *p = host.start();
    ASSERT_TRUE(HostFixture::waitForFile(ready, 60000)) << HostFixture::errorOutput(p).toStdString();
    ASSERT_EQ(kill(static_cast<pid_t>(p->processId()), SIGSEGV), 0);
    // The host waits for the upload (bounded) before it dies.
    ASSERT_TRUE(HostFixture::waitForExit(p, 90000));
    EXPECT_EQ(p->exitStatus(), QProcess::CrashExit);
    const QString err = HostFixture::errorOutput(p);

    const QString dumps = host.appData(c.appName) + "/crashs";
    const QStringList found = numbra::test::dumpFiles(dumps);
    ASSERT_EQ(found.size(), 1) << err.toStdString();
    const QString dumpId = found[0].chopped(4);
    EXPECT_TRUE(err.contains("Succeed to write minidump, dump path: " + dumps + "/" + dumpId + "\n"))
        << err.toStdString();

    if (!c.uploaded) {
        EXPECT_TRUE(err.contains(QString::fromUtf8("crash dump 上传失败\n"))) << err.toStdString();
        EXPECT_TRUE(HostFixture::standardOutput(p).contains("PutObject fail,code:"));
        EXPECT_TRUE(store.objects().isEmpty());
        return;
    }
    EXPECT_TRUE(err.contains(QString::fromUtf8("crash dump 上传成功\n"))) << err.toStdString();
    const QString name = QString::fromLatin1(c.userId).isEmpty() ? dumpId : QString::fromLatin1(c.userId);
    numbra::test::expectReceivedDump(store, kBucket, c.prefix + name + ".dmp", dumps + "/" + found[0],
                                     host.scratch());
    EXPECT_EQ(store.objects().size(), 1);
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

TEST(HostCrashStartup, LeftoverDumpsAreDeletedAndOtherFilesKept) {
    HostFixture host;
    const QString dumps = host.appData() + "/crashs";
    ASSERT_TRUE(QDir().mkpath(dumps));
    const QStringList leftovers{"0a1b2c3d-1111-2222-33333333-444444444444.dmp",
                                "5e6f7a8b-5555-6666-77777777-888888888888.dmp", "old.dmp"};
    for (const QString &name : leftovers + QStringList{"notes.txt"}) {
        QFile file(dumps + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("MDMP");
    }
    const QString ready = host.scratch() + "/ready";
    ASSERT_TRUE(host.installFrontEnd(frontEnd({}, ready, true)));

    QProcess *p = host.start();
    ASSERT_TRUE(HostFixture::waitForExit(p, 60000));
    EXPECT_EQ(p->exitCode(), 0) << HostFixture::errorOutput(p).toStdString();
    ASSERT_TRUE(QFile::exists(ready));
    EXPECT_EQ(QDir(dumps).entryList(QDir::Files), QStringList{"notes.txt"});
}

}  // namespace
