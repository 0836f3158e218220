// A real crash of a small program that sets the crash handler up as the host
// does, and the helper program that uploads dumps: at crash time, and the
// queue of pending dumps at a later start.
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <utime.h>

#include "dumpcheck.h"
#include "localstore.h"
#include "tempdir.h"

namespace {

using numbra::test::LocalStore;

const char kBucket[] = "crash-bucket";
// Key pair the local store accepts, shared through the test header.
const char *const kKeyId = numbra::test::kStoreKeyId;
const char *const kKeySecret = numbra::test::kStoreKeySecret;

class CrashUpload : public ::testing::Test {
protected:
    // Each test gets a freshly started local store; a failed start stops the test with the store's
    // own error text.
    void SetUp() override { ASSERT_TRUE(store.start()) << store.error(); }

    // Starts from the current environment and points the upload at the local store; withKeys false
    // only skips adding the two key variables.
    QProcessEnvironment environment(bool withKeys = true) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NUMBRA_OSS_ENDPOINT", store.endpoint());
        env.insert("NUMBRA_OSS_BUCKET", kBucket);
        if (withKeys) {
            env.insert("NUMBRA_OSS_KEY_ID", kKeyId);
            env.insert("NUMBRA_OSS_KEY_SECRET", kKeySecret);
        }
        return env;
    }
    QString path(const char *name) { return QString::fromStdString(dir.file(name)); }

    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };
    // Waits at most 90 seconds; a timeout or crash is recorded as a failure, but the exit code and
    // output are still returned so the caller's checks can report more.
    Run runHelper(const QStringList &args, const QProcessEnvironment &env) {
        QProcess helper;
        helper.setProcessEnvironment(env);
        helper.start(QStringLiteral(UPLOADER_PATH), args);
        EXPECT_TRUE(helper.waitForFinished(90000));
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
        return {helper.exitCode(), QString::fromUtf8(helper.readAllStandardOutput()),
                QString::fromUtf8(helper.readAllStandardError())};
    }

    numbra::test::TempDir dir;
    LocalStore store;
};

struct ProgramCase {
    const char *name;
    const char *userId;
};

class CrashOfAProgram : public CrashUpload, public ::testing::WithParamInterface<ProgramCase> {};

// The crashed program ends while its upload is still held by the store; the
// helper finishes alone, reports to the log and deletes the stored dump.
TEST_P(CrashOfAProgram, DumpIsWrittenUploadedAfterwardsAndThenDeleted) {
    const QString userId = GetParam().userId;
    const QString dumps = path("dumps");
    const QString log = path("log.txt");
    // Holds the first upload request, so the crashed program ends while the helper is still
    // sending.
    store.script(R"([{"hold": true}])");
    QProcess program;
    QProcessEnvironment env = environment();
    // crashingprogram passes these two variables to setUploadKeys.
    env.insert("NUMBRA_OSS_KEY_ID", kKeyId);
    env.insert("NUMBRA_OSS_KEY_SECRET", kKeySecret);
    program.setProcessEnvironment(env);
    QStringList args{dumps, log};
    if (!userId.isEmpty()) args << userId;
    program.start(QStringLiteral(CRASHING_PROGRAM_PATH), args);
    ASSERT_TRUE(program.waitForFinished(30000));
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    ASSERT_TRUE(out.contains("crashing")) << err.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit) << err.toStdString();

    const QStringList found = numbra::test::dumpFiles(dumps);
    ASSERT_EQ(found.size(), 1) << err.toStdString();
    // chopped(4) drops ".dmp", e.g. "abcd.dmp" gives the id "abcd" that the handler's log line and
    // the default object name use.
    const QString dumpId = found[0].chopped(4);
    EXPECT_TRUE(err.contains("Succeed to write minidump, dump path: " + dumps + "/" + dumpId + "\n"))
        << err.toStdString();
    // The key is the crash folder plus the user id when one is given, else the dump id: "u-77"
    // gives "crash_Numbra/u-77.dmp". The ".object" side file holds this name and a newline.
    const QString key = "crash_Numbra/" + (userId.isEmpty() ? dumpId : userId) + ".dmp";
    EXPECT_EQ(QString::fromUtf8(numbra::test::fileBytes(dumps + "/" + found[0] + ".object")), key + "\n");

    // The dump bytes are taken while the upload is held, since the helper deletes the file once
    // the store confirms it.
    const QByteArray bytes = numbra::test::copyHeldDump(store, dumps, log);
    ASSERT_TRUE(numbra::test::waitForText(log, numbra::test::uploadedLine()));
    numbra::test::expectReceivedDump(store, kBucket, key, bytes, path(""));
    EXPECT_EQ(store.objects().size(), 1);
    EXPECT_TRUE(QDir(dumps).entryList(QDir::Files).isEmpty()) << "the stored dump and its name file must be gone";
}

