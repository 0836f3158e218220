// The crash handler's set-up, without crashing.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "crash/breakpadhandler.h"
#include "tempdir.h"

namespace {

using numbra::crash::BreakpadHandler;

// Collects the text of each Qt message while recordMessage is installed; the refusal test clears
// it first and compares it whole, so any extra message also fails that test.
QStringList s_messages;
void recordMessage(QtMsgType, const QMessageLogContext &, const QString &text) { s_messages << text; }

// The relative path holds a "/./" step, so the test checks that dumpPath returns the cleaned
// absolute form, e.g. "<app dir>/crash-handler-test-1234/dumps" for pid 1234, and that the folder
// was created.
TEST(CrashHandler, RelativeDumpFolderResolvesAgainstTheApplicationFolder) {
    const QString relative = QStringLiteral("crash-handler-test-%1/./dumps").arg(QCoreApplication::applicationPid());
    const QString expected =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + "/" + relative);
    BreakpadHandler::instance()->setDumpPath(relative);
    EXPECT_EQ(BreakpadHandler::instance()->dumpPath(), expected);
    EXPECT_TRUE(QDir(expected).exists());
    // Removes the pid-named parent, not only dumps, so nothing from this test stays beside the
    // application.
    QDir(QFileInfo(expected).path()).removeRecursively();
}

TEST(CrashHandler, FolderThatCannotBeMadeIsRefused) {
    numbra::test::TempDir dir;
    const QString blocker = QString::fromStdString(dir.file("file"));
    ASSERT_TRUE(numbra::test::writeFile(blocker.toStdString(), "not a folder"));
    // No folder can be made under a regular file, which drives setDumpPath down its refusal path.
    const QString folder = blocker + "/crashs";

    s_messages.clear();
    // The previous handler comes back right after the one call, so only what setDumpPath logs is
    // recorded.
    QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    BreakpadHandler::instance()->setDumpPath(folder);
    qInstallMessageHandler(previous);

    EXPECT_EQ(s_messages, QStringList{"Failed to set dump path which not exists: " + folder});
    EXPECT_TRUE(BreakpadHandler::instance()->dumpPath().isEmpty());
    EXPECT_TRUE(BreakpadHandler::instance()->dumpList().isEmpty());
}

TEST(CrashHandler, OneInstanceKeepsFolderAndUserId) {
    BreakpadHandler *handler = BreakpadHandler::instance();
    EXPECT_EQ(BreakpadHandler::instance(), handler);
    EXPECT_EQ(handler->crashFolder(), "crash_Numbra/");
    // The change stays on the one shared instance for the rest of the process.
    handler->setCrashFolder(true);
    EXPECT_EQ(handler->crashFolder(), "crash_NumbraTest/");

    handler->setUserId("u-3");
    EXPECT_EQ(BreakpadHandler::instance()->userId(), "u-3");
    handler->setUserId("");
    EXPECT_TRUE(handler->userId().isEmpty());
}

}  // namespace
