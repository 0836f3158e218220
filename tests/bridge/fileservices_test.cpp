// File, path and archive services of the bridge.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include "bridge/ldutil.h"
#include "tempdir.h"

namespace {

using numbra::test::TempDir;

// Fixture with a fresh temporary folder, a bridge and a spy on its uiTip signal. Members are built
// in declaration order, so the spy is only created once util exists and can attach to it.
class FileServices : public ::testing::Test {
protected:
    // Joins the name onto the temporary folder with "/", so names may hold subfolders such as
    // "a/b/c/out.txt".
    QString path(const QString &name) const { return QString::fromStdString(dir.path()) + "/" + name; }
    // Creates any missing parent folders first, so tests can place files deep in a tree. The
    // ASSERT_TRUE only returns from this helper; the calling test still records the failure and
    // goes on.
    void put(const QString &name, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Gives an empty array when the file cannot be opened, so a missing file compares equal to an
    // empty one.
    QByteArray bytes(const QString &name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    TempDir dir;
    LDUtil util;
    QSignalSpy tips{&util, &LDUtil::uiTip};
};

// ---- text files -----------------------------------------------------------------

TEST_F(FileServices, ReadStringCases) {
    put("plain.txt", "hello\nworld");
    put("crlf.txt", "a\r\nb\r\n");
    // Starts with the three-byte UTF-8 byte-order mark before UTF-8 text; readString is expected
    // to drop the mark.
    put("bom.txt", "\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F");
    put("empty.txt", "");
    // A folder where a file is asked for, which readString must treat like a missing file.
    QDir().mkpath(path("folder"));
    const struct {
        const char *file;
        QString expected;
    } cases[] = {
        {"plain.txt", "hello\nworld"},
        {"crlf.txt", "a\nb\n"},
        {"bom.txt", QString::fromUtf8("grüß")},
        {"empty.txt", ""},
        {"missing.txt", ""},
        {"folder", ""},
    };
    // The file name goes into the failure message so a failing row can be told apart.
    for (const auto &c : cases) EXPECT_EQ(util.readString(path(c.file)), c.expected) << c.file;
}

TEST_F(FileServices, WriteStringCreatesFolderChainAndStoresUtf8) {
    const QString target = path("a/b/c/out.txt");
    // writeString creates the whole a/b/c chain itself. The exact byte check shows the text is
    // stored as UTF-8 with no byte-order mark.
    EXPECT_TRUE(util.writeString(QString::fromUtf8("zeile 1\nzweite Zeile ü"), target));
    EXPECT_EQ(bytes("a/b/c/out.txt"), QByteArray("zeile 1\nzweite Zeile \xC3\xBC"));
    EXPECT_EQ(util.readString(target), QString::fromUtf8("zeile 1\nzweite Zeile ü"));
    // Overwrites from the start.
    EXPECT_TRUE(util.writeString("x", target));
    // A one-byte result after a longer file shows that nothing of the old content is kept past the
    // new end.
    EXPECT_EQ(bytes("a/b/c/out.txt"), QByteArray("x"));
}

TEST_F(FileServices, WriteStringResultFollowsTheFolderNotTheFile) {
    QDir().mkpath(path("existing-folder"));
    // Opening a file is impossible here because the target is a folder, yet true comes back: the
    // result only tracks whether the parent folder chain exists or could be made.
    EXPECT_TRUE(util.writeString("x", path("existing-folder"))) << "the folder exists, the file cannot open";
    // A plain file stands where the folder "blocker" would be needed, so "blocker/sub" cannot be
    // created and writeString returns false.
    put("blocker", "");
    EXPECT_FALSE(util.writeString("x", path("blocker/sub/file.txt"))) << "the folder cannot be made";
}

// ---- listing, existence, hashes -----------------------------------------------------

TEST_F(FileServices, ListFilesGivesNamesSortedWithoutDots) {
    put("list/B.txt", "");
    put("list/a.txt", "");
    put("list/.hidden", "");
    QDir().mkpath(path("list/sub"));
    // Sorting ignores case ("a.txt" before "B.txt"). Dot-prefixed names are left out, and
    // subfolders are listed by name alongside files.
    EXPECT_EQ(util.listFiles(path("list")), (QStringList{"a.txt", "B.txt", "sub"}));
    // A file path and a missing path both give an empty list rather than an error.
    EXPECT_TRUE(util.listFiles(path("list/a.txt")).isEmpty());
    EXPECT_TRUE(util.listFiles(path("nothing")).isEmpty());
}

TEST_F(FileServices, FileExistsForFilesAndFolders) {
    put("f.txt", "1");
    EXPECT_TRUE(util.fileExists(path("f.txt")));
    // The fixture's root folder itself counts as existing.
    EXPECT_TRUE(util.fileExists(QString::fromStdString(dir.path())));
    EXPECT_FALSE(util.fileExists(path("nope")));
}

TEST_F(FileServices, Md5Cases) {
    put("empty", "");
    put("abc", "abc");
    // The explicit length of 3 keeps the zero byte, so the array is not cut off at it.
    put("binary", QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(util.getMD5(path("empty")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(util.getMD5(path("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(util.getMD5(path("binary")), "ffbb8cd5a232b7d906904533e9609f48");
    // A missing file gives an empty string instead of a digest.
    EXPECT_EQ(util.getMD5(path("missing")), "");
}

// ---- deleting -----------------------------------------------------------------------

TEST_F(FileServices, RmDirAndDeleteFile) {
    put("tree/x/y.txt", "1");
    put("tree/z.txt", "2");
    EXPECT_TRUE(util.rmDir(path("tree")));
    EXPECT_FALSE(QDir(path("tree")).exists());
    // Removing a folder that never existed still reports success.
    EXPECT_TRUE(util.rmDir(path("never-there")));

    put("file.txt", "1");
    EXPECT_TRUE(util.deleteFile(path("file.txt")));
    EXPECT_FALSE(QFile::exists(path("file.txt")));
    // A second delete of the same file reports false.
    EXPECT_FALSE(util.deleteFile(path("file.txt")));
    // None of these outcomes raises a uiTip.
    EXPECT_EQ(tips.count(), 0);
}

TEST_F(FileServices, RmDirRefusesAnEmptyPath) {
    put("cwd/keep.txt", "1");
    const QString previous = QDir::currentPath();
    // The current folder is switched into cwd, so if an empty path resolved against the current
    // folder, keep.txt would be at risk. Its survival shows nothing was removed.
    ASSERT_TRUE(QDir::setCurrent(path("cwd")));
    EXPECT_FALSE(util.rmDir(QString()));
    // Restored straight after the call. EXPECT_FALSE does not return early, so this always runs
    // once setCurrent has succeeded.
    QDir::setCurrent(previous);
    EXPECT_TRUE(QFile::exists(path("cwd/keep.txt")));
}

// ---- archives -------------------------------------------------------------------------

bool makeZip(const QString &zipPath, const QList<QPair<QString, QByteArray>> &entries) {
    // Builds a zip with one entry per pair and stores the names verbatim. This lets tests create
    // entries with ".." steps or absolute names.
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdCreate)) return false;
    for (const auto &entry : entries) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first))) return false;
        file.write(entry.second);
        file.close();
    }
    zip.close();
    // False on any open failure; success also needs QuaZip to report no error after close.
    return zip.getZipError() == 0;
}

TEST_F(FileServices, UnzipExtractsIntoTheDestination) {
    // The "dir/" entry checks that nested folders are created under the destination.
    ASSERT_TRUE(makeZip(path("a.zip"), {{"top.txt", "top"}, {"dir/inner.txt", "inner"}}));
    EXPECT_TRUE(util.unzip(path("a.zip"), path("out")));
    EXPECT_EQ(bytes("out/top.txt"), "top");
    EXPECT_EQ(bytes("out/dir/inner.txt"), "inner");
    EXPECT_EQ(tips.count(), 0);
}

TEST_F(FileServices, UnzipWithoutDestinationUsesTheCurrentFolder) {
    ASSERT_TRUE(makeZip(path("a.zip"), {{"here.txt", "here"}}));
    QDir().mkpath(path("cwd"));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(path("cwd")));
    // With only the archive given, extraction goes into the process's current folder, which here
    // is cwd.
    EXPECT_TRUE(util.unzip(path("a.zip")));
    QDir::setCurrent(previous);
    EXPECT_EQ(bytes("cwd/here.txt"), "here");
}

TEST_F(FileServices, UnzipOfMissingArchiveTellsTheUser) {
    EXPECT_FALSE(util.unzip(path("missing.zip"), path("out")));
    // A missing archive gives false and exactly one uiTip, whose text is compared exactly.
    ASSERT_EQ(tips.count(), 1);
    EXPECT_EQ(tips[0][0].toString(), QString::fromUtf8("将要解压的文件不存在!"));
}

TEST_F(FileServices, UnzipOfSomethingElseStillReportsTrue) {
    put("not.zip", "this is not an archive");
    // Input that is not an archive still returns true and raises no tip.
    EXPECT_TRUE(util.unzip(path("not.zip"), path("out")));
    EXPECT_EQ(tips.count(), 0);
}

TEST_F(FileServices, UnzipNeverWritesOutsideTheDestination) {
    // Entries climb out with ".." steps, one of them hidden behind "sub/..", and one uses an
    // absolute path inside the fixture. The destination is two levels deep, so any escape would
    // land where the checks below look.
    ASSERT_TRUE(makeZip(path("evil.zip"), {{"good.txt", "good"},
                                           {"../escaped.txt", "bad"},
                                           {"sub/../../escaped2.txt", "bad"},
                                           {path("absolute.txt"), "bad"}}));
    // The call still reports true; only the good entry may appear on disk.
    EXPECT_TRUE(util.unzip(path("evil.zip"), path("box/out")));
    EXPECT_EQ(bytes("box/out/good.txt"), "good");
    EXPECT_FALSE(QFile::exists(path("box/escaped.txt")));
    EXPECT_FALSE(QFile::exists(path("box/escaped2.txt")));
    EXPECT_FALSE(QFile::exists(path("absolute.txt")));
}

}  // namespace
