// The log file and the message handler.
#include "host/logfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <mutex>
#include "tempdir.h"

namespace {

using numbra::test::TempDir;

// Yields an empty string when the file cannot be opened, so a missing log reads as empty text
// rather than stopping the test.
QString readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// ---- line formats -----------------------------------------------------------

struct FormatCase {
    // One row: the message type, the context's file, function and line (file and function may be
    // null), and the exact line formatMessage must build for the text "hello".
    const char *name;
    QtMsgType type;
    const char *file;
    const char *function;
    int line;
    const char *expected;
};

class MessageFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(MessageFormat, ComposesTheLine) {
    const FormatCase &c = GetParam();
    QMessageLogContext context(c.file, c.line, c.function, "default");
    EXPECT_EQ(numbra::host::logging::formatMessage(c.type, context, QStringLiteral("hello")).toStdString(), c.expected);
}

// The rows pin each format. Debug is written with the "Warning: " prefix and no location. Warning,
// critical and fatal append " from file,function,line", and null context fields become empty
// pieces, giving ",,0". Info is the bare text. For example, Critical at b.cpp, g(int), 12 gives
// "Critical: hello from b.cpp,g(int),12".
INSTANTIATE_TEST_SUITE_P(
    Types, MessageFormat,
    ::testing::Values(FormatCase{"Debug", QtDebugMsg, "a.cpp", "f()", 7, "Warning: hello"},
                      FormatCase{"Warning", QtWarningMsg, "a.cpp", "f()", 7, "Warning: hello from a.cpp,f(),7"},
                      FormatCase{"WarningNoContext", QtWarningMsg, nullptr, nullptr, 0, "Warning: hello from ,,0"},
                      FormatCase{"Critical", QtCriticalMsg, "b.cpp", "g(int)", 12,
                                 "Critical: hello from b.cpp,g(int),12"},
                      FormatCase{"CriticalNoContext", QtCriticalMsg, nullptr, nullptr, 0, "Critical: hello from ,,0"},
                      FormatCase{"Fatal", QtFatalMsg, "c.cpp", "h()", 1, "Fatal: hello from c.cpp,h(),1"},
                      FormatCase{"Info", QtInfoMsg, "a.cpp", "f()", 7, "hello"}),
    [](const auto &info) { return std::string(info.param.name); });

// Both the message and the file name hold %-placeholders, and the expected line keeps them
// literally. A composition that substituted into text it had already inserted would turn "%1" or
// "%2" into other pieces and fail here.
TEST(MessageFormat, PlaceholdersInTheMessageAreNotExpanded) {
    QMessageLogContext context("%2.cpp", 3, "f", "default");
    EXPECT_EQ(numbra::host::logging::formatMessage(QtWarningMsg, context, QStringLiteral("50% %1 done")),
              QStringLiteral("Warning: 50% %1 done from %2.cpp,f,3"));
}

// ---- initLog / writeLog -----------------------------------------------------

TEST(LogFile, InitLogCreatesFolderAndEmptiesAnExistingLog) {
    TempDir dir;
    // Neither "a" nor "b" exists yet, so initLog has to create both folder levels.
    const QString path = QString::fromStdString(dir.path()) + "/a/b/log.txt";
    ASSERT_TRUE(numbra::host::logging::initLog(path));
    numbra::host::logging::writeLog(QStringLiteral("old line"), path);
    // writeLog can return before the line reaches the file, so pending writes are drained before
    // reading it.
    numbra::host::logging::waitForPendingWrites();
    ASSERT_TRUE(readAll(path).contains("old line"));

    // A second initLog on the same path empties the file. Afterwards the file holds one
    // Qt::TextDate timestamp and a newline, so splitting at '\n' gives exactly the stamp and an
    // empty last element.
    ASSERT_TRUE(numbra::host::logging::initLog(path));
    const QString text = readAll(path);
    EXPECT_FALSE(text.contains("old line"));
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].isEmpty());
    const QDateTime stamp = QDateTime::fromString(lines[0], Qt::TextDate);
    ASSERT_TRUE(stamp.isValid()) << lines[0].toStdString();
    // The stamp may differ from the current time by up to two minutes.
    EXPECT_LT(qAbs(stamp.secsTo(QDateTime::currentDateTime())), 120);
}

