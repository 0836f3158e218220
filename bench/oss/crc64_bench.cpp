// CRC-64 throughput of the client's Crc64 against liblzma's lzma_crc64 over the
// same 256 MiB buffer. Prints "<ours MB/s> <liblzma MB/s>" (best of five runs each).
#include <lzma.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "oss/client/crc64.h"

int main() {
    const size_t size = 256u << 20;
    std::vector<unsigned char> buffer(size);
    std::mt19937_64 random(1);
    for (size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t value = random();
        for (int b = 0; b < 8; ++b) buffer[i + b] = static_cast<unsigned char>(value >> (8 * b));
    }
    auto best = [&](auto compute, uint64_t &result) {
        double fastest = 1e9;
        for (int run = 0; run < 5; ++run) {
            auto start = std::chrono::steady_clock::now();
            result = compute();
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (seconds < fastest) fastest = seconds;
        }
        return size / 1048576.0 / fastest;
    };
    uint64_t ours = 0, theirs = 0;
    double oursRate = best([&] { return numbra::oss::client::Crc64::Update(0, buffer.data(), size); }, ours);
    double theirsRate = best([&] { return static_cast<uint64_t>(lzma_crc64(buffer.data(), size, 0)); }, theirs);
    if (ours != theirs) {
        std::fprintf(stderr, "CRC-64 values differ: %016llx vs %016llx\n", static_cast<unsigned long long>(ours),
                     static_cast<unsigned long long>(theirs));
        return 1;
    }
    std::printf("%.0f %.0f\n", oursRate, theirsRate);
    return 0;
}
