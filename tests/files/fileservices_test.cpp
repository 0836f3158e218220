// File, path and archive services.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include "files/fileservices.h"
#include "tempdir.h"

namespace {

using numbra::test::TempDir;
namespace files = numbra::files;

// Tests the file services for text reading and writing, listing, existence, MD5 hashes, deletion
// and zip extraction, each inside a fresh temporary folder. The fixture's path joins a name onto
// that folder, put writes bytes after creating any parent folders, and bytes reads a file back or
// gives an empty array if it cannot be opened. Archives are built with QuaZip through makeZip or
// by hand, sometimes damaged or carrying hostile entry names, and the tests check both the error
// code returned and that nothing outside the expected place changed.
class FileServices : public ::testing::Test {
protected:
    QString path(const QString &name) const { return QString::fromStdString(dir.path()) + "/" + name; }
    void put(const QString &name, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray bytes(const QString &name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    TempDir dir;
};

// ---- text files -----------------------------------------------------------------

TEST_F(FileServices, ReadStringCases) {
    // Plain text keeps its lone LF line ends; the CRLF file must come back with CR removed.
    put("plain.txt", "hello\nworld");
    put("crlf.txt", "a\r\nb\r\n");
    // A UTF-8 byte-order mark followed by UTF-8 text; the mark must be dropped from the result.
    put("bom.txt", "\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F");
    put("empty.txt", "");
    // A folder passed as a file, like a missing file, must read as an empty string.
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
    for (const auto &c : cases) EXPECT_EQ(files::readString(path(c.file)), c.expected) << c.file;
}

TEST_F(FileServices, WriteStringCreatesFolderChainAndStoresUtf8) {
    const QString target = path("a/b/c/out.txt");
    // The three missing folders a, b and c are created before writing.
    EXPECT_TRUE(files::writeString(QString::fromUtf8("zeile 1\nzweite Zeile ü"), target).ok());
    EXPECT_EQ(bytes("a/b/c/out.txt"), QByteArray("zeile 1\nzweite Zeile \xC3\xBC"));
    EXPECT_EQ(files::readString(target), QString::fromUtf8("zeile 1\nzweite Zeile ü"));
    // Overwrites from the start.
    EXPECT_TRUE(files::writeString("x", target).ok());
    EXPECT_EQ(bytes("a/b/c/out.txt"), QByteArray("x"));
}

TEST_F(FileServices, WriteStringFailuresKeepTheOldContent) {
    QDir().mkpath(path("existing-folder"));
    put("blocker", "");
    const struct {
        const char *what;
        QString target;
        int code;
    } cases[] = {
        {"onto a folder", path("existing-folder"), files::SaveFailed},
        {"under a file", path("blocker/sub/file.txt"), files::FolderFailed},
        {"onto a full device", QStringLiteral("/dev/full"), files::SaveFailed},
    };
    for (const auto &c : cases) {
        const numbra::Result written = files::writeString("new", c.target);
        EXPECT_FALSE(written.ok()) << c.what;
        EXPECT_EQ(written.error().code, c.code) << c.what;
    }
    // The folder that was the target still exists after the failed write.
    EXPECT_TRUE(QDir(path("existing-folder")).exists());
    // /dev/full is still a device and not a regular file, so the failed write did not replace it.
    EXPECT_TRUE(QFileInfo("/dev/full").exists() && !QFileInfo("/dev/full").isFile()) << "the device is still one";
}

TEST_F(FileServices, WriteStringReplacesThroughATemporaryFile) {
    put("doc/old.txt", "old content");
    // A file whose replacement cannot be renamed into place keeps its content:
    // a folder of the temporary file's name is in the way of nothing, so
    // block the write instead with a name that is a folder.
    QDir().mkpath(path("doc/sub.txt"));
    // The target name is a folder, so the write must fail.
    EXPECT_FALSE(files::writeString("new", path("doc/sub.txt")).ok());
    EXPECT_TRUE(files::writeString("new content", path("doc/old.txt")).ok());
    EXPECT_EQ(bytes("doc/old.txt"), "new content");
    // Hidden entries are listed too, so a leftover temporary file whose name starts with a dot
    // would show up.
    EXPECT_EQ(QDir(path("doc")).entryList(QDir::Files | QDir::Hidden), QStringList{"old.txt"})
        << "no temporary file is left behind";
}

// ---- listing, existence, hashes -----------------------------------------------------

TEST_F(FileServices, ListFilesGivesNamesSortedWithoutDots) {
    put("list/B.txt", "");
    put("list/a.txt", "");
    put("list/.hidden", "");
    QDir().mkpath(path("list/sub"));
    // Names only, not full paths; folders are included, hidden entries are not, and the order
    // ignores case, so a.txt comes before B.txt.
    EXPECT_EQ(files::listFiles(path("list")), (QStringList{"a.txt", "B.txt", "sub"}));
    // A path to a file, or to nothing, lists nothing.
    EXPECT_TRUE(files::listFiles(path("list/a.txt")).isEmpty());
    EXPECT_TRUE(files::listFiles(path("nothing")).isEmpty());
}

TEST_F(FileServices, FileExistsForFilesAndFolders) {
    put("f.txt", "1");
    EXPECT_TRUE(files::fileExists(path("f.txt")));
    // fileExists is true for a folder as well as a file.
    EXPECT_TRUE(files::fileExists(QString::fromStdString(dir.path())));
    EXPECT_FALSE(files::fileExists(path("nope")));
}

TEST_F(FileServices, Md5Cases) {
    put("empty", "");
    put("abc", "abc");
    put("binary", QByteArray("\x00\x01\xff", 3));
    // Lower-case hexadecimal digests; a missing file gives an empty string, not the digest of no
    // data.
    EXPECT_EQ(files::getMD5(path("empty")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(files::getMD5(path("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(files::getMD5(path("binary")), "ffbb8cd5a232b7d906904533e9609f48");
    EXPECT_EQ(files::getMD5(path("missing")), "");
}

// ---- deleting -----------------------------------------------------------------------

TEST_F(FileServices, RmDirAndDeleteFile) {
    put("tree/x/y.txt", "1");
    put("tree/z.txt", "2");
    EXPECT_TRUE(files::rmDir(path("tree")));
    EXPECT_FALSE(QDir(path("tree")).exists());
    // Removing a folder that does not exist counts as success, but deleting a file that is already
    // gone does not.
    EXPECT_TRUE(files::rmDir(path("never-there")));

    put("file.txt", "1");
    EXPECT_TRUE(files::deleteFile(path("file.txt")));
    EXPECT_FALSE(QFile::exists(path("file.txt")));
    EXPECT_FALSE(files::deleteFile(path("file.txt")));
}

TEST_F(FileServices, RmDirRefusesAnEmptyPath) {
    put("cwd/keep.txt", "1");
    // The working folder is moved into cwd so that an empty path resolving to the working folder
    // would delete keep.txt.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(path("cwd")));
    EXPECT_FALSE(files::rmDir(QString()));
    // Restored before the check so a failed assertion does not leave other tests in the wrong
    // folder.
    QDir::setCurrent(previous);
    EXPECT_TRUE(QFile::exists(path("cwd/keep.txt")));
}

// ---- archives -------------------------------------------------------------------------

bool makeZip(const QString &zipPath, const QList<QPair<QString, QByteArray>> &entries) {
    QuaZip zip(zipPath);
    // False as soon as the archive or any entry cannot be opened for writing; otherwise the
    // archive's error state after closing decides.
    if (!zip.open(QuaZip::mdCreate)) return false;
    for (const auto &entry : entries) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first))) return false;
        file.write(entry.second);
        file.close();
    }
    zip.close();
    return zip.getZipError() == 0;
}

TEST_F(FileServices, UnzipExtractsIntoTheDestination) {
    ASSERT_TRUE(makeZip(path("a.zip"), {{"top.txt", "top"}, {"dir/inner.txt", "inner"}}));
    EXPECT_TRUE(files::unzip(path("a.zip"), path("out")).ok());
    EXPECT_EQ(bytes("out/top.txt"), "top");
    EXPECT_EQ(bytes("out/dir/inner.txt"), "inner");
}

TEST_F(FileServices, UnzipWithoutDestinationUsesTheCurrentFolder) {
    ASSERT_TRUE(makeZip(path("a.zip"), {{"here.txt", "here"}}));
    QDir().mkpath(path("cwd"));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(path("cwd")));
    // An empty destination extracts into the process's working folder.
    EXPECT_TRUE(files::unzip(path("a.zip"), QString()).ok());
    QDir::setCurrent(previous);
    EXPECT_EQ(bytes("cwd/here.txt"), "here");
}

TEST_F(FileServices, UnzipFailuresLeaveTheDestinationAsItWas) {
    put("out/keep.txt", "the user's file");
    put("not.zip", "this is not an archive");
    // Bytes that do not compress, so that the flipped byte lies inside the entry's data.
    QByteArray noise(4096, '\0');
    quint32 state = 12345;
    // A linear congruential sequence from a fixed seed, keeping the top byte of each state, so the
    // archive is the same on every run and its data does not compress.
    for (char &b : noise) b = char((state = state * 1103515245u + 12345u) >> 24);
    ASSERT_TRUE(makeZip(path("update.zip"), {{"keep.txt", "new keep"}, {"second.txt", noise}}));
    // One flipped byte inside the second entry's data breaks its checksum.
    QByteArray damaged = bytes("update.zip");
    // indexOf finds the name in the entry's local header, which comes before its data; 10 skips
    // the name, and 100 more lands inside the stored data, past any extra field the header may
    // carry.
    const int at = damaged.indexOf("second.txt") + 10 + 100;
    // Flipping the lowest bit of that one byte leaves the archive's structure intact but makes the
    // entry's checksum mismatch.
    damaged[at] = char(damaged[at] ^ 0x01);
    put("damaged.zip", damaged);
    const struct {
        const char *archive;
        int code;
    } cases[] = {
        {"missing.zip", files::NotFound},
        {"not.zip", files::NotAnArchive},
        {"damaged.zip", files::NotAnArchive},
    };
    // Every failure must leave keep.txt with the user's text and must not create second.txt, even
    // though the damaged archive's first entry is intact.
    for (const auto &c : cases) {
        const numbra::Result extracted = files::unzip(path(c.archive), path("out"));
        EXPECT_FALSE(extracted.ok()) << c.archive;
        EXPECT_EQ(extracted.error().code, c.code) << c.archive;
        EXPECT_EQ(bytes("out/keep.txt"), "the user's file") << c.archive;
        EXPECT_FALSE(QFile::exists(path("out/second.txt"))) << c.archive;
    }
    // No staging folder is left beside the destination.
    const QStringList folders =
        QDir(QString::fromStdString(dir.path())).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_EQ(folders, QStringList{"out"});
    // The intact archive replaces the file.
    EXPECT_TRUE(files::unzip(path("update.zip"), path("out")).ok());
    EXPECT_EQ(bytes("out/keep.txt"), "new keep");
}

TEST_F(FileServices, UnzipRefusesLinksThatCouldLeadOutside) {
    put("outside/config.ini", "outside");
    // A link entry "lnk" to the outside folder, then "lnk/config.ini".
    {
        QuaZip zip(path("link.zip"));
        ASSERT_TRUE(zip.open(QuaZip::mdCreate));
        QuaZipNewInfo link("lnk");
        // The upper 16 bits of the external attributes carry Unix mode bits; 0120777 is the
        // symbolic-link file type with full permissions, and the entry's data is the link target.
        link.externalAttr = (0120777u << 16);
        QuaZipFile entry(&zip);
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly, link));
        entry.write(path("outside").toUtf8());
        entry.close();
        QuaZipFile through(&zip);
        // A second entry that would be written through the link into the outside folder if the
        // link were created first.
        ASSERT_TRUE(through.open(QIODevice::WriteOnly, QuaZipNewInfo("lnk/config.ini")));
        through.write("overwritten");
        through.close();
        zip.close();
    }
    const numbra::Result extracted = files::unzip(path("link.zip"), path("box"));
    EXPECT_FALSE(extracted.ok());
    // The whole extraction is refused, the outside file keeps its content, and no link is left in
    // the destination.
    EXPECT_EQ(extracted.error().code, files::UnsafeEntry);
    EXPECT_EQ(bytes("outside/config.ini"), "outside");
    EXPECT_FALSE(QFileInfo(path("box/lnk")).isSymLink());
}

TEST_F(FileServices, UnzipNeverWritesOutsideTheDestination) {
    // One ordinary entry beside a parent-relative name, a name that climbs out through a
    // subfolder, and an absolute path.
    ASSERT_TRUE(makeZip(path("evil.zip"), {{"good.txt", "good"},
                                           {"../escaped.txt", "bad"},
                                           {"sub/../../escaped2.txt", "bad"},
                                           {path("absolute.txt"), "bad"}}));
    // Extraction still reports success: the ordinary entry is written and the three escaping
    // entries are not written anywhere.
    EXPECT_TRUE(files::unzip(path("evil.zip"), path("box/out")).ok());
    EXPECT_EQ(bytes("box/out/good.txt"), "good");
    EXPECT_FALSE(QFile::exists(path("box/escaped.txt")));
    EXPECT_FALSE(QFile::exists(path("box/escaped2.txt")));
    EXPECT_FALSE(QFile::exists(path("absolute.txt")));
}

}  // namespace
