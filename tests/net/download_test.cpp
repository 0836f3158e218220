// The download queue against a local nginx (and a broken-transfer server):
// order, file content, failures, redirects, cancelling, counters, and the
// order of the bridge's signals and root callbacks.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <memory>
#include <thread>
#include <unistd.h>

#include "bridge/ldutil.h"
#include "nginxfixture.h"
#include "qmlroot.h"
#include "stdcapture.h"
#include "tempdir.h"
#include "testserver.h"

using numbra::test::NginxFixture;
using numbra::test::QmlRoot;
using numbra::test::readFile;
using numbra::test::StdCapture;
using numbra::test::TempDir;
using numbra::test::TestServer;
using numbra::test::waitUntil;

using numbra::net::Downloader;

namespace {

// Short converters between std::string and QString, used throughout for URLs, paths and captured
// output.
QString q(const std::string &s) { return QString::fromStdString(s); }
std::string s(const QString &q) { return q.toStdString(); }

// Each test gets its own data home, a fresh nginx, standard output and error captured from the
// fixture's construction, and an LDUtil whose download queue reports its calls to a recording
// QmlRoot.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the util is built, so getWritablePath resolves under this test's temp home.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home.file("data")));
        QCoreApplication::setOrganizationName(QStringLiteral("Ormond"));
        QCoreApplication::setApplicationName(QStringLiteral("Numbra"));
        ASSERT_TRUE(nginx.start(false)) << nginx.error();
        util = std::make_unique<LDUtil>();
        root = std::make_unique<QmlRoot>(*util);
        QDir().mkpath(dataFolder());
    }
    void TearDown() override {
        util->setEngine(nullptr);
        util.reset();
        root.reset();
    }

    QString url(const std::string &path) const { return q(nginx.url(path)); }
    QString dataFolder() const { return util->getWritablePath(); }
    std::string saved(const QString &name) const { return readFile(s(dataFolder() + "/" + name)); }
    // download_finished is reported for each transfer that started, whether it succeeded, failed
    // or was cancelled. Items that could not start at all make no such report.
    int finishedCount() const { return root->networkInfo(QStringLiteral("download_finished")).size(); }
    bool waitFinished(int n) const {
        return waitUntil([&] { return finishedCount() >= n; });
    }
    // Serves deterministic pattern bytes under name and returns them for comparison. Different
    // seeds keep files of equal size from having equal content.
    std::string served(const std::string &name, std::size_t size, unsigned seed = 0) {
        std::string bytes = NginxFixture::patternBytes(size, seed);
        EXPECT_TRUE(nginx.addFile(name, bytes));
        return bytes;
    }
    /// Progress reports of a transfer of total bytes recorded from call index from on.
    int progressReportsSince(int from, qlonglong total) const {
        int n = 0;
        for (int i = from; i < root->calls().size(); ++i) {
            const QmlRoot::Call &c = root->calls().at(i);
            if (c.name == QLatin1String("downloadProgressChanged") && c.args.value(1).toLongLong() == total) ++n;
        }
        return n;
    }
    // The line the queue prints on standard output when an item starts.
    static std::string downloading(const QString &u) { return "Downloading " + s(u) + "...\n"; }

    TempDir home;
    NginxFixture nginx;
    StdCapture out{STDOUT_FILENO};
    StdCapture err{STDERR_FILENO};
    std::unique_ptr<LDUtil> util;
    std::unique_ptr<QmlRoot> root;
};

TEST_F(DownloadTest, RequestsRunOneAfterAnotherAndKeepEveryByte) {
    // The sizes cover an empty file, one byte, an odd size, and 3 MiB + 5 to cross buffer
    // boundaries. The output expected is one Downloading/Succeeded pair per file in request order,
    // then the summary once the queue is empty.
    const std::size_t sizes[] = {0, 1, 100003, 3 * 1024 * 1024 + 5};
    std::vector<std::string> content;
    std::string expected;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        content.push_back(served(name, sizes[i], static_cast<unsigned>(i)));
        expected += downloading(url("/" + name)) + "Succeeded.\n";
    }
    expected += "4/4 files downloaded successfully\n";

    // Back to back while idle: nothing starts before the event loop runs.
    for (std::size_t i = 0; i < std::size(sizes); ++i) util->download(url("/f" + std::to_string(i) + ".bin"));
    // download() only queues the item: until the event loop runs, no transfer is active and all
    // four are pending.
    EXPECT_FALSE(util->downloader().isActive());
    EXPECT_EQ(util->downloader().pendingCount(), 4);

    ASSERT_TRUE(waitFinished(4));
    EXPECT_EQ(out.text(), expected);
    for (std::size_t i = 0; i < std::size(sizes); ++i)
        EXPECT_EQ(saved(q("f" + std::to_string(i) + ".bin")), content[i]) << "file " << i;
    EXPECT_EQ(root->count(QStringLiteral("receiveLdError")), 0);
}

