// The file calls as the front end makes them: what each returns and which
// uiTip text follows a failure.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "bridge/ldutil.h"
#include "tempdir.h"

namespace {

using numbra::test::TempDir;

// Each test gets a fresh temporary folder and bridge. The spy records every uiTip the bridge emits
// during the test.
class BridgeFiles : public ::testing::Test {
protected:
    QString path(const char *name) const { return QString::fromStdString(dir.file(name)); }
    // A failed ASSERT here returns only from put, not from the test, so a later check fails
    // instead.
    void put(const char *name, const QByteArray &bytes) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const char *name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Collects the first argument of each recorded uiTip, which is the tip text.
    QStringList tipTexts() const {
        QStringList texts;
        for (const QList<QVariant> &args : tips) texts << args.value(0).toString();
        return texts;
    }

    TempDir dir;
    LDUtil util;
    // Members are built in declaration order, so util exists before the spy attaches to it and
    // outlives it.
    QSignalSpy tips{&util, &LDUtil::uiTip};
};

TEST_F(BridgeFiles, UnzipFailuresAnswerFalseWithTheirTip) {
    put("not.zip", "this is not an archive");
    put("out-keep", "");
    const struct {
        const char *archive;
        const char *tip;
    } cases[] = {
        {"missing.zip", "将要解压的文件不存在!"},
        {"not.zip", "无法读取压缩文件!"},
    };
    for (const auto &c : cases) {
        // Clearing the spy per case makes each case see only its own tip, exactly one.
        tips.clear();
        EXPECT_FALSE(util.unzip(path(c.archive), path("out"))) << c.archive;
        EXPECT_EQ(tipTexts(), QStringList{QString::fromUtf8(c.tip)}) << c.archive;
    }
}

TEST_F(BridgeFiles, WriteStringAnswersFalseWhenNothingWasWritten) {
    QDir().mkpath(path("folder"));
    // Both a folder path and /dev/full, where writes fail for lack of space, must answer false.
    // Neither may raise a tip.
    EXPECT_FALSE(util.writeString("x", path("folder")));
    EXPECT_FALSE(util.writeString("x", QStringLiteral("/dev/full")));
    EXPECT_TRUE(util.writeString("x", path("file.txt")));
    EXPECT_TRUE(tips.isEmpty());
}

// A missing source and undecodable content both leave the existing destination untouched. Even an
// unreachable destination folder gives no tip, because nothing was decoded.
TEST_F(BridgeFiles, DecodeXXTeaFailures) {
    put("dst.txt", "earlier");
    put("garbage.bin", "not protected content at all");
    EXPECT_FALSE(util.decodeXXTea(path("missing.bin"), path("dst.txt"), "k"));
    EXPECT_FALSE(util.decodeXXTea(path("garbage.bin"), path("dst.txt"), "k"));
    EXPECT_EQ(read("dst.txt"), "earlier");
    EXPECT_TRUE(tips.isEmpty()) << "no tip when there is nothing to save";
    EXPECT_FALSE(util.decodeXXTea(path("garbage.bin"), path("no/such/folder/dst.txt"), "k"));
    EXPECT_TRUE(tips.isEmpty()) << "nothing to save, so no save failure";
}

}  // namespace
