// decodeXXTea against files made by an encryptor written here from the
// published XXTEA algorithm (Wheeler and Needham, Corrected Block TEA).
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bridge/ldutil.h"
#include "tempdir.h"

namespace {

using numbra::test::TempDir;

// The key is cut to 16 bytes, padded with zero bytes up to 16, and packed little-endian. Byte i
// lands in word i/4 at bit 8*(i%4), so "abc" fills the low three bytes of word 0 and leaves the
// rest zero.
std::vector<uint32_t> keyWords(QByteArray key) {
    key = key.left(16);
    key.append(QByteArray(16 - key.size(), '\0'));
    std::vector<uint32_t> k(4);
    for (int i = 0; i < 16; ++i) k[i / 4] |= uint32_t(uint8_t(key[i])) << (8 * (i % 4));
    return k;
}

// btea with a positive word count: encryption.
void encrypt(std::vector<uint32_t> &v, const std::vector<uint32_t> &k) {
    const uint32_t delta = 0x9e3779b9;
    const size_t n = v.size();
    // The round count depends on the word count. For example, n = 3 gives 6 + 17 = 23 rounds and n
    // = 2 gives 32. Since protect always appends a length word, n is at least 1.
    uint32_t rounds = 6 + 52 / uint32_t(n), sum = 0, z = v[n - 1], y, e;
    size_t p;
    // mx captures z, y, sum, p and e by reference, so each call reads the values set just before
    // it.
    auto mx = [&] { return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z)); };
    do {
        sum += delta;
        e = (sum >> 2) & 3;
        for (p = 0; p < n - 1; ++p) {
            y = v[p + 1];
            z = v[p] += mx();
        }
        y = v[0];
        // The last word wraps around and mixes with v[0] as its right neighbour.
        z = v[n - 1] += mx();
    } while (--rounds);
}

// This is the inverse of the packing: four little-endian bytes per word, so the output is always
// 4*n bytes.
QByteArray toBytes(const std::vector<uint32_t> &v) {
    QByteArray out;
    for (uint32_t w : v)
        for (int b = 0; b < 4; ++b) out.append(char(w >> (8 * b)));
    return out;
}

// The protected file format: plaintext words, then the plaintext length.
QByteArray protect(const QByteArray &plain, const QByteArray &key, int lengthWord = -1) {
    // The word count rounds up. For example, 5 bytes give 2 data words with 3 zero bytes of
    // padding; the length word then makes 3.
    std::vector<uint32_t> v(size_t((plain.size() + 3) / 4), 0);
    for (int i = 0; i < plain.size(); ++i) v[i / 4] |= uint32_t(uint8_t(plain[i])) << (8 * (i % 4));
    // A non-negative lengthWord writes a deliberately wrong length. The default of -1 writes the
    // real size.
    v.push_back(uint32_t(lengthWord < 0 ? plain.size() : lengthWord));
    encrypt(v, keyWords(key));
    return toBytes(v);
}