TEST_F(DownloadTest, RequestMadeWhileActiveStartsAfterIt) {
    // Three times the throttled rate, served under /slow/, so the transfer is still running when
    // the second request is made.
    const std::string slow = served("slow.bin", 3 * NginxFixture::slowRate());
    const std::string small = served("small.bin", 1000, 7);
    util->download(url("/slow/slow.bin"));
    // The first progress report proves the slow item has started before the small one is queued.
    ASSERT_TRUE(waitUntil([&] { return root->count(QStringLiteral("downloadProgressChanged")) > 0; }));
    ASSERT_TRUE(util->downloader().isActive());

    util->download(url("/small.bin"));
    ASSERT_TRUE(waitFinished(2));
    // The output shows the second item starting only after the first succeeded; transfers never
    // overlap.
    EXPECT_EQ(out.text(), downloading(url("/slow/slow.bin")) + "Succeeded.\n" + downloading(url("/small.bin")) +
                              "Succeeded.\n2/2 files downloaded successfully\n");
    EXPECT_EQ(saved("slow.bin"), slow);
    EXPECT_EQ(saved("small.bin"), small);
}

TEST_F(DownloadTest, SaveNameAndFolderChooseTheTarget) {
    const std::string bytes = served("named.bin", 5000);
    const QString folder = q(home.file("deep/er/folder"));
    // An explicit save name and folder replace the name from the URL and the data folder. The
    // missing nested folder is created, and the finished report carries the full target path.
    util->download(url("/named.bin"), QStringLiteral("other.dat"), folder);
    ASSERT_TRUE(waitFinished(1));
    EXPECT_EQ(readFile(s(folder + "/other.dat")), bytes);
    EXPECT_EQ(root->networkInfo(QStringLiteral("download_finished")).first().args.value(1).toString(),
              folder + "/other.dat");
}