// Each case's name becomes the test's suffix, e.g.
// Cases/CrashOfAProgram.DumpIsWrittenUploadedAfterwardsAndThenDeleted/WithUserId.
INSTANTIATE_TEST_SUITE_P(Cases, CrashOfAProgram,
                         ::testing::Values(ProgramCase{"WithUserId", "u-77"}, ProgramCase{"WithoutUserId", ""}),
                         [](const auto &info) { return std::string(info.param.name); });

// The helper's command line at crash time: dump file, crash folder, user id.
TEST_F(CrashUpload, HelperNamesTheObjectAndReportsByExitStatus) {
    const QString dump = path("0b3c-42.dmp");
    struct Case {
        QStringList args;
        bool withKeys;
        int exitCode;
        const char *key;  // stored object, or null
    };
    // Exit codes as these cases show them: 0 stored, 1 the put failed (here the file is absent), 2
    // a malformed command line, 3 no key. An empty user id falls back to the dump's base name,
    // e.g. "0b3c-42".
    const Case cases[] = {
        {{dump, "crash_Numbra/", "u-5"}, true, 0, "crash_Numbra/u-5.dmp"},
        {{dump, "crash_NumbraTest/", ""}, true, 0, "crash_NumbraTest/0b3c-42.dmp"},
        {{dump, "crash_Numbra/", "u-6"}, false, 3, nullptr},  // no key: nothing is sent
        {{path("absent.dmp"), "crash_Numbra/", "u-7"}, true, 1, nullptr},
        {{dump, "crash_Numbra/"}, true, 2, nullptr},
        {{"--log"}, true, 2, nullptr},
    };
    int objects = 0;
    for (const Case &c : cases) {
        // Rewritten before every case, since a stored dump is deleted.
        ASSERT_TRUE(numbra::test::writeFile(dump.toStdString(), "MDMP and more"));
        const std::string context = c.args.join(' ').toStdString();
        const Run run = runHelper(c.args, environment(c.withKeys));
        EXPECT_EQ(run.exitCode, c.exitCode) << context << "\n" << run.err.toStdString();
        if (c.exitCode == 1) {
            EXPECT_TRUE(run.out.startsWith("PutObject fail,code:")) << context;
            EXPECT_TRUE(run.err.contains(numbra::test::failedLine())) << context;
        }
        // Only a stored dump is deleted.
        EXPECT_EQ(QFile::exists(dump), c.key == nullptr) << context;
        if (c.key) {
            ++objects;
            EXPECT_TRUE(run.err.contains(numbra::test::uploadedLine())) << context;
            EXPECT_EQ(store.object(kBucket, c.key).body, "MDMP and more") << context;
            // The signed URL's line keeps the object but not what signs it.
            const QRegularExpression urlLine("url =  \"[^\"]*\"");
            // captured(0) is empty when no line matches, so the checks below then fail.
            const QString line = urlLine.match(run.err).captured(0);
            EXPECT_TRUE(line.contains("Signature=<redacted>") && line.contains("OSSAccessKeyId=<redacted>"))
                << context << ": " << run.err.toStdString();
            // section('/', -1) keeps what follows the last slash, e.g. "u-5.dmp".
            EXPECT_TRUE(line.contains(QString(c.key).section('/', -1))) << line.toStdString();
        }
    }
    // Only cases with a key add an object, two here.
    EXPECT_EQ(store.objects().size(), objects);
}

