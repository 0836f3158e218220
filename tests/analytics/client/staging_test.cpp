// The staging store without a network: queue bounds, the staging file, Close.
#include <csignal>
#include <fstream>
#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
#endif

#include <gtest/gtest.h>

#include "analytics/client/stagingconsumer.h"
#include "tempdir.h"

namespace {

using numbra::analytics::client::StagingConsumer;
using numbra::analytics::client::utils::ObjectNode;
using numbra::test::readFile;
using numbra::test::TempDir;
using numbra::test::writeFile;

// Nothing in these tests sends: the URL is never used.
const char kNoServer[] = "http://127.0.0.1:9/unused";

ObjectNode record(int n) {
    ObjectNode o;
    o.SetNumber("n", n);
    return o;
}

std::string text(int n) { return "{\"n\":" + std::to_string(n) + "}"; }

std::vector<std::string> texts(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back(text(i));
    return out;
}

// Records one per line, as the staging file holds them: the store writes it in
// text mode, so with the platform's line end.
std::string lines(const std::vector<std::string> &records) {
    std::string out;
    for (const auto &r : records) out += r + numbra::test::textLineEnd();
    return out;
}

class Staging : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("staging.txt");
};

TEST_F(Staging, QueueDropsTheOldestBeyondTheLimit) {
    StagingConsumer consumer(kNoServer, path, 3);
    for (int i = 1; i <= 5; ++i) consumer.Send(record(i));
    EXPECT_EQ(consumer.QueuedRecords(), texts(3, 5));
}

TEST_F(Staging, LimitZeroQueuesNothingAndLeavesTheFileAlone) {
    ASSERT_TRUE(writeFile(path, lines(texts(1, 2))));
    StagingConsumer consumer(kNoServer, path, 0);
    consumer.Send(record(9));
    EXPECT_EQ(consumer.QueueSize(), 0u);
    consumer.LoadStagedRecords();
    EXPECT_EQ(consumer.QueueSize(), 0u);
    EXPECT_EQ(readFile(path), lines(texts(1, 2))) << "nothing was sent, so nothing leaves the file";
}

TEST_F(Staging, NegativeLimitFromCallerIsPracticallyUnlimited) {
    StagingConsumer consumer(kNoServer, path, static_cast<uint32_t>(-1));
    EXPECT_EQ(consumer.record_limit(), 4294967295u);
    for (int i = 0; i < 1000; ++i) consumer.Send(record(i));
    EXPECT_EQ(consumer.QueueSize(), 1000u);
}

TEST_F(Staging, LoadKeepsOnlyRecordLinesInFrontOfQueuedRecords) {
    ASSERT_TRUE(writeFile(path, "\n" + text(1) + "\r\nsome other text\n  \n{not closed\n" + text(2) + "\n"));
    StagingConsumer consumer(kNoServer, path, 100);
    consumer.Send(record(3));
    consumer.LoadStagedRecords();
    EXPECT_EQ(consumer.QueuedRecords(), texts(1, 3));
    // The file keeps the staged records until the collector has them.
    EXPECT_EQ(readFile(path), "\n" + text(1) + "\r\nsome other text\n  \n{not closed\n" + text(2) + "\n");
    // Loading happens once: a file written later is not read again.
    ASSERT_TRUE(writeFile(path, lines({text(7)})));
    consumer.LoadStagedRecords();
    EXPECT_EQ(consumer.QueuedRecords(), texts(1, 3));
}

TEST_F(Staging, LoadKeepsTheNewestLinesThatFit) {
    ASSERT_TRUE(writeFile(path, lines(texts(1, 5))));
    StagingConsumer small(kNoServer, path, 3);
    small.LoadStagedRecords();
    EXPECT_EQ(small.QueuedRecords(), texts(3, 5));

    const std::string other = dir.file("other.txt");
    ASSERT_TRUE(writeFile(other, lines(texts(1, 5))));
    StagingConsumer partlyFull(kNoServer, other, 4);
    partlyFull.Send(record(10));
    partlyFull.Send(record(11));
    partlyFull.LoadStagedRecords();
    EXPECT_EQ(partlyFull.QueuedRecords(), (std::vector<std::string>{text(4), text(5), text(10), text(11)}));
}

TEST_F(Staging, MissingFileReadsAsEmpty) {
    StagingConsumer consumer(kNoServer, dir.file("absent/staging.txt"), 10);
    consumer.Send(record(1));
    consumer.LoadStagedRecords();
    EXPECT_EQ(consumer.QueuedRecords(), texts(1, 1));
}

TEST_F(Staging, CloseReplacesTheFileWithTheQueue) {
    {
        StagingConsumer consumer(kNoServer, path, 100);
        consumer.LoadStagedRecords();  // nothing staged yet
        ASSERT_TRUE(writeFile(path, "old content that must go\n" + text(99) + "\n"));
        consumer.Send(record(1));
        consumer.Send(record(2));
        EXPECT_TRUE(consumer.Close());
        EXPECT_EQ(readFile(path), lines(texts(1, 2)));
        // The store is gone after Close.
        consumer.Send(record(3));
        EXPECT_FALSE(consumer.Flush());
    }
    EXPECT_EQ(readFile(path), lines(texts(1, 2)));
    EXPECT_FALSE(std::ifstream(path + ".tmp").good());
}