// A name from the URL whose encoded separators climb out of the folder (as a
// Windows path would) is cut to its last component and stays in the folder.
TEST_F(DownloadTest, WindowsStyleNameFromTheUrlLandsInsideTheFolder) {
    // nginx serves a file whose name really contains backslashes, and the URL encodes them as %5C.
    // The decoded name is cut at its last backslash, so the file is saved as "evil.exe" directly
    // in the data folder.
    const std::string bytes = served("..\\..\\..\\AppData\\Startup\\evil.exe", 3000);
    util->download(url("/..%5C..%5C..%5CAppData%5CStartup%5Cevil.exe"), QString(), QString());
    ASSERT_TRUE(waitFinished(1));
    EXPECT_EQ(saved("evil.exe"), bytes);
    const QStringList entries = QDir(dataFolder()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    EXPECT_TRUE(entries.contains(QStringLiteral("evil.exe"))) << s(entries.join(' '));
    for (const QString &entry : entries) EXPECT_FALSE(entry.contains('\\')) << s(entry);
}

TEST_F(DownloadTest, ExistingFileIsOverwrittenFromTheStart) {
    const std::string bytes = served("over.bin", 100);
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    // The existing file is longer than the download. Only truncation leaves exactly the 100 served
    // bytes, so writing over the old content is not enough.
    ASSERT_TRUE(numbra::test::writeFile(s(dataFolder() + "/over.bin"), std::string(10000, 'x')));
    util->download(url("/over.bin"));
    ASSERT_TRUE(waitFinished(1));
    EXPECT_EQ(saved("over.bin"), bytes);
}

// Items that cannot be started report their failure and the queue moves on.
TEST_F(DownloadTest, ItemsThatCannotStartFailAndTheQueueMovesOn) {
    const std::string good = served("good.bin", 2048);
    ASSERT_TRUE(numbra::test::writeFile(home.file("plainfile"), "not a folder"));
    const QString blockedFolder = q(home.file("plainfile/sub"));

    util->download(url("/folder/"));                                          // empty file name
    util->download(url("/good.bin"), QStringLiteral("g.bin"), blockedFolder);  // save folder refused
    util->download(url("/good.bin"));
    ASSERT_TRUE(waitFinished(1));

    // Neither of the first two items starts or makes a download_finished report, so waiting for
    // one report covers all three. The URL ending in "/" yields an empty name, reported as
    // "<folder>/ open failed" to the root and "<folder>/ download failed" on downloadFailed. The
    // blocked folder yields "g.bin mkdir failed" on both. The summary counts 1 of 3.
    const QString target = dataFolder() + "/";
    QStringList errors, failed;
    for (const auto &c : root->callsNamed(QStringLiteral("receiveLdError"))) errors << c.args.value(0).toString();
    for (const auto &c : root->callsNamed(QStringLiteral("downloadFailed"))) failed << c.args.value(0).toString();
    EXPECT_EQ(errors, (QStringList{target + " open failed", "g.bin mkdir failed"}));
    EXPECT_EQ(failed, (QStringList{target + " download failed", "g.bin mkdir failed"}));
    EXPECT_EQ(saved("good.bin"), good);
    EXPECT_EQ(out.text(), downloading(url("/good.bin")) + "Succeeded.\n1/3 files downloaded successfully\n");
}

TEST_F(DownloadTest, DataFolderThatCannotBeMadeFailsWithoutRootError) {
    ASSERT_TRUE(numbra::test::writeFile(home.file("plainfile"), "not a folder"));
    // The data home now lies below a plain file, so the data folder cannot be made.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home.file("plainfile")));
    served("x.bin", 10);
    util->download(url("/x.bin"), QString(), q(home.file("elsewhere")));
    // This item makes no download_finished report, so the wait is for the summary line instead.
    ASSERT_TRUE(waitUntil([&] { return out.text().find("files downloaded") != std::string::npos; }));
    EXPECT_EQ(root->count(QStringLiteral("downloadFailed")), 1);
    EXPECT_EQ(root->count(QStringLiteral("receiveLdError")), 0);
    EXPECT_EQ(out.text(), "0/1 files downloaded successfully\n");
    // The item fails before the given save folder is created, with downloadFailed but no root
    // error and no Downloading line.
    EXPECT_FALSE(QFileInfo::exists(q(home.file("elsewhere"))));
}

// One failing transfer: where it is served, and what its kept ".part" must hold afterwards.
struct FailedTransfer {
    const char *label;
    const char *path;        // on the broken server when onBroken
    bool onBroken;
    std::string partial;     // what the kept ".part" holds afterwards ("" : no part is kept)
};

// Transfers that fail leave an earlier copy of the file as it was (or no
// file), keep what arrived in "<name>.part", report the file and move on.
TEST_F(DownloadTest, FailedTransfersLeaveTheEarlierFileAndMoveOn) {
    TestServer broken;
    ASSERT_TRUE(broken.startPython("net_peer.py")) << broken.error();
    // Byte i of the pattern is i % 251. The part kept from the broken transfer must equal these
    // first 50000 bytes.
    std::string pattern(50000, '\0');
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i % 251);
    const FailedTransfer cases[] = {
        {"404", "/notfound", false, ""},
        {"broken", "/broken?size=200000&send=50000", true, pattern},
    };
    const std::string good = served("good.bin", 4096);
    int n = 0;
    for (const FailedTransfer &c : cases) {
        const QString u = c.onBroken ? q(broken.baseUrl() + c.path) : url(c.path);
        const QString name = QStringLiteral("failed-%1").arg(c.label);
        // An earlier copy sits at the target, so the test can show that a failed transfer never
        // replaces it.
        ASSERT_TRUE(numbra::test::writeFile(s(dataFolder() + "/" + name), "earlier good copy"));
        util->download(u, name);
        // A good item queued after each failing one shows that the queue moves on.
        util->download(url("/good.bin"), QStringLiteral("good-%1").arg(c.label));
        n += 2;
        ASSERT_TRUE(waitFinished(n)) << c.label;
        EXPECT_EQ(saved(name), "earlier good copy") << c.label << ": an error body is never the file";
        EXPECT_EQ(QFileInfo::exists(dataFolder() + "/" + name + ".part"), !c.partial.empty()) << c.label;
        if (!c.partial.empty()) {
            EXPECT_EQ(saved(name + ".part"), c.partial) << c.label;
        }
        EXPECT_EQ(saved(QStringLiteral("good-%1").arg(c.label)), good) << c.label;
        const auto errors = root->callsNamed(QStringLiteral("receiveLdError"));
        // One root error for each failing transfer: after the second case n is 4, so two errors
        // are expected.
        ASSERT_EQ(errors.size(), n / 2) << c.label;
        EXPECT_EQ(errors.last().args.value(0).toString(), dataFolder() + "/" + name + " download failed");
    }
    EXPECT_NE(out.text().find("2/4 files downloaded successfully\n"), std::string::npos) << out.text();
    // Transfers that fail do not raise downloadFailed; in these tests it comes only from items
    // that could not start.
    EXPECT_EQ(root->count(QStringLiteral("downloadFailed")), 0);
}

// A server that accepts and then says nothing fails the transfer after the
// transfer timeout; the next item runs.
TEST_F(DownloadTest, StalledServerFailsAfterTheTimeoutAndTheQueueMovesOn) {
    TestServer silent;
    ASSERT_TRUE(silent.startPython("net_peer.py")) << silent.error();
    // 700 ms keeps the test short. The variable is unset before any ASSERT, because a failing
    // ASSERT returns early and would otherwise leave it set for later tests.
    qputenv("NUMBRA_TRANSFER_TIMEOUT_MS", "700");
    const std::string good = served("good.bin", 2048);
    util->download(q(silent.baseUrl() + "/silent"), QStringLiteral("stalled.bin"));
    util->download(url("/good.bin"));
    const bool finished = waitFinished(2);
    qunsetenv("NUMBRA_TRANSFER_TIMEOUT_MS");
    ASSERT_TRUE(finished);
    const auto errors = root->callsNamed(QStringLiteral("receiveLdError"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].args.value(0).toString(), dataFolder() + "/stalled.bin download failed");
    EXPECT_EQ(saved("good.bin"), good);
    EXPECT_FALSE(QFileInfo::exists(dataFolder() + "/stalled.bin"));
}

