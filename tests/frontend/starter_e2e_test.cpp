// The front-end developer's tools with the real host: scripts/pack.sh on the
// starter and on other folders, and scripts/run.sh --frontend with --once and
// --watch.
#include <QCryptographicHash>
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

// Source root fixed when the test is built; the scripts and the starter pack folder are both found
// under it.
const QString kSource = QStringLiteral(NUMBRA_SOURCE_DIR);

// code stays -1 when the script timed out or crashed, so assertions on 0 or 2 fail instead of
// matching a default, and out and err then stay empty.
struct Outcome {
    int code = -1;
    QString out, err;
};

// Runs one of the project's scripts with the fixture's environment (its
// virtual display, its isolated home) plus extra.
Outcome runScript(HostFixture &host, const QString &script, const QStringList &args,
                  const QMap<QString, QString> &extra = {}) {
    QProcess p;
    QProcessEnvironment env = host.environment();
    // Extra entries are inserted after the fixture's environment, so they replace a variable of
    // the same name.
    for (auto it = extra.begin(); it != extra.end(); ++it) env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    // Relative paths used by a script resolve inside the test's private scratch folder.
    p.setWorkingDirectory(host.scratch());
    p.start(kSource + "/scripts/" + script, args);
    Outcome o;
    // After 120 seconds the script is killed and briefly waited for, so the QProcess is not
    // destroyed while running; the Outcome then keeps code -1.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        return o;
    }
    // A crash gives -1 rather than whatever exitCode reports for a crashed process.
    o.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    return o;
}

// Missing parent folders are made first; true only when every byte was written.
bool writeFile(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(content) == content.size();
}

// Polls until text(), re-read each time, contains every one of needles.
bool waitForAll(const std::function<QString()> &text, const QStringList &needles, int timeoutMs = 30000) {
    // Reads every 100 ms, so 30000 gives at most 300 reads; only sleep time is counted, so a slow
    // text() stretches the real wait.
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        const QString t = text();
        // Every needle must appear in the same read, not across different reads.
        if (std::all_of(needles.begin(), needles.end(), [&](const QString &n) { return t.contains(n); })) return true;
        QThread::msleep(100);
    }
    return false;
}

QByteArray md5Of(const QString &path) {
    QFile f(path);
    // An unreadable file gives an empty sum, so two missing files compare equal.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex();
}

// Width and height from a PNG file's header; {0, 0} when it is not a PNG.
QPair<int, int> pngSize(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {0, 0};
    // The 8-byte signature is followed by the IHDR chunk's length and type, then width at offset
    // 16 and height at 20, big-endian; 24 bytes cover both.
    const QByteArray head = f.read(24);
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n")) return {0, 0};
    // Bytes 00 00 02 80 give 640, 00 00 01 90 give 400.
    auto be32 = [&](int at) {
        return int((uchar(head[at]) << 24) | (uchar(head[at + 1]) << 16) | (uchar(head[at + 2]) << 8) |
                   uchar(head[at + 3]));
    };
    return {be32(16), be32(20)};
}

// ---- scripts/pack.sh --------------------------------------------------------

TEST(PackE2E, StarterPackRunsAndItsRootFunctionsReceiveReports) {
    HostFixture host;
    const QString pack = host.appData() + "/ui.rcc";
    // pack.sh takes the folder and the output path, and names the output path on standard output.
    const Outcome packed = runScript(host, "pack.sh", {kSource + "/frontend/starter", pack});
    ASSERT_EQ(packed.code, 0) << packed.err.toStdString();
    EXPECT_TRUE(packed.out.contains(pack));

    // The pack is already in the host's data folder as ui.rcc when the host starts.
    QProcess *p = host.start();
    // The starter lists what its root functions receive on standard error:
    // the answer of its request (nothing listens, so status 0), the failure of
    // its download and the report of its network check.
    const bool reported = waitForAll([&] { return HostFixture::errorOutput(p); },
                                     {"readString(written by the starter)", "onGetResponse(0, 0, ",
                                      "missing-on-purpose.txt download failed)", "receiveNetworkInfo(ping, "});
    EXPECT_TRUE(reported) << HostFixture::errorOutput(p).toStdString();
    // The starter keeps running after its reports; it does not quit by itself.
    EXPECT_EQ(p->state(), QProcess::Running);
}

