// A real crash of a small program that sets the crash handler up as the host
// does, and the helper program that uploads its dump.
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "dumpcheck.h"
#include "localstore.h"
#include "tempdir.h"

namespace {

using numbra::test::LocalStore;

const char kBucket[] = "crash-bucket";

class CrashUpload : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store.start()) << store.error(); }

    QProcessEnvironment environment() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NUMBRA_OSS_ENDPOINT", store.endpoint());
        env.insert("NUMBRA_OSS_BUCKET", kBucket);
        return env;
    }
    QString path(const char *name) { return QString::fromStdString(dir.file(name)); }

    numbra::test::TempDir dir;
    LocalStore store;
};

struct ProgramCase {
    const char *name;
    const char *userId;
};

class CrashOfAProgram : public CrashUpload, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(CrashOfAProgram, DumpIsWrittenAndUploaded) {
    const QString userId = GetParam().userId;
    const QString dumps = path("dumps");
    QProcess program;
    QProcessEnvironment env = environment();
    env.insert("NUMBRA_OSS_KEY_ID", "KQWWa1Vi7Aj7Rt4G");
    env.insert("NUMBRA_OSS_KEY_SECRET", "Rk7vQ2mXw9Lc4Tz8Hn1Bp6Ys3Fd5Ga");
    program.setProcessEnvironment(env);
    QStringList args{dumps};
    if (!userId.isEmpty()) args << userId;
    program.start(QStringLiteral(CRASHING_PROGRAM_PATH), args);
    ASSERT_TRUE(program.waitForFinished(90000));
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    ASSERT_TRUE(out.contains("crashing")) << err.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit) << err.toStdString();

    const QStringList found = numbra::test::dumpFiles(dumps);
    ASSERT_EQ(found.size(), 1) << err.toStdString();
    const QString dumpId = found[0].chopped(4);
    EXPECT_TRUE(err.contains("Succeed to write minidump, dump path: " + dumps + "/" + dumpId + "\n"))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromUtf8("crash dump 上传成功\n"))) << err.toStdString();

    const QString key = "crash_Numbra/" + (userId.isEmpty() ? dumpId : userId) + ".dmp";
    numbra::test::expectReceivedDump(store, kBucket, key, dumps + "/" + found[0], path(""));
    EXPECT_EQ(store.objects().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashOfAProgram,
                         ::testing::Values(ProgramCase{"WithUserId", "u-77"}, ProgramCase{"WithoutUserId", ""}),
                         [](const auto &info) { return std::string(info.param.name); });

// The helper's command line: dump file, crash folder, user id.
TEST_F(CrashUpload, HelperNamesTheObjectAndReportsByExitStatus) {
    const QString dump = path("0b3c-42.dmp");
    ASSERT_TRUE(numbra::test::writeFile(dump.toStdString(), "MDMP and more"));
    struct Case {
        QStringList args;
        bool withKeys;
        int exitCode;
        const char *key;  // stored object, or null
    };
    const Case cases[] = {
        {{dump, "crash_Numbra/", "u-5"}, true, 0, "crash_Numbra/u-5.dmp"},
        {{dump, "crash_NumbraTest/", ""}, true, 0, "crash_NumbraTest/0b3c-42.dmp"},
        {{dump, "crash_Numbra/", "u-6"}, false, 1, nullptr},
        {{path("absent.dmp"), "crash_Numbra/", "u-7"}, true, 1, nullptr},
        {{dump, "crash_Numbra/"}, true, 2, nullptr},
    };
    int objects = 0;
    for (const Case &c : cases) {
        QProcessEnvironment env = environment();
        if (c.withKeys) {
            env.insert("NUMBRA_OSS_KEY_ID", "KQWWa1Vi7Aj7Rt4G");
            env.insert("NUMBRA_OSS_KEY_SECRET", "Rk7vQ2mXw9Lc4Tz8Hn1Bp6Ys3Fd5Ga");
        }
        QProcess helper;
        helper.setProcessEnvironment(env);
        helper.start(QStringLiteral(UPLOADER_PATH), c.args);
        ASSERT_TRUE(helper.waitForFinished(60000));
        const std::string context = c.args.join(' ').toStdString();
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit) << context;
        EXPECT_EQ(helper.exitCode(), c.exitCode) << context << "\n" << helper.readAllStandardError().toStdString();
        if (c.exitCode == 1) {
            EXPECT_TRUE(helper.readAllStandardOutput().startsWith("PutObject fail,code:")) << context;
        }
        if (c.key) {
            ++objects;
            EXPECT_EQ(store.object(kBucket, c.key).body, "MDMP and more") << context;
        }
    }
    EXPECT_EQ(store.objects().size(), objects);
}

}  // namespace