// A transfer cut short and queued again asks for the rest (Range with
// If-Range) and ends byte for byte as the source; a file changed on the
// server meanwhile (another validator) is fetched whole.
TEST_F(DownloadTest, AnInterruptedDownloadResumesWhereItStopped) {
    // Long enough at the throttled rate to be cancelled partway through.
    const qlonglong size = 3 * NginxFixture::slowRate();
    const struct {
        const char *label;
        bool changed;
    } cases[] = {{"same", false}, {"changed", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = std::string("course-") + c.label + ".bin";
        std::string bytes = served(name, static_cast<std::size_t>(size));
        const QString u = url("/slow/" + name);
        const QString target = dataFolder() + "/" + q(name);
        const int before = root->calls().size();
        util->download(u);
        // At least 16 KiB must be in the part before cancelling, so the resumed request has a real
        // offset.
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(target + ".part").size() >= 16 * 1024; }));
        util->cancelDownload(u);
        const qint64 kept = QFileInfo(target + ".part").size();
        ASSERT_GT(kept, 0);
        ASSERT_LT(kept, size);
        EXPECT_FALSE(QFileInfo::exists(target));
        // The "changed" case serves 100 more bytes with another seed. The validator no longer
        // matches, so the whole new file must be fetched.
        if (c.changed) bytes = served(name, static_cast<std::size_t>(size + 100), 7);

        util->download(u);
        ASSERT_TRUE(waitUntil([&] {
            for (int i = before; i < root->calls().size(); ++i) {
                const QmlRoot::Call &call = root->calls().at(i);
                if (call.name == QLatin1String("receiveNetworkInfo") &&
                    call.args.value(0).toString() == QLatin1String("download_finished") &&
                    QFileInfo::exists(target))
                    return true;
            }
            return false;
        }, 60000));
        EXPECT_EQ(readFile(s(target)), bytes);
        // After success, neither the part nor its metadata file is left behind.
        EXPECT_FALSE(QFileInfo::exists(target + ".part"));
        EXPECT_FALSE(QFileInfo::exists(target + ".part.meta"));

        // The second request asked for the rest; the server answered 206 with
        // exactly the missing bytes, or 200 with the whole new file.
        const std::string log = nginx.accessLog();
        // The access-log entry holds the path, status and quoted Range value. With kept = 20000 in
        // the unchanged case it reads "/slow/course-same.bin 206 \"bytes=20000-\"".
        const std::string asked = "/slow/" + name + (c.changed ? " 200 \"bytes=" : " 206 \"bytes=") +
                                  std::to_string(kept) + "-\"";
        EXPECT_NE(log.find(asked), std::string::npos) << log;
        if (!c.changed) {
            const std::size_t at = log.find(asked);
            ASSERT_NE(at, std::string::npos);
            // What follows the Range value is the If-Range value; "\"\"" there would mean no
            // validator was sent.
            EXPECT_NE(log.compare(at + asked.size(), 3, " \"\""), 0) << "If-Range carried a validator: " << log;
            // The logged body size at the end of the line must be size − kept, that is, only the
            // missing bytes.
            EXPECT_NE(log.find(" " + std::to_string(size - kept) + "\n"), std::string::npos) << log;
        }
    }
    EXPECT_EQ(root->count(QStringLiteral("receiveLdError")), 0);
}

// A kept part that the server cannot continue (here it already holds the
// whole file, so the Range asks past the end: 416) fails once and is
// dropped; the next try fetches the whole file instead of failing again.
TEST_F(DownloadTest, APartTheServerCannotContinueIsDroppedAfterOneFailure) {
    const std::string name = "whole-part.bin";
    const std::string bytes = served(name, 3 * NginxFixture::slowRate());
    const QString u = url("/slow/" + name);
    const QString target = dataFolder() + "/" + q(name);
    util->download(u);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(target + ".part").size() > 0; }));
    util->cancelDownload(u);
    ASSERT_TRUE(QFileInfo::exists(target + ".part.meta"));
    // As if every byte had arrived but the part was never moved into place.
    ASSERT_TRUE(numbra::test::writeFile(s(target + ".part"), bytes));

    util->download(u);
    // The 416 fails the item once and removes the target, the part and the metadata, so the
    // following try starts from zero and succeeds without a second error.
    ASSERT_TRUE(waitUntil([&] { return root->count(QStringLiteral("receiveLdError")) == 1; }));
    EXPECT_EQ(root->callsNamed(QStringLiteral("receiveLdError"))[0].args.value(0).toString(),
              target + " download failed");
    EXPECT_NE(nginx.accessLog().find("/slow/" + name + " 416 \"bytes=" + std::to_string(bytes.size()) + "-\""),
              std::string::npos)
        << nginx.accessLog();
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(target + ".part"));
    EXPECT_FALSE(QFileInfo::exists(target + ".part.meta"));

    util->download(u);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(target); }, 60000));
    EXPECT_EQ(readFile(s(target)), bytes);
    EXPECT_EQ(root->count(QStringLiteral("receiveLdError")), 1);
}