TEST(PackE2E, EveryFileUnderTheFolderIsPackedUnderItsPath) {
    HostFixture host;
    const QString folder = host.scratch() + "/fe";
    const QString report = host.scratch() + "/report.json";
    // The front end writes what it could see of the pack as JSON and quits, so the test can wait
    // for the host to exit.
    QByteArray main = HostFixture::windowFrontEnd(R"(
    Component.onCompleted: {
        ldutil.writeString(JSON.stringify({
            helper: Helper.answer(),
            oddName: ldutil.readString(":/data/a & b <c>.txt"),
            image: ldutil.getMD5(":/images/dot.png"),
            hidden: ldutil.fileExists(":/.hidden") || ldutil.fileExists(":/data/.secret.txt"),
            backup: ldutil.fileExists(":/common/Main.qml~")
        }), "REPORT");
        Qt.quit();
    }
)");
    main.replace("REPORT", report.toUtf8());
    // The import is relative to common/Main.qml, so it resolves only if lib/helper.js was packed
    // under its own path.
    main.replace("import QtQuick 2.15\n", "import QtQuick 2.15\nimport \"../lib/helper.js\" as Helper\n");
    const QByteArray image("\x89PNG\r\n\x1a\nnot really an image", 28);
    ASSERT_TRUE(writeFile(folder + "/common/Main.qml", main));
    // The backup file and the dot-named file and folder below must be left out of the pack.
    ASSERT_TRUE(writeFile(folder + "/common/Main.qml~", "an editor's backup"));
    ASSERT_TRUE(writeFile(folder + "/lib/helper.js", "function answer() { return 42; }\n"));
    ASSERT_TRUE(writeFile(folder + "/data/a & b <c>.txt", "odd name"));
    ASSERT_TRUE(writeFile(folder + "/data/.secret.txt", "hidden"));
    ASSERT_TRUE(writeFile(folder + "/.hidden/x.txt", "hidden folder"));
    // The MD5 seen through the pack is compared with the MD5 of these same bytes, so the file must
    // pass through unchanged.
    ASSERT_TRUE(writeFile(folder + "/images/dot.png", image));

    const Outcome packed = runScript(host, "pack.sh", {folder, host.appData() + "/ui.rcc"});
    ASSERT_EQ(packed.code, 0) << packed.err.toStdString();
    QProcess *p = host.start();
    ASSERT_TRUE(HostFixture::waitForExit(p, 60000));
    const QJsonObject r = QJsonDocument::fromJson(HostFixture::readText(report).toUtf8()).object();
    // An empty report means the front end never wrote it; the host's standard error explains why.
    ASSERT_FALSE(r.isEmpty()) << HostFixture::errorOutput(p).toStdString();
    EXPECT_EQ(r["helper"].toInt(), 42);
    EXPECT_EQ(r["oddName"].toString(), "odd name");
    EXPECT_EQ(r["image"].toString(), QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Md5).toHex()));
    EXPECT_FALSE(r["hidden"].toBool());
    EXPECT_FALSE(r["backup"].toBool());
}

TEST(PackE2E, DefaultOutputIsUnderTheBuildFolder) {
    HostFixture host;
    const QString build = host.scratch() + "/build";
    const Outcome packed =
        runScript(host, "pack.sh", {kSource + "/frontend/starter"}, {{"NUMBRA_BUILD_DIR", build}});
    ASSERT_EQ(packed.code, 0) << packed.err.toStdString();
    EXPECT_GT(QFileInfo(build + "/packs/starter/ui.rcc").size(), 0);
}

// One refused input: whether the folder exists, which single file is placed in it, and the text
// standard error must contain.
struct RefusedCase {
    const char *name;
    const char *mainPath;  // a file made in the folder, or nullptr
    bool folderExists;
    const char *message;
};

class PackRefusesE2E : public ::testing::TestWithParam<RefusedCase> {};

