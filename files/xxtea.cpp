/*
 * Packs ciphertext bytes into little-endian 32-bit words, runs XXTEA decryption on them in place
 * with a key cut or padded to 16 bytes, and copies the plaintext bytes back out. The last
 * decrypted word holds the plaintext length, and decrypt checks it against the word count before
 * copying.
 */
#include "files/xxtea.h"

#include <cstdint>
#include <vector>

namespace numbra::files::xxtea {
namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;

std::vector<std::uint32_t> toWords(const QByteArray &bytes) {
    const int size = bytes.size();
    // Rounds up, so 5 bytes make 2 words; byte 4 goes into the low 8 bits of the second word and
    // its other bits stay zero.
    std::vector<std::uint32_t> words(static_cast<size_t>((size + 3) / 4), 0u);
    for (int i = 0; i < size; ++i) {
        words[static_cast<size_t>(i / 4)] |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]))
                                             << (8 * (i % 4));
    }
    return words;
}

void decryptWords(std::vector<std::uint32_t> &v, const std::uint32_t k[4]) {
    const size_t n = v.size();
    // Fewer words get more rounds: 2 words take 32 and 3 words take 23. sum starts at rounds times
    // kDelta, wrapping modulo 2^32, and drops by kDelta after each round.
    std::uint32_t rounds = 6 + 52 / static_cast<std::uint32_t>(n);
    std::uint32_t sum = rounds * kDelta;
    std::uint32_t y = v[0];
    std::uint32_t z;
    do {
        const std::uint32_t e = (sum >> 2) & 3;
        size_t p;
        for (p = n - 1; p > 0; --p) {
            z = v[p - 1];
            y = v[p] -= (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
        }
        z = v[n - 1];
        // The loop leaves p at 0, so v[0] is undone last, with the just-decrypted v[n-1] as its
        // neighbour.
        y = v[0] -= (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
        sum -= kDelta;
    } while (--rounds);
}

}  // namespace

QByteArray fitKey(const QByteArray &key) {
    QByteArray fitted = key.left(16);
    fitted.append(QByteArray(16 - fitted.size(), '\0'));
    return fitted;
}

bool decrypt(const QByteArray &data, const QByteArray &key, QByteArray *plaintext) {
    plaintext->clear();
    std::vector<std::uint32_t> v = toWords(data);
    const qint64 n = static_cast<qint64>(v.size());
    if (n < 2) return false;  // one word is never decrypted and holds no plaintext

    const std::vector<std::uint32_t> k = toWords(fitKey(key));
    decryptWords(v, k.data());

    const qint64 m = v[static_cast<size_t>(n - 1)];
    // The length must fit in the n-1 data words and reach into the last of them: with 3 words,
    // only lengths 5 to 8 pass.
    if (m < 4 * n - 7 || m > 4 * n - 4) return false;

    plaintext->resize(static_cast<int>(m));
    for (qint64 i = 0; i < m; ++i) {
        (*plaintext)[static_cast<int>(i)] = static_cast<char>(v[static_cast<size_t>(i / 4)] >> (8 * (i % 4)));
    }
    return true;
}

}  // namespace numbra::files::xxtea