// A server that answers the Range with a 206 from another offset cannot
// continue the kept part either: the answer is not written into it, the item
// fails, and the part is dropped.
TEST_F(DownloadTest, APartAnsweredFromAnotherOffsetIsDroppedAfterOneFailure) {
    TestServer peer;
    ASSERT_TRUE(peer.startPython("net_peer.py")) << peer.error();
    // The peer breaks this transfer after 50000 of 200000 bytes. The query's from=1000 makes it
    // answer a Range request with a 206 starting at 1000.
    const QString u = q(peer.baseUrl() + "/offset?size=200000&send=50000&from=1000");
    const QString target = dataFolder() + "/offset.bin";
    util->download(u, QStringLiteral("offset.bin"));
    ASSERT_TRUE(waitFinished(1));
    ASSERT_EQ(QFileInfo(target + ".part").size(), 50000) << "the broken transfer keeps its part";
    ASSERT_TRUE(QFileInfo::exists(target + ".part.meta"));

    // The retry asks for bytes from 50000, but the 206 starts elsewhere. Nothing is appended, the
    // item fails, and the part and metadata are dropped.
    util->download(u, QStringLiteral("offset.bin"));
    ASSERT_TRUE(waitFinished(2));
    const auto errors = root->callsNamed(QStringLiteral("receiveLdError"));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[1].args.value(0).toString(), target + " download failed");
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(target + ".part"));
    EXPECT_FALSE(QFileInfo::exists(target + ".part.meta"));
}

TEST_F(DownloadTest, RedirectIsNotFollowedAndIsReportedOnStandardError) {
    served("small.bin", 10);
    // The 302 is not followed: no file is saved, standard error names the code and the Location
    // target, the summary counts 0/1, and downloadFinished is still emitted.
    util->download(url("/redirect"), QStringLiteral("r.html"));
    ASSERT_TRUE(waitFinished(1));
    EXPECT_FALSE(QFileInfo::exists(dataFolder() + "/r.html")) << "the redirect's body is not the file";
    EXPECT_NE(err.text().find("Request: " + s(url("/redirect")) + " was redirected with code: 302\n" +
                              "Redirected to: " + s(url("/small.bin")) + "\n"),
              std::string::npos)
        << err.text();
    EXPECT_EQ(out.text(), downloading(url("/redirect")) + "0/1 files downloaded successfully\n");
    EXPECT_EQ(root->count(QStringLiteral("receiveLdError")), 0);
    EXPECT_EQ(root->count(QStringLiteral("downloadFinished")), 1);
}

TEST_F(DownloadTest, SummaryCountsOverTheLifeOfTheQueue) {
    served("a.bin", 10);
    util->download(url("/a.bin"));
    util->download(url("/a.bin"), QStringLiteral("b.bin"));
    ASSERT_TRUE(waitFinished(2));
    EXPECT_NE(out.text().find("2/2 files downloaded successfully\n"), std::string::npos);

    util->download(url("/notfound"));
    util->download(url("/a.bin"), QStringLiteral("c.bin"));
    ASSERT_TRUE(waitFinished(4));
    // The counters keep running across batches: 2 of 2, then 1 more of 2 gives 3/4.
    EXPECT_NE(out.text().find("3/4 files downloaded successfully\n"), std::string::npos) << out.text();
    EXPECT_EQ(util->downloader().completedCount(), 3);
    EXPECT_EQ(util->downloader().requestedCount(), 4);
}

// cancelDownload drops only the first queued item with a matching URL and ignores an unknown URL.
// The slow item is still pending because nothing has started yet.
TEST_F(DownloadTest, CancelRemovesOnlyTheFirstQueuedCopy) {
    served("slow.bin", 2 * NginxFixture::slowRate());
    served("x.bin", 300);
    util->download(url("/slow/slow.bin"));
    util->download(url("/x.bin"), QStringLiteral("first.bin"));
    util->download(url("/x.bin"), QStringLiteral("second.bin"));
    util->cancelDownload(url("/x.bin"));
    util->cancelDownload(url("/neither-queued-nor-active.bin"));
    EXPECT_EQ(util->downloader().pendingCount(), 2);  // slow and second

    ASSERT_TRUE(waitFinished(2));
    EXPECT_FALSE(QFileInfo::exists(dataFolder() + "/first.bin"));
    EXPECT_EQ(saved("second.bin").size(), 300u);
    // The cancelled queued item still counts as requested, so three requests show as 2/3.
    EXPECT_NE(out.text().find("2/3 files downloaded successfully\n"), std::string::npos) << out.text();
}