// Every case must exit with status 2, print its message and leave no output file behind.
TEST_P(PackRefusesE2E, RefusesAFolderWithoutCommonMainQml) {
    const RefusedCase &c = GetParam();
    HostFixture host;
    const QString folder = host.scratch() + "/fe";
    if (c.folderExists) QDir().mkpath(folder);
    if (c.mainPath) {
        ASSERT_TRUE(writeFile(folder + "/" + c.mainPath, "import QtQuick 2.15\nItem {}\n"));
    }
    const QString out = host.scratch() + "/out/ui.rcc";
    const Outcome packed = runScript(host, "pack.sh", {folder, out});
    EXPECT_EQ(packed.code, 2);
    EXPECT_TRUE(packed.err.contains(c.message)) << packed.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
}

// Each case's name becomes its test name suffix, for example
// Cases/PackRefusesE2E.RefusesAFolderWithoutCommonMainQml/EmptyFolder.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackRefusesE2E,
    ::testing::Values(RefusedCase{"EmptyFolder", nullptr, true, "has no common/Main.qml"},
                      RefusedCase{"MainAtTheTop", "Main.qml", true, "has no common/Main.qml"},
                      RefusedCase{"MainInAnotherFolder", "ui/common/Main.qml", true, "has no common/Main.qml"},
                      RefusedCase{"NoFolder", nullptr, false, "is not a folder"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- scripts/run.sh --frontend ---------------------------------------------

class RunScriptE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // A build folder of the test's own (screenshot, private homes) whose
        // bin/ is the project's build.
        build = host.scratch() + "/build";
        QDir().mkpath(build);
        // build/bin is a link to the folder of the built host, so run.sh finds the real binaries
        // while its own outputs stay in this test's scratch folder.
        ASSERT_TRUE(QFile::link(QFileInfo(HostFixture::hostBinary()).absolutePath(), build + "/bin"));
    }
    QMap<QString, QString> runEnvironment() const {
        return {{"NUMBRA_SKIP_SETUP", "1"}, {"NUMBRA_SKIP_BUILD", "1"}, {"NUMBRA_BUILD_DIR", build}};
    }

    HostFixture host;
    QString build;
};

TEST_F(RunScriptE2E, OnceScreenshotsTheStarterWhateverItsTitle) {
    // A leftover pack in the developer's own data folder must neither run
    // nor be touched.
    const QString leftover = host.appData() + "/ui.rcc";
    QByteArray leftoverMain = HostFixture::windowFrontEnd(
        R"(    Component.onCompleted: ldutil.writeString("ran", "MARK")
)");
    leftoverMain.replace("MARK", (host.scratch() + "/leftover-ran").toUtf8());
    ASSERT_TRUE(host.installFrontEnd(leftoverMain));
    // The leftover pack's checksum is taken before the run and compared after it.
    const QByteArray leftoverSum = md5Of(leftover);

    const Outcome run =
        runScript(host, "run.sh", {"--frontend", kSource + "/frontend/starter", "--once"}, runEnvironment());
    EXPECT_EQ(run.code, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("screenshot of the host's window written to " + build + "/screenshot.png"))
        << run.out.toStdString();
    EXPECT_FALSE(run.err.contains("did not appear"));
    // The starter's window (640 x 400), not the screen.
    EXPECT_EQ(pngSize(build + "/screenshot.png"), qMakePair(640, 400));
    EXPECT_FALSE(QFile::exists(host.scratch() + "/leftover-ran"));
    EXPECT_EQ(md5Of(leftover), leftoverSum);
    // run.sh gives the front end a private home under build/frontend-home/<folder name>/home,
    // where the host writes its log.
    EXPECT_TRUE(QFile::exists(build + "/frontend-home/starter/home/.local/share/Ormond/Numbra/log.txt"));
}