class DecodeXXTea : public ::testing::Test {
protected:
    QString path(const char *name) const { return QString::fromStdString(dir.file(name)); }
    void put(const char *name, const QByteArray &data) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QByteArray decode(const QByteArray &source, const QString &key, bool *result = nullptr) {
        put("src.bin", source);
        // Removing the old output first makes the existence check reflect this call only. If the
        // file is missing, readAll returns empty after the expectation has already failed.
        QFile::remove(path("dst.txt"));
        const bool ok = util.decodeXXTea(path("src.bin"), path("dst.txt"), key);
        if (result) *result = ok;
        EXPECT_TRUE(QFile::exists(path("dst.txt")));
        QFile f(path("dst.txt"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    TempDir dir;
    LDUtil util;
    // Members are built in declaration order, so the spy must stay after util, which it connects
    // to.
    QSignalSpy tips{&util, &LDUtil::uiTip};
};

TEST_F(DecodeXXTea, RecoversPlaintextOfManyLengths) {
    // The lengths straddle word boundaries (3, 4, 5 and 7, 8, 9), which exercises the zero padding
    // in the last data word.
    for (int length : {1, 3, 4, 5, 7, 8, 9, 31, 100, 1000}) {
        QByteArray plain;
        for (int i = 0; i < length; ++i) plain.append(char('a' + i % 26));
        bool ok = false;
        EXPECT_EQ(decode(protect(plain, "secret"), "secret", &ok), plain) << length;
        EXPECT_TRUE(ok);
    }
}

TEST_F(DecodeXXTea, KeyIsFittedToSixteenBytes) {
    const QByteArray plain = "fitted keys";
    // The first case passes only if decodeXXTea also keeps just the first 16 key bytes.
    EXPECT_EQ(decode(protect(plain, "0123456789abcdef"), "0123456789abcdefWXYZ"), plain) << "long key cut";
    EXPECT_EQ(decode(protect(plain, QByteArray("abc\0\0\0\0\0\0\0\0\0\0\0\0\0", 16)), "abc"), plain)
        << "short key padded with zero bytes";
}

TEST_F(DecodeXXTea, StopsAtTheFirstZeroByte) {
    // The zero byte sits at index 4, so everything after it is dropped even though the length word
    // says 9.
    EXPECT_EQ(decode(protect(QByteArray("text\0tail", 9), "k"), "k"), "text");
}

TEST_F(DecodeXXTea, LengthWordOutsideItsBoundsGivesNothing) {
    // Three words: a valid length lies between 5 and 8.
    const QByteArray plain = "12345678";
    const struct {
        int lengthWord;
        QByteArray expected;
    } cases[] = {{4, ""}, {5, "12345"}, {8, "12345678"}, {9, ""}, {-2 /* 0xfffffffe */, ""}};
    for (const auto &c : cases) {
        // The two data words stand for plain, written out directly so the length word can be set
        // to any value.
        std::vector<uint32_t> v{0x34333231u, 0x38373635u, uint32_t(c.lengthWord)};
        encrypt(v, keyWords("k"));
        bool ok = false;
        EXPECT_EQ(decode(toBytes(v), "k", &ok), c.expected) << c.lengthWord;
        EXPECT_TRUE(ok);
    }
}

TEST_F(DecodeXXTea, EightByteSourceWithBadLengthLeavesDestinationEmpty) {
    // There is one data word, so only lengths 1 through 4 fit, and 7 falls outside them.
    std::vector<uint32_t> v{0x64636261u, 7u};
    encrypt(v, keyWords("k"));
    bool ok = false;
    EXPECT_EQ(decode(toBytes(v), "k", &ok), "");
    EXPECT_TRUE(ok);
}

TEST_F(DecodeXXTea, WrongKeyGivesAnEmptyDestination) {
    bool ok = false;
    // A wrong key is not reported as a failure: the call returns true and the destination is
    // empty.
    EXPECT_EQ(decode(protect("a secret text", "right"), "wrong", &ok), "");
    EXPECT_TRUE(ok);
}

TEST_F(DecodeXXTea, TinyAndOddSourcesAreSafe) {
    // These are sizes of 0, 1, 4, 5 and 9 bytes: too short for two words, or not a whole number of
    // words. Each is expected to give an empty destination and true.
    const QByteArray cases[] = {QByteArray(), QByteArray("\x01"), QByteArray("abcd"), QByteArray("abcde"),
                                QByteArray("abcdefghi")};
    for (const QByteArray &source : cases) {
        bool ok = false;
        EXPECT_EQ(decode(source, "k", &ok), "") << source.size();
        EXPECT_TRUE(ok);
    }
}

TEST_F(DecodeXXTea, MissingSourceAndUnwritableDestination) {
    EXPECT_FALSE(util.decodeXXTea(path("missing.bin"), path("dst.txt"), "k"));
    EXPECT_FALSE(QFile::exists(path("dst.txt")));
    // A missing source fails silently, without a tip. Only the unwritable destination below emits
    // exactly one uiTip with the expected text.
    EXPECT_EQ(tips.count(), 0);

    put("src.bin", protect("x", "k"));
    EXPECT_FALSE(util.decodeXXTea(path("src.bin"), path("no/such/folder/dst.txt"), "k"));
    ASSERT_EQ(tips.count(), 1);
    EXPECT_EQ(tips[0][0].toString(), QString::fromUtf8("无法保存文件!"));
}

}  // namespace