TEST_F(DownloadTest, CancellingTheActiveDownloadEndsItAtOnce) {
    const qlonglong bigSize = 64 * NginxFixture::slowRate();  // a minute at the throttled rate
    served("big.bin", static_cast<std::size_t>(bigSize));
    const std::string small = served("small.bin", 777);
    const QString bigUrl = url("/slow/big.bin");
    util->download(bigUrl);
    util->download(url("/small.bin"));
    // Wait for a progress report with bytes received, so the cancel lands in the middle of the
    // body.
    ASSERT_TRUE(waitUntil([&] {
        const auto p = root->callsNamed(QStringLiteral("downloadProgressChanged"));
        return !p.isEmpty() && p.last().args.value(0).toLongLong() > 0;
    }));

    // Cancelling the active item completes it synchronously. Its download_finished report is made
    // and the small item becomes active before the call returns.
    util->cancelDownload(bigUrl);
    // Ended within the call: the next item is active and the report is made.
    ASSERT_EQ(finishedCount(), 1);
    EXPECT_EQ(root->networkInfo(QStringLiteral("download_finished")).first().args.value(1).toString(),
              dataFolder() + "/big.bin");
    EXPECT_TRUE(util->downloader().isActive());
    EXPECT_EQ(util->downloader().pendingCount(), 0);
    const qint64 partialSize = QFileInfo(dataFolder() + "/big.bin").size();
    EXPECT_LT(partialSize, bigSize);
    const int callsAtCancel = root->calls().size();

    ASSERT_TRUE(waitFinished(2));
    EXPECT_EQ(saved("small.bin"), small);
    // Nothing of the cancelled transfer arrives later.
    EXPECT_EQ(progressReportsSince(callsAtCancel, bigSize), 0);
    // Whatever is at big.bin when the cancel returns stays unchanged afterwards.
    EXPECT_EQ(QFileInfo(dataFolder() + "/big.bin").size(), partialSize);
    EXPECT_EQ(root->count(QStringLiteral("downloadFinished")), 1);  // the small one's
    EXPECT_EQ(root->count(QStringLiteral("receiveLdError")), 0);
    // A cancelled partial file is not a download that succeeded.
    EXPECT_EQ(out.text(), downloading(bigUrl) + downloading(url("/small.bin")) +
                              "Succeeded.\n1/2 files downloaded successfully\n");
}

// One held answer: the status the peer sends, and whether the redirect report must appear.
struct CancelledAnswer {
    const char *label;
    int status;
    bool reported;  // the redirect report is written
};

// A transfer cancelled while its body arrives ends at once; an answer with a
// redirect status is still reported as one; neither counts as downloaded.
TEST_F(DownloadTest, CancelledAnswerIsReportedByItsStatus) {
    TestServer held;
    ASSERT_TRUE(held.startPython("net_peer.py")) << held.error();
    const CancelledAnswer cases[] = {
        {"302", 302, true},
        {"200", 200, false},
    };
    std::string pattern(1000, '\0');
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i % 251);
    int n = 0;
    for (const CancelledAnswer &c : cases) {
        SCOPED_TRACE(c.label);
        // The peer sends the status and 1000 bytes of a 100000-byte body, then holds the
        // connection open.
        const QString u = q(held.baseUrl() + "/held?size=100000&send=1000&status=" + std::to_string(c.status));
        const QString name = QStringLiteral("held-%1").arg(c.label);
        const std::string outBefore = out.text();
        const std::string errBefore = err.text();
        ASSERT_TRUE(numbra::test::writeFile(s(dataFolder() + "/" + name), "earlier good copy"));
        int answered = 0;
        // answerArrived carries the response status. The connection is dropped before cancelling,
        // because the lambda refers to this iteration's locals.
        const QMetaObject::Connection watch =
            QObject::connect(&util->downloader(), &Downloader::answerArrived, [&](int status) {
                if (status == c.status) ++answered;
            });
        util->download(u, name);
        // Wait until the answer (and its first bytes) has arrived.
        ASSERT_TRUE(waitUntil([&] {
            // For the 200 case the wait also covers all 1000 bytes reaching the part, so the kept
            // content is known.
            return answered > 0 && (c.reported || QFileInfo(dataFolder() + "/" + name + ".part").size() == 1000);
        }));
        QObject::disconnect(watch);
        util->cancelDownload(u);
        ASSERT_EQ(finishedCount(), ++n);
        // The earlier file stays; what arrived of a success answer is kept for a later resume.
        EXPECT_EQ(saved(name), "earlier good copy");
        EXPECT_EQ(QFileInfo::exists(dataFolder() + "/" + name + ".part"), !c.reported);
        if (!c.reported) {
            EXPECT_EQ(saved(name + ".part"), pattern);
        }
        // Only the Downloading line and the summary appear, with no "Succeeded.". The total counts
        // every item so far: 0/1, then 0/2.
        EXPECT_EQ(out.text().substr(outBefore.size()),
                  downloading(u) + "0/" + std::to_string(n) + " files downloaded successfully\n");
        const std::string report = "Request: " + s(u) + " was redirected with code: " +
                                   std::to_string(c.status) + "\nRedirected to: " + held.baseUrl() + "/moved\n";
        // The redirect report appears only for the 302 answer, even though that transfer was
        // cancelled.
        EXPECT_EQ(err.text().substr(errBefore.size()).find(report) != std::string::npos, c.reported) << err.text();
        if (!c.reported) {
            EXPECT_EQ(err.text().find("was redirected", errBefore.size()), std::string::npos);
        }
    }
    EXPECT_EQ(util->downloader().completedCount(), 0);
    EXPECT_EQ(root->count(QStringLiteral("receiveLdError")), 0);
    EXPECT_EQ(root->count(QStringLiteral("downloadFinished")), 0);
}