// A front end for the watch test: announces its generation and the host's
// process id, notes closeWindow.
QByteArray generation(int n, const QString &dir) {
    // The host's pid comes from the first field of /proc/self/stat. For n = 1, PREV becomes 0;
    // since closed-0 is never written, closedBefore is false.
    QByteArray qml = HostFixture::windowFrontEnd(
        R"(
    Component.onCompleted: ldutil.writeString(JSON.stringify({
        pid: ldutil.readString("/proc/self/stat").split(" ")[0],
        closedBefore: ldutil.fileExists("DIR/closed-PREV") }), "DIR/up-GEN")
)",
        {{"closeWindow", R"(ldutil.writeString("closed", "DIR/closed-GEN");)"}});
    qml.replace("DIR", dir.toUtf8());
    qml.replace("PREV", QByteArray::number(n - 1));
    qml.replace("GEN", QByteArray::number(n));
    return qml;
}

TEST_F(RunScriptE2E, WatchReloadsEverySavedChangeInTheSameProcess) {
    const QString folder = host.scratch() + "/fe";
    const QString dir = host.scratch();
    ASSERT_TRUE(writeFile(folder + "/common/Main.qml", generation(1, dir)));

    // In a session of its own, so that the script, the host and the watcher
    // can be ended together.
    QProcess run;
    QProcessEnvironment env = host.environment();
    const auto extra = runEnvironment();
    for (auto it = extra.begin(); it != extra.end(); ++it) env.insert(it.key(), it.value());
    run.setProcessEnvironment(env);
    run.setStandardOutputFile(dir + "/run.out");
    run.setStandardErrorFile(dir + "/run.err");
    // setsid puts run.sh at the head of a new session, so its pid is the group id that reaches the
    // script, the host and the watcher together.
    run.start("setsid", {kSource + "/scripts/run.sh", "--frontend", folder, "--watch"});
    ASSERT_TRUE(run.waitForStarted(10000));
    const pid_t group = pid_t(run.processId());
    // The destructor runs on every way out of the test, failed ASSERTs included: SIGTERM to the
    // whole group, then SIGKILL if it is still there after 10 seconds.
    struct EndGroup {
        pid_t group;
        QProcess &run;
        ~EndGroup() {
            ::kill(-group, SIGTERM);
            if (!run.waitForFinished(10000)) ::kill(-group, SIGKILL);
            run.waitForFinished(5000);
        }
    } endGroup{group, run};

    // Standard output and standard error are re-read on every call, because waitForAll polls this.
    auto output = [&] { return HostFixture::readText(dir + "/run.out") + HostFixture::readText(dir + "/run.err"); };
    ASSERT_TRUE(HostFixture::waitForFile(dir + "/up-1", 60000)) << output().toStdString();
    // Waiting for the watcher's announcement keeps the first edit from landing before watching
    // starts.
    ASSERT_TRUE(waitForAll(output, {"watching " + folder})) << output().toStdString();
    const QString pid = QJsonDocument::fromJson(HostFixture::readText(dir + "/up-1").toUtf8()).object()["pid"].toString();
    ASSERT_FALSE(pid.isEmpty());

    // Each rewrite must be packed and loaded again in the same host process, with the previous
    // generation's closeWindow run before the new onCompleted.
    for (int n = 2; n <= 3; ++n) {
        ASSERT_TRUE(writeFile(folder + "/common/Main.qml", generation(n, dir)));
        const QString up = dir + "/up-" + QString::number(n);
        ASSERT_TRUE(HostFixture::waitForFile(up, 10000)) << output().toStdString();
        const QJsonObject r = QJsonDocument::fromJson(HostFixture::readText(up).toUtf8()).object();
        EXPECT_EQ(r["pid"].toString(), pid) << "generation " << n << " runs in the first host process";
        EXPECT_TRUE(r["closedBefore"].toBool()) << "closeWindow of generation " << n - 1 << " ran first";
    }
    EXPECT_EQ(run.state(), QProcess::Running);
    // A change to a hidden file is not a change of the front end.
    ASSERT_TRUE(writeFile(folder + "/common/.notes.swp", "x"));
    // Gives a wrongly triggered reload time to show. Exactly two repacks are expected, for
    // generations 2 and 3; a third would come from the hidden file.
    QThread::msleep(1500);
    EXPECT_EQ(output().count("packed again"), 2) << output().toStdString();
}

}  // namespace