TEST(LogFile, InitLogFailsWhenTheFolderCannotBeMade) {
    TempDir dir;
    // A plain file stands where a folder is needed, so blocker/sub cannot be created and initLog
    // must report false.
    const QString blocker = QString::fromStdString(dir.file("plain"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(numbra::host::logging::initLog(blocker + "/sub/log.txt"));
}

TEST(LogFile, WriteLogIntoMissingFolderReturnsTrueAndWritesNothing) {
    TempDir dir;
    const QString folder = QString::fromStdString(dir.file("missing"));
    // writeLog still returns true for a path whose folder is missing. It does not create the
    // folder, so nothing is written.
    EXPECT_TRUE(numbra::host::logging::writeLog(QStringLiteral("x"), folder + "/log.txt"));
    numbra::host::logging::waitForPendingWrites();
    EXPECT_FALSE(QDir(folder).exists());
}

TEST(LogFile, ConcurrentAppendsLeaveEveryLineIntact) {
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("log.txt"));
    constexpr int kThreads = 8;
    // 8 threads × 1250 lines gives 10000 lines of about 130 characters each, enough that
    // unserialised appends would likely interleave or tear lines.
    constexpr int kPerThread = 1250;
    const QString padding(120, QLatin1Char('x'));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                numbra::host::logging::writeLog(QStringLiteral("t%1-%2-%3").arg(t).arg(i).arg(padding), path);
            }
        });
    }
    for (auto &thread : threads) thread.join();
    numbra::host::logging::waitForPendingWrites();

    QStringList lines = readAll(path).split('\n');
    // The file ends with a newline, so the last split element must be empty; it is removed before
    // counting.
    ASSERT_EQ(lines.takeLast(), QString());
    ASSERT_EQ(lines.size(), kThreads * kPerThread);
    QSet<QString> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kPerThread; ++i) expected.insert(QStringLiteral("t%1-%2-%3").arg(t).arg(i).arg(padding));
    // With the count checked above, equality of the sets means no line was lost, duplicated or
    // mixed with another.
    EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()), expected);

    // Each thread's lines appear in the order that thread wrote them.
    std::vector<int> next(kThreads, 0);
    int outOfOrder = 0;
    for (const QString &line : qAsConst(lines)) {
        const QStringList parts = line.split('-');
        // A line such as "t3-17-xxx…" splits at '-' into "t3" and "17"; mid(1) drops the 't'. The
        // padding holds no '-', so parts 0 and 1 are always the thread and the index.
        const int t = parts.value(0).mid(1).toInt();
        const int i = parts.value(1).toInt();
        if (i != next[t]) ++outOfOrder;
        next[t] = i + 1;
    }
    EXPECT_EQ(outOfOrder, 0) << "lines written out of their thread's order";
}

// ---- the handler with a receiver of errors --------------------------------------

class MessageHandler : public ::testing::Test {
protected:
    void SetUp() override {
        // Points the data home into the temp folder before asking for AppDataLocation, so the log
        // path resolves below it, under the organization and application names set next.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.path()));
        QCoreApplication::setOrganizationName("Ormond");
        QCoreApplication::setApplicationName("Numbra");
        logPath = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/log.txt";
        ASSERT_TRUE(numbra::host::logging::initLog(logPath));
        // The sink can be called from any thread, so the error list and the recorded thread ids
        // are guarded by errorsLock. Each id is kept so a test can check which thread made the
        // call.
        numbra::host::logging::setErrorSink([this](const QString &text) {
            std::lock_guard<std::mutex> lock(errorsLock);
            errors << text;
            errorThreads.push_back(std::this_thread::get_id());
        });
        // The handler is installed last, after the log and the sink exist, and the previous
        // handler is kept so TearDown can put it back.
        previous = qInstallMessageHandler(numbra::host::logging::messageHandler);
    }
    void TearDown() override {
        // The previous handler is restored before the sink is cleared, then queued writes are
        // drained before the temp folder is removed along with the fixture.
        qInstallMessageHandler(previous);
        numbra::host::logging::setErrorSink({});
        numbra::host::logging::waitForPendingWrites();
    }
    QStringList frontEndErrors() {
        std::lock_guard<std::mutex> lock(errorsLock);
        return errors;
    }
    QStringList logLines() {
        // Messages passed to the handler may still be queued for the file, so they are drained
        // before the log is read.
        numbra::host::logging::waitForPendingWrites();
        return readAll(logPath).split('\n');
    }

