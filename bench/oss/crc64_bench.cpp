// CRC-64 throughput of the client's Crc64 against liblzma's lzma_crc64, over the same
// bytes in the same run. Prints one line per figure:
//   <name> <ours MB/s> <liblzma MB/s>
// memory      256 MiB, the path chosen at run time
// memory128   256 MiB, the four-lane 128-bit path forced
// cache       a 64 KiB block in cache, again and again, the chosen path
// Each figure is the best of several runs, ours and liblzma's alternating.
#include <lzma.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "oss/client/crc64.h"

namespace {

using Clock = std::chrono::steady_clock;
using numbra::oss::client::Crc64;

struct Figure {
    double ours = 0;    // MB/s
    double theirs = 0;  // MB/s
};

// Runs both `rounds` times, alternately; `passes` calls over `size` bytes each time.
// Each call starts from a different value, so that no call can be skipped as a repeat
// (lzma_crc64 is declared pure).
template <typename Ours>
bool Measure(Ours ours, const unsigned char *data, size_t size, int passes, int rounds, Figure &figure) {
    for (int round = 0; round < rounds; ++round) {
        uint64_t mine = 0, theirs = 0;
        auto start = Clock::now();
        for (int pass = 0; pass < passes; ++pass) mine ^= ours(static_cast<uint64_t>(pass), data, size);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double oursRate = static_cast<double>(size) * passes / 1e6 / seconds;
        start = Clock::now();
        for (int pass = 0; pass < passes; ++pass) theirs ^= lzma_crc64(data, size, static_cast<uint64_t>(pass));
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double theirRate = static_cast<double>(size) * passes / 1e6 / seconds;
        if (mine != theirs) {
            std::fprintf(stderr, "CRC-64 values differ: %016llx vs %016llx\n", static_cast<unsigned long long>(mine),
                         static_cast<unsigned long long>(theirs));
            return false;
        }
        if (oursRate > figure.ours) figure.ours = oursRate;
        if (theirRate > figure.theirs) figure.theirs = theirRate;
    }
    return true;
}

}  // namespace

int main() {
    const size_t size = 256u << 20;
    // Allocated like any large buffer (page-aligned plus the allocator's header), so
    // the start is not on a cache line unless the CRC aligns itself.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
    std::mt19937_64 random(1);
    for (size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t value = random();
        for (int b = 0; b < 8; ++b) buffer[i + b] = static_cast<unsigned char>(value >> (8 * b));
    }
    const unsigned char *data = buffer.get();

    auto chosen = [](uint64_t crc, const unsigned char *p, size_t n) { return Crc64::Update(crc, p, n); };
    auto clmul128 = [](uint64_t crc, const unsigned char *p, size_t n) {
        return Crc64::UpdateWith(Crc64::Path::Clmul128, crc, p, n);
    };

    Figure memory, memory128, cache;
    const size_t block = 64u << 10;
    if (!Measure(chosen, data, size, 1, 31, memory) || !Measure(clmul128, data, size, 1, 31, memory128) ||
        !Measure(chosen, data + 4096, block, 16384, 15, cache)) {
        return 1;
    }
    std::printf("memory %.0f %.0f\n", memory.ours, memory.theirs);
    if (Crc64::Supports(Crc64::Path::Clmul128)) std::printf("memory128 %.0f %.0f\n", memory128.ours, memory128.theirs);
    std::printf("cache %.0f %.0f\n", cache.ours, cache.theirs);
    const char *names[] = {"table", "clmul128", "clmul512"};
    std::printf("path %s\n", names[static_cast<int>(Crc64::Chosen())]);
    return 0;
}
