// decodeXXTea against files made by an encryptor written here from the
// published XXTEA algorithm (Wheeler and Needham, Corrected Block TEA).
#include <QFile>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "files/fileservices.h"
#include "tempdir.h"

namespace {

using numbra::test::TempDir;

// Checks decodeXXTea against protected files built here: the plaintext is packed into
// little-endian 32-bit words, a length word is appended, and the words are enciphered with a local
// XXTEA encryptor under a key fitted to 16 bytes. The fixture's decode helper writes the source,
// seeds the destination with earlier content and then calls decodeXXTea; on failure it checks for
// NoPlaintext and that the destination kept its earlier content. Tests cover many plaintext
// lengths, key fitting, a zero byte inside the plaintext, out-of-range length words, malformed
// sizes, wrong keys, source and destination at the same path, a missing source and an unwritable
// destination.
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
    // The round count falls as blocks grow: two words give 6 + 26 = 32 rounds, three words give 6
    // + 17 = 23.
    uint32_t rounds = 6 + 52 / uint32_t(n), sum = 0, z = v[n - 1], y, e;
    size_t p;
    // Captures z, y, sum, p and e by reference, so each call mixes with the values current at that
    // step of the loop.
    auto mx = [&] { return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z)); };
    do {
        sum += delta;
        e = (sum >> 2) & 3;
        for (p = 0; p < n - 1; ++p) {
            y = v[p + 1];
            z = v[p] += mx();
        }
        y = v[0];
        // The last word wraps around and mixes with v[0] as its y.
        z = v[n - 1] += mx();
    } while (--rounds);
}

QByteArray toBytes(const std::vector<uint32_t> &v) {
    QByteArray out;
    for (uint32_t w : v)
        for (int b = 0; b < 4; ++b) out.append(char(w >> (8 * b)));
    return out;
}