    TempDir dir;
    std::mutex errorsLock;
    QStringList errors;
    std::vector<std::thread::id> errorThreads;
    QString logPath;
    QtMessageHandler previous = nullptr;
};

// Debug text goes only to standard error, quoted and with the "Warning: " prefix. It reaches
// neither the log nor the error sink.
TEST_F(MessageHandler, DebugGoesToStandardErrorOnlyQuoted) {
    testing::internal::CaptureStderr();
    qDebug("plain debug text");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\"Warning: plain debug text\""), std::string::npos) << err;
    EXPECT_FALSE(logLines().contains("Warning: plain debug text"));
    EXPECT_TRUE(frontEndErrors().isEmpty());
}

TEST_F(MessageHandler, CriticalReachesLogAndFrontEndWithTheSameText) {
    // The sink and the log receive the same formatted text. The expected location here is empty,
    // ",,0".
    qCritical("disk on fire");
    const QString expected = QStringLiteral("Critical: disk on fire from ,,0");
    EXPECT_EQ(frontEndErrors(), QStringList{expected});
    EXPECT_TRUE(logLines().contains(expected));
}

// The sink is called on the thread that logged, not on the main thread. The single recorded id
// must equal the worker's id.
TEST_F(MessageHandler, CriticalFromWorkerThreadReachesLogAndReceiverOnThatThread) {
    std::thread::id workerId;
    std::thread worker([&workerId] {
        workerId = std::this_thread::get_id();
        qCritical("from a worker");
    });
    worker.join();
    const QString expected = QStringLiteral("Critical: from a worker from ,,0");
    EXPECT_TRUE(logLines().contains(expected));
    EXPECT_EQ(frontEndErrors(), QStringList{expected});
    std::lock_guard<std::mutex> lock(errorsLock);
    ASSERT_EQ(errorThreads.size(), 1u);
    EXPECT_EQ(errorThreads[0], workerId) << "the receiver decides how to reach its own thread";
}

// A warning reaches neither the log file nor the error sink.
TEST_F(MessageHandler, WarningIsNotLogged) {
    qWarning("just a warning");
    EXPECT_FALSE(logLines().join('\n').contains("just a warning"));
    EXPECT_TRUE(frontEndErrors().isEmpty());
}

TEST(MessageHandlerDeath, FatalLineIsInTheFileAfterTheProcessEnded) {
    // The dying child re-runs this test from its start, so the folder must be
    // one that both processes name alike.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe death-test style starts the test binary again for the child, which runs this
    // test from its start. The root is built from the build directory, which both processes share.
    const QString root = QStringLiteral(NUMBRA_BINARY_DIR "/test-scratch/fatal-log");
    // Leftovers from earlier runs are removed, so the final check can only match a line written in
    // this run.
    QDir(root).removeRecursively();
    qputenv("XDG_DATA_HOME", root.toUtf8());
    QCoreApplication::setOrganizationName("Ormond");
    QCoreApplication::setApplicationName("Numbra");
    const QString logPath = root + "/Ormond/Numbra/log.txt";
    // The empty pattern accepts any output on standard error; only the process ending is required.
    EXPECT_DEATH(
        {
            numbra::host::logging::initLog(logPath);
            numbra::host::logging::setErrorSink([](const QString &) {});
            qInstallMessageHandler(numbra::host::logging::messageHandler);
            qFatal("the end");
        },
        "");
    // Read after the child has ended: the fatal line must already be in the file, so the handler
    // has to write it before the process aborts rather than leave it queued.
    EXPECT_TRUE(readAll(logPath).split('\n').contains("Fatal: the end from ,,0")) << readAll(logPath).toStdString();
}

}  // namespace