// A dump is deleted only on a success answer whose CRC-64 matched; every
// other answer keeps it, and the log says the upload failed.
TEST_F(CrashUpload, DumpStaysUnlessTheStoreConfirmsIt) {
    struct Case {
        const char *name;
        QByteArray script;
        bool stored;
    };
    // Retryable answers are scripted four times so every attempt fails, while a single 503
    // followed by success is stored, so a 503 is retried. One 403 or one bare 200 suffices to keep
    // the dump, so neither is retried.
    const Case cases[] = {
        {"wrong checksum", R"([{"crc": "wrong"}, {"crc": "wrong"}, {"crc": "wrong"}, {"crc": "wrong"}])", false},
        {"success without checksum", R"([{"status": 200, "body": ""}])", false},
        {"refused", R"([{"status": 403, "code": "AccessDenied"}])", false},
        {"unavailable", R"([{"status": 503}, {"status": 503}, {"status": 503}, {"status": 503}])", false},
        {"dropped", R"([{"drop": true}, {"drop": true}, {"drop": true}, {"drop": true}])", false},
        {"one failure, then stored", R"([{"status": 503}])", true},
    };
    const QString dump = path("d.dmp");
    const QString log = path("log.txt");
    for (const Case &c : cases) {
        store.control("POST", "reset");
        store.script(c.script);
        ASSERT_TRUE(numbra::test::writeFile(dump.toStdString(), "MDMP bytes"));
        // Emptied per case so countInFile sees only this run's outcome line.
        ASSERT_TRUE(numbra::test::writeFile(log.toStdString(), ""));
        const Run run = runHelper({"--log", log, dump, "crash_Numbra/", "u-1"}, environment());
        EXPECT_EQ(run.exitCode, c.stored ? 0 : 1) << c.name << "\n" << run.err.toStdString();
        EXPECT_EQ(QFile::exists(dump), !c.stored) << c.name;
        // The outcome line reaches both the log and standard error.
        const QString line = c.stored ? numbra::test::uploadedLine() : numbra::test::failedLine();
        EXPECT_EQ(numbra::test::countInFile(log, line), 1) << c.name;
        EXPECT_TRUE(run.err.contains(line)) << c.name;
    }
}

// Ages a file by `hours`.
void age(const QString &file, int hours) {
    // Seconds back from now, e.g. 2 hours is now minus 7200; the same time is set for access and
    // modification.
    const time_t when = time(nullptr) - static_cast<time_t>(hours) * 3600;
    utimbuf times{when, when};
    ASSERT_EQ(utime(QFile::encodeName(file).constData(), &times), 0);
}