// One case: the items requested after the cancelled one, and the output expected from that point
// on.
struct StaleStart {
    const char *label;
    std::vector<std::string> after;  // requested after the cancelled one
    std::string output;              // what the queue prints (counts run on)
};

// A request cancelled before its start leaves its scheduled start behind. The
// start of the next request runs first; the stale one then finds a transfer
// active: with nothing waiting it reports the summary so far, with items
// waiting it leaves them for the end of the transfer.
TEST_F(DownloadTest, StaleStartNeverRunsASecondTransfer) {
    served("b.bin", 10);
    served("c.bin", 20);
    const auto dl = [&](const std::string &name) { return downloading(url("/" + name)); };
    // First case: b's start runs first, then the stale start finds b active with nothing waiting
    // and prints "0/2". b then succeeds and "1/2" follows. Second case: the stale start leaves c
    // waiting and prints nothing, so the totals reach 3 of 5.
    const StaleStart cases[] = {
        {"nothing waiting", {"b.bin"},
         dl("b.bin") + "0/2 files downloaded successfully\nSucceeded.\n1/2 files downloaded successfully\n"},
        {"one waiting", {"b.bin", "c.bin"},
         dl("b.bin") + "Succeeded.\n" + dl("c.bin") + "Succeeded.\n3/5 files downloaded successfully\n"},
    };
    int n = 0;
    for (const StaleStart &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string before = out.text();
        util->download(url("/cancelled.bin"));
        util->cancelDownload(url("/cancelled.bin"));
        for (const std::string &name : c.after) util->download(url("/" + name));
        n += static_cast<int>(c.after.size());
        ASSERT_TRUE(waitFinished(n));
        EXPECT_EQ(out.text().substr(before.size()), c.output);
        // The cancelled item was never fetched, and no file was made for it.
        EXPECT_FALSE(QFileInfo::exists(dataFolder() + "/cancelled.bin"));
    }
}

