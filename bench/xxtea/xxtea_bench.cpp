// XXTEA decryption of a 64 MiB protected file: the bridge's decodeXXTea (file in,
// plaintext file out) against a plain reference of the published algorithm built
// here, doing the same: read the file, decrypt the words in place, check the length
// word, write the plaintext up to its first zero byte.
//
// Usage: xxtea_bench <scratch-folder>
// Prints "<ours MB/s> <reference MB/s>", each the best of five runs, alternating.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/fileservices.h"

namespace {

using Clock = std::chrono::steady_clock;

// Added to sum once per encryption round. Decryption starts from rounds times this value and
// subtracts it until sum returns to zero.
constexpr uint32_t kDelta = 0x9E3779B9u;
// Sixteen characters plus the terminator; KeyWords copies only the first 16 bytes.
const char kKey[] = "bench-key-16byte";

// Mixes a word's right neighbour y and its updated left neighbour z with the running sum and one
// key word. The key word is picked by (p & 3) ^ e, where e is taken from sum.
uint32_t Mix(uint32_t y, uint32_t z, uint32_t sum, unsigned p, unsigned e, const uint32_t k[4]) {
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

// Corrected Block TEA as published (its coding and decoding halves).
void Encrypt(uint32_t *v, size_t n, const uint32_t k[4]) {
    uint32_t y, z = v[n - 1], sum = 0;
    size_t p;
    // Few rounds for long inputs: the 64 MiB file has 16 777 216 words, so it gets 6 rounds, while
    // 2 words get 32.
    unsigned rounds = 6 + 52 / static_cast<unsigned>(n);
    do {
        sum += kDelta;
        const unsigned e = (sum >> 2) & 3;
        // Words are updated left to right, each from the freshly updated word before it. The last
        // word wraps around and uses v[0].
        for (p = 0; p < n - 1; p++) {
            y = v[p + 1];
            z = v[p] += Mix(y, z, sum, static_cast<unsigned>(p), e, k);
        }
        y = v[0];
        z = v[n - 1] += Mix(y, z, sum, static_cast<unsigned>(p), e, k);
    } while (--rounds);
}

void Decrypt(uint32_t *v, size_t n, const uint32_t k[4]) {
    const unsigned rounds = 6 + 52 / static_cast<unsigned>(n);
    // sum starts at rounds × kDelta, wrapping modulo 2^32, and the loop ends when the subtractions
    // bring it back to zero.
    uint32_t y = v[0], z, sum = rounds * kDelta;
    size_t p;
    do {
        const unsigned e = (sum >> 2) & 3;
        // Undoes one round in reverse order, from the last word down to word 0, where y is the
        // already-restored word to the right.
        for (p = n - 1; p > 0; p--) {
            z = v[p - 1];
            y = v[p] -= Mix(y, z, sum, static_cast<unsigned>(p), e, k);
        }
        z = v[n - 1];
        y = v[0] -= Mix(y, z, sum, static_cast<unsigned>(p), e, k);
    } while ((sum -= kDelta) != 0);
}

void KeyWords(uint32_t k[4]) { std::memcpy(k, kKey, 16); }  // little-endian words, as the file's

// True only if every byte was written and fclose succeeds, since buffered write errors can surface
// only at close.
bool WriteAll(const std::string &path, const void *data, size_t size) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

// Rounds the size up to whole words, leaving the tail zero-filled. For example, a 10-byte file
// gives 3 words whose last two bytes are zero.
bool ReadAll(const std::string &path, std::vector<uint32_t> &words, size_t &size) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::fseek(file, 0, SEEK_END);
    size = static_cast<size_t>(std::ftell(file));
    std::fseek(file, 0, SEEK_SET);
    words.assign((size + 3) / 4, 0);
    const bool ok = std::fread(words.data(), 1, size, file) == size;
    std::fclose(file);
    return ok;
}

// The reference, file to file.
bool Reference(const std::string &in, const std::string &out) {
    std::vector<uint32_t> v;
    size_t size = 0;
    // The file needs at least two words, so that there is data as well as the length word.
    if (!ReadAll(in, v, size) || v.size() < 2) return false;
    uint32_t k[4];
    KeyWords(k);
    Decrypt(v.data(), v.size(), k);
    // After decryption the last word is the plaintext length m. It must leave 0 to 3 padding bytes
    // before the length word: for n words, 4n − 7 ≤ m ≤ 4n − 4, and here m = 4n − 4 = plainSize.
    const size_t m = v[v.size() - 1];
    if (m < 4 * v.size() - 7 || m > 4 * v.size() - 4) return false;
    const char *bytes = reinterpret_cast<const char *>(v.data());
    // Writes up to the first zero byte within the m bytes, or all m bytes when there is none.
    const void *zero = std::memchr(bytes, 0, m);
    return WriteAll(out, bytes, zero ? static_cast<size_t>(static_cast<const char *>(zero) - bytes) : m);
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <scratch-folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string cipher = folder + "/content.bin", ours = folder + "/ours.txt", theirs = folder + "/reference.txt";

    // 64 MiB on disk: the plaintext (no zero bytes) and its length word, encrypted.
    const size_t fileSize = 64u << 20;
    // The plaintext plus its 4-byte length word fills the 64 MiB exactly, so there is no padding.
    const size_t plainSize = fileSize - 4;
    std::vector<uint32_t> v(fileSize / 4);
    std::string plaintext(plainSize, '\0');
    std::mt19937 random(64);
    // Bytes are drawn from 1 to 255, so that no zero byte can cut the written plaintext short.
    for (auto &c : plaintext) c = static_cast<char>(1 + random() % 255);
    std::memcpy(v.data(), plaintext.data(), plainSize);
    v.back() = static_cast<uint32_t>(plainSize);
    uint32_t k[4];
    KeyWords(k);
    Encrypt(v.data(), v.size(), k);
    if (!WriteAll(cipher, v.data(), fileSize)) return 1;
    v = {};

    // Keeps the shortest time for each side; 1e9 seconds only serves as the starting value.
    double oursBest = 1e9, theirsBest = 1e9;
    for (int run = 0; run < 5; ++run) {
        auto start = Clock::now();
        const bool oursOk = numbra::files::decodeXXTea(QString::fromStdString(cipher), QString::fromStdString(ours),
                                                        QString::fromLatin1(kKey))
                                .ok();
        const double oursSeconds = Seconds(start);
        start = Clock::now();
        const bool theirsOk = Reference(cipher, theirs);
        const double theirsSeconds = Seconds(start);
        if (!oursOk || !theirsOk) {
            std::fprintf(stderr, "decryption failed (ours %d, reference %d)\n", oursOk, theirsOk);
            return 1;
        }
        if (oursSeconds < oursBest) oursBest = oursSeconds;
        if (theirsSeconds < theirsBest) theirsBest = theirsSeconds;
    }
    // Checks both outputs against the plaintext after all timed runs, so the check adds nothing to
    // the timings.
    for (const std::string *path : {&ours, &theirs}) {
        std::vector<uint32_t> words;
        size_t size = 0;
        if (!ReadAll(*path, words, size) || size != plainSize ||
            std::memcmp(words.data(), plaintext.data(), plainSize) != 0) {
            std::fprintf(stderr, "%s does not hold the plaintext\n", path->c_str());
            return 1;
        }
    }
    // MB here means 10^6 bytes.
    std::printf("%.0f %.0f\n", fileSize / 1e6 / oursBest, fileSize / 1e6 / theirsBest);
    return 0;
}