TEST_F(CrashUpload, PendingDumpsAreSentOldestFirstUnderTheirRecordedNames) {
    const QString dumps = path("crashs");
    ASSERT_TRUE(QDir().mkpath(dumps));
    const QStringList names{"a.dmp", "b.dmp", "c.dmp", "old.dmp"};
    // Ages in hours by name: b (3) is the oldest of a, b and c, then a (2), then c (1). old.dmp,
    // 31 days old, is never requested yet does not remain, so the pass drops dumps that old
    // without sending them.
    const int hours[] = {2, 3, 1, 31 * 24};
    for (int i = 0; i < names.size(); ++i) {
        ASSERT_TRUE(numbra::test::writeFile((dumps + "/" + names[i]).toStdString(), "MDMP " + std::to_string(i)));
        age(dumps + "/" + names[i], hours[i]);
    }
    // a's side file makes it go up under its recorded name, not under the crash folder given on
    // the command line.
    ASSERT_TRUE(numbra::test::writeFile((dumps + "/a.dmp.object").toStdString(), "crash_Numbra/u-1.dmp\n"));
    // A file that is not a dump must stay untouched.
    ASSERT_TRUE(numbra::test::writeFile((dumps + "/notes.txt").toStdString(), "kept"));
    // b (the oldest of the three) is refused once; the pass goes on with a and c.
    store.script(R"([{"status": 403, "code": "AccessDenied"}])");

    const QString log = path("log.txt");
    const Run run = runHelper({"--log", log, "--pending", dumps, "crash_NumbraTest/"}, environment());
    // One refusal makes the whole pass exit 1 though two dumps were stored.
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();

    QStringList sent;
    for (const QJsonValue &request : store.requests()) {
        // Paths are percent-decoded so the slash inside each key compares as written.
        sent << QUrl::fromPercentEncoding(request.toObject()["path"].toString().toUtf8());
    }
    const QString prefix = QStringLiteral("/") + kBucket + "/";
    EXPECT_EQ(sent, (QStringList{prefix + "crash_NumbraTest/b.dmp", prefix + "crash_Numbra/u-1.dmp",
                                 prefix + "crash_NumbraTest/c.dmp"}));
    EXPECT_EQ(store.object(kBucket, "crash_Numbra/u-1.dmp").body, "MDMP 0");
    EXPECT_EQ(store.object(kBucket, "crash_NumbraTest/c.dmp").body, "MDMP 2");
    // b stays for a later start; a's side file and old.dmp are gone.
    EXPECT_EQ(QDir(dumps).entryList(QDir::Files), (QStringList{"b.dmp", "notes.txt"}));
    EXPECT_EQ(numbra::test::countInFile(log, numbra::test::uploadedLine()), 2);
    EXPECT_EQ(numbra::test::countInFile(log, numbra::test::failedLine()), 1);
}

// No endpoint or no key configured: nothing is sent, and one line says so.
TEST_F(CrashUpload, WithoutAnEndpointOrAKeyNothingIsSent) {
    const QString dumps = path("crashs");
    ASSERT_TRUE(QDir().mkpath(dumps));
    for (const char *name : {"a.dmp", "b.dmp"}) {
        ASSERT_TRUE(numbra::test::writeFile((dumps + "/" + name).toStdString(), "MDMP"));
    }
    QProcessEnvironment noEndpoint = environment();
    // An empty endpoint counts as not configured, like missing keys.
    noEndpoint.insert("NUMBRA_OSS_ENDPOINT", "");
    QProcessEnvironment noKey = environment(false);
    QProcessEnvironment neither = environment(false);
    neither.insert("NUMBRA_OSS_ENDPOINT", "");
    const QString log = path("log.txt");
    const QList<QStringList> commands{{"--log", log, dumps + "/a.dmp", "crash_Numbra/", "u-1"},
                                      {"--log", log, "--pending", dumps, "crash_Numbra/"}};
    // Three environments times two command lines: six runs, each with an emptied log.
    for (const QProcessEnvironment &env : {noEndpoint, noKey, neither})
    for (const QStringList &args : commands) {
        ASSERT_TRUE(numbra::test::writeFile(log.toStdString(), ""));
        const Run run = runHelper(args, env);
        const std::string context = args.join(' ').toStdString() + " endpoint=" +
                                    env.value("NUMBRA_OSS_ENDPOINT").toStdString() +
                                    " key=" + env.value("NUMBRA_OSS_KEY_ID").toStdString();
        EXPECT_EQ(run.exitCode, 3) << context;
        const QString logText = QString::fromUtf8(numbra::test::fileBytes(log));
        // Exactly one line is logged, and the same text reaches standard error.
        EXPECT_EQ(logText.count('\n'), 1) << context << ": " << logText.toStdString();
        EXPECT_TRUE(logText.startsWith("crash dump upload off: no object-store endpoint or key is configured"))
            << logText.toStdString();
        EXPECT_TRUE(run.err.contains(logText)) << context;
        EXPECT_TRUE(run.out.isEmpty()) << context;
    }
    // Neither dump was deleted and no request reached the store.
    EXPECT_EQ(numbra::test::dumpFiles(dumps).size(), 2);
    EXPECT_TRUE(store.requests().isEmpty());
}

}  // namespace