// The protected file format: plaintext words, then the plaintext length.
QByteArray protect(const QByteArray &plain, const QByteArray &key, int lengthWord = -1) {
    // Rounded up to whole words with zero padding: 5 bytes take 2 words, then the length word
    // makes 3, 12 bytes in all.
    std::vector<uint32_t> v(size_t((plain.size() + 3) / 4), 0);
    for (int i = 0; i < plain.size(); ++i) v[i / 4] |= uint32_t(uint8_t(plain[i])) << (8 * (i % 4));
    // A negative lengthWord stores the true length; any other value is stored as given, so tests
    // can write a wrong length.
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
    QByteArray read(const char *name) {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    /// The plaintext written to a destination that held earlier content; a
    /// failed decryption must leave that content as it was.
    QByteArray decode(const QByteArray &source, const QString &key, bool *result = nullptr) {
        put("src.bin", source);
        put("dst.txt", "earlier content");
        // The source and the destination are rewritten on every call, so each case starts from the
        // same files.
        const numbra::Result decoded = numbra::files::decodeXXTea(path("src.bin"), path("dst.txt"), key);
        if (result) *result = decoded.ok();
        if (!decoded.ok()) {
            EXPECT_EQ(decoded.error().code, numbra::files::NoPlaintext);
            EXPECT_EQ(read("dst.txt"), "earlier content");
            return QByteArray();
        }
        return read("dst.txt");
    }

    TempDir dir;
};

TEST_F(DecodeXXTea, RecoversPlaintextOfManyLengths) {
    // Length 1 gives the smallest block, one data word plus the length word; lengths that are not
    // multiples of four check that the padding is cut off.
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
    // The protecting key is exactly the first 16 bytes of the decoding key, so cutting longer keys
    // must be what the decoder does.
    EXPECT_EQ(decode(protect(plain, "0123456789abcdef"), "0123456789abcdefWXYZ"), plain) << "long key cut";
    // The protecting key is "abc" followed by 13 zero bytes, so a three-byte key must be padded
    // with zeros.
    EXPECT_EQ(decode(protect(plain, QByteArray("abc\0\0\0\0\0\0\0\0\0\0\0\0\0", 16)), "abc"), plain)
        << "short key padded with zero bytes";
}

TEST_F(DecodeXXTea, StopsAtTheFirstZeroByte) {
    // The stored length is 9, but the output ends at the first zero byte, giving four bytes.
    EXPECT_EQ(decode(protect(QByteArray("text\0tail", 9), "k"), "k"), "text");
}

TEST_F(DecodeXXTea, LengthWordOutsideItsBoundsGivesNothing) {
    // Three words: a valid length lies between 5 and 8.
    const QByteArray plain = "12345678";
    const struct {
        int lengthWord;
        QByteArray expected;
        bool ok;
    } cases[] = {{4, "", false}, {5, "12345", true}, {8, "12345678", true}, {9, "", false},
                 {-2 /* 0xfffffffe */, "", false}};
    for (const auto &c : cases) {
        // The two data words carry plain's eight bytes, as the expected outputs for lengths 5 and
        // 8 show.
        std::vector<uint32_t> v{0x34333231u, 0x38373635u, uint32_t(c.lengthWord)};
        encrypt(v, keyWords("k"));
        // Starts at the opposite of the expected outcome so a decode that never sets the flag
        // fails the check.
        bool ok = !c.ok;
        EXPECT_EQ(decode(toBytes(v), "k", &ok), c.expected) << c.lengthWord;
        EXPECT_EQ(ok, c.ok) << c.lengthWord;
    }
}

TEST_F(DecodeXXTea, NoPlaintextFailsAndKeepsTheDestination) {
    // Two words, so only 1 to 4 bytes fit; a stored length of 7 is out of range.
    std::vector<uint32_t> badLength{0x64636261u, 7u};
    encrypt(badLength, keyWords("k"));
    const struct {
        const char *what;
        QByteArray source;
        QString key;
    } cases[] = {
        {"eight bytes with a bad length word", toBytes(badLength), "k"},
        {"wrong key", protect("a secret text", "right"), "wrong"},
        {"empty", QByteArray(), "k"},
        {"one byte", QByteArray("\x01"), "k"},
        {"one word", QByteArray("abcd"), "k"},
        {"five bytes", QByteArray("abcde"), "k"},
        {"nine bytes", QByteArray("abcdefghi"), "k"},
    };
    for (const auto &c : cases) {
        bool ok = true;
        EXPECT_EQ(decode(c.source, c.key, &ok), "") << c.what;
        EXPECT_FALSE(ok) << c.what;
    }
}

TEST_F(DecodeXXTea, SamePathAsSourceAndDestination) {
    put("same.bin", protect("plain text in place", "k"));
    // Decoding in place replaces the protected file with its plaintext.
    EXPECT_TRUE(numbra::files::decodeXXTea(path("same.bin"), path("same.bin"), "k").ok());
    EXPECT_EQ(read("same.bin"), "plain text in place");
    // A wrong key leaves the protected source whole.
    const QByteArray protectedBytes = protect("still secret", "k");
    put("same.bin", protectedBytes);
    EXPECT_FALSE(numbra::files::decodeXXTea(path("same.bin"), path("same.bin"), "wrong").ok());
    // On failure the shared path still holds the exact protected bytes.
    EXPECT_EQ(read("same.bin"), protectedBytes);
}

TEST_F(DecodeXXTea, MissingSourceAndUnwritableDestination) {
    const numbra::Result missing = numbra::files::decodeXXTea(path("missing.bin"), path("dst.txt"), "k");
    // A missing source gives NotFound and does not create the destination.
    EXPECT_EQ(missing.error().code, numbra::files::NotFound);
    EXPECT_FALSE(QFile::exists(path("dst.txt")));

    put("src.bin", protect("x", "k"));
    put("blocker", "");
    const numbra::Result unwritable = numbra::files::decodeXXTea(path("src.bin"), path("blocker/dst.txt"), "k");
    EXPECT_FALSE(unwritable.ok());
    // A destination under a plain file cannot be created and gives SaveFailed.
    EXPECT_EQ(unwritable.error().code, numbra::files::SaveFailed);
    EXPECT_FALSE(numbra::files::decodeXXTea(path("src.bin"), path("no/such/folder/dst.txt"), "k").ok())
        << "missing folders are not made for the plaintext";
}

}  // namespace