// Data that cannot be written ends the download as a failure.
TEST_F(DownloadTest, WriteFailureIsAFailedDownload) {
    const qlonglong bigSize = 64 * NginxFixture::slowRate();
    served("big.bin", static_cast<std::size_t>(bigSize));
    const std::string good = served("good.bin", 1500);
    // The big transfer is saved as /dev/full, where every write fails, so the first data written
    // ends the item.
    util->download(url("/slow/big.bin"), QStringLiteral("full"), QStringLiteral("/dev"));
    util->download(url("/good.bin"));
    ASSERT_TRUE(waitFinished(1));
    const int callsAtFailure = root->calls().size();

    const auto errors = root->callsNamed(QStringLiteral("receiveLdError"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().args.value(0).toString(), QStringLiteral("/dev/full download failed"));

    // The small file may already be done by now; only it counts.
    ASSERT_TRUE(waitFinished(2));
    EXPECT_EQ(util->downloader().completedCount(), 1);
    EXPECT_EQ(saved("good.bin"), good);
    EXPECT_EQ(out.text(), downloading(url("/slow/big.bin")) + downloading(url("/good.bin")) +
                              "Succeeded.\n1/2 files downloaded successfully\n");
    // The transfer was aborted: none of its progress arrives afterwards.
    EXPECT_EQ(progressReportsSince(callsAtFailure, bigSize), 0);
}

// Per progress report: speed signal, speed callback, forwarded progress. At
// the end: the callback after the next item started, then downloadFinished().
TEST_F(DownloadTest, SignalsAndCallbacksArriveInOrder) {
    // Three times the throttled rate, so at least three progress reports are made.
    const std::size_t size = 3 * NginxFixture::slowRate();
    served("slow.bin", size);
    served("next.bin", 10);
    bool nextStartedAtFinishedReport = false;
    // onCall runs as each call is recorded. At slow.bin's download_finished report, the next item
    // must already be active and its Downloading line printed.
    root->onCall = [&](const QmlRoot::Call &c) {
        if (c.name == QLatin1String("receiveNetworkInfo") && c.args.value(0) == QLatin1String("download_finished") &&
            c.args.value(1).toString().endsWith(QLatin1String("/slow.bin")))
            nextStartedAtFinishedReport = util->downloader().isActive() &&
                                          out.text().find(downloading(url("/next.bin"))) != std::string::npos;
    };
    util->download(url("/slow/slow.bin"));
    util->download(url("/next.bin"));
    ASSERT_TRUE(waitFinished(2));
    EXPECT_TRUE(nextStartedAtFinishedReport);

    // The calls of the first item: everything up to its downloadFinished().
    QList<QmlRoot::Call> calls;
    for (const auto &c : root->calls()) {
        calls.append(c);
        if (c.name == QLatin1String("downloadFinished")) break;
    }
    ASSERT_GE(calls.size(), 5);
    int reports = 0;
    int i = 0;
    // Each report is a triple: currDownloadSpeed(speed, unit),
    // receiveNetworkInfo("download_speed", speed in 'g' format with 6 digits plus the unit), and
    // downloadProgressChanged(received, total). A speed of 12.5 in "kB/s" gives "12.5kB/s". The
    // loop stops at the first call that does not open a triple.
    for (; i + 2 < calls.size() && calls.at(i).name == QLatin1String("currDownloadSpeed"); i += 3, ++reports) {
        const double speed = calls.at(i).args.value(0).toDouble();
        const QString unit = calls.at(i).args.value(1).toString();
        EXPECT_TRUE(unit == "bytes/sec" || unit == "kB/s" || unit == "MB/s") << s(unit);
        EXPECT_EQ(calls.at(i + 1).name, QStringLiteral("receiveNetworkInfo"));
        EXPECT_EQ(calls.at(i + 1).args, (QVariantList{"download_speed", QString::number(speed, 'g', 6) + unit}));
        EXPECT_EQ(calls.at(i + 2).name, QStringLiteral("downloadProgressChanged"));
        EXPECT_EQ(calls.at(i + 2).args.value(1).toLongLong(), static_cast<qlonglong>(size));
    }
    EXPECT_GE(reports, 3);
    // The last progress report shows every byte received.
    EXPECT_EQ(calls.at(i - 1).args.value(0).toLongLong(), static_cast<qlonglong>(size));
    // After the reports come exactly two calls: the download_finished report with the path, then
    // downloadFinished.
    ASSERT_EQ(calls.size(), i + 2);
    EXPECT_EQ(calls.at(i).name, QStringLiteral("receiveNetworkInfo"));
    EXPECT_EQ(calls.at(i).args, (QVariantList{"download_finished", dataFolder() + "/slow.bin"}));
    EXPECT_EQ(calls.at(i + 1).name, QStringLiteral("downloadFinished"));
}

TEST_F(DownloadTest, FailedTransferReportsBeforeTheFinishedCallback) {
    util->download(url("/notfound"), QStringLiteral("nf"));
    ASSERT_TRUE(waitFinished(1));
    QStringList names;
    // The progress calls are filtered out. For a 404 the remaining order is the root error, then
    // download_finished, then downloadFinished.
    for (const auto &c : root->calls())
        if (c.name != QLatin1String("currDownloadSpeed") && c.name != QLatin1String("downloadProgressChanged") &&
            !(c.name == QLatin1String("receiveNetworkInfo") && c.args.value(0) == QLatin1String("download_speed")))
            names << c.name + (c.args.isEmpty() ? QString() : ":" + c.args.value(0).toString());
    EXPECT_EQ(names, (QStringList{"receiveLdError:" + dataFolder() + "/nf download failed",
                                  "receiveNetworkInfo:download_finished", "downloadFinished"}));
}

TEST_F(DownloadTest, RequestFromAWorkerThreadIsHandedToTheQueue) {
    const std::string a = served("a.bin", 1234);
    const std::string b = served("b.bin", 4321, 3);
    // download() called off the main thread still queues the item. Both files are fetched and both
    // count as requested.
    std::thread worker([&] {
        util->download(url("/a.bin"));
        util->download(url("/b.bin"));
    });
    worker.join();
    ASSERT_TRUE(waitFinished(2));
    EXPECT_EQ(saved("a.bin"), a);
    EXPECT_EQ(saved("b.bin"), b);
    EXPECT_EQ(util->downloader().requestedCount(), 2);
}

}  // namespace