TEST_F(Staging, CloseKeepsRecordsStagedByTheLastRun) {
    ASSERT_TRUE(writeFile(path, lines(texts(1, 2))));
    {
        StagingConsumer consumer(kNoServer, path, 100);
        consumer.Send(record(3));
    }  // destroyed without an explicit Close: it closes itself
    EXPECT_EQ(readFile(path), lines(texts(1, 3)));
}

#ifdef RLIMIT_FSIZE
// A store with enough records that writing them exceeds a small file-size limit.
void closeUnderFileSizeLimit(const std::string &path) {
    StagingConsumer consumer(kNoServer, path, 100000);
    for (int i = 0; i < 2000; ++i) consumer.Send(record(i));
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    bool ok = consumer.Close();
    std::exit(ok ? 0 : 3);
}

TEST_F(Staging, CrashWhileCloseWritesKeepsTheOldFileWhole) {
    // Forked without exec, so the child writes the very file this test reads.
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string old = lines(texts(1, 2));
    ASSERT_TRUE(writeFile(path, old));
    // The kernel kills the writer with SIGXFSZ in the middle of the write.
    EXPECT_EXIT(closeUnderFileSizeLimit(path), ::testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_EQ(readFile(path), old);
}

TEST_F(Staging, FailedWriteInCloseKeepsTheOldFileAndReportsIt) {
    // Forked without exec, so the child writes the very file this test reads.
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string old = lines(texts(1, 2));
    ASSERT_TRUE(writeFile(path, old));
    // With SIGXFSZ ignored the write fails with EFBIG, as on a full disk.
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            closeUnderFileSizeLimit(path);
        },
        ::testing::ExitedWithCode(3), "Analytics SDK could not write the staging file: ");
    EXPECT_EQ(readFile(path), old);
    EXPECT_FALSE(std::ifstream(path + ".tmp").good());
}
#else
// Windows has no per-process limit on file size (RLIMIT_FSIZE, SIGXFSZ) to cut
// a write short in the middle.
const char kNoFileSizeLimit[] = "Linux only: needs RLIMIT_FSIZE to cut the write short";
TEST_F(Staging, CrashWhileCloseWritesKeepsTheOldFileWhole) { GTEST_SKIP() << kNoFileSizeLimit; }
TEST_F(Staging, FailedWriteInCloseKeepsTheOldFileAndReportsIt) { GTEST_SKIP() << kNoFileSizeLimit; }
#endif

TEST_F(Staging, ClearRecordsEmptiesQueueAndFile) {
    ASSERT_TRUE(writeFile(path, lines(texts(1, 2))));
    StagingConsumer consumer(kNoServer, path, 10);
    consumer.Send(record(3));
    consumer.ClearRecords();
    EXPECT_EQ(consumer.QueueSize(), 0u);
    EXPECT_EQ(readFile(path), "");
}

TEST_F(Staging, FileBackedModeSavesAndReloadsEveryTime) {
    StagingConsumer consumer(kNoServer, path, 10);
    consumer.Send(record(1));
    consumer.SaveStagedRecords();  // off: does nothing
    EXPECT_EQ(consumer.QueueSize(), 1u);
    EXPECT_FALSE(std::ifstream(path).good());

    consumer.EnableFileStaging(true);
    consumer.SaveStagedRecords();
    EXPECT_EQ(consumer.QueueSize(), 0u);
    consumer.Send(record(2));
    consumer.SaveStagedRecords();
    EXPECT_EQ(readFile(path), lines(texts(1, 2)));
    consumer.LoadStagedRecords();
    consumer.LoadStagedRecords();  // the file is empty by now
    EXPECT_EQ(consumer.QueuedRecords(), texts(1, 2));
    EXPECT_EQ(readFile(path), "");
}

TEST_F(Staging, CookieEncoding) {
    StagingConsumer consumer(kNoServer, path, 10);
    EXPECT_EQ(consumer.GetCookie(false), "");
    consumer.SetCookie("a=b c;d", true);
    EXPECT_EQ(consumer.GetCookie(false), "a%3Db%20c%3Bd");
    EXPECT_EQ(consumer.GetCookie(true), "a=b c;d");
    consumer.SetCookie("x+y", false);
    EXPECT_EQ(consumer.GetCookie(true), "x y");
}

TEST_F(Staging, LogSwitchWritesProgressToStandardOutput) {
    StagingConsumer consumer(kNoServer, path, 1);
    testing::internal::CaptureStdout();
    consumer.Send(record(1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    consumer.EnableLog(true);
    testing::internal::CaptureStdout();
    consumer.Send(record(2));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "add record:" + text(2) + "\nrecord is full, delete record\n");
}

}  // namespace
