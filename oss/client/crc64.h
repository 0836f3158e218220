#pragma once
#include <cstddef>
#include <cstdint>

namespace numbra::oss::client {

/// CRC-64/XZ (ECMA-182 polynomial, reflected, initial and final value all ones).
///
/// Three ways of computing it give the same values: byte tables (any processor),
/// carry-less multiplication over four 128-bit lanes (SSE4.1 and PCLMULQDQ) and over
/// four 512-bit lanes (AVX-512F and VPCLMULQDQ, with the wide registers saved by the
/// operating system). The fastest one the machine supports is chosen once.
class Crc64 {
public:
    /// A way of computing the sum.
    enum class Path { Table, Clmul128, Clmul512 };

    /// Continues a running CRC over more bytes; start with 0. Updating piece by piece
    /// gives the same value as one call over the concatenation.
    static uint64_t Update(uint64_t crc, const void *data, size_t length);

    /// Update computed with the given path, for tests and benchmarks. A path the machine
    /// cannot run falls back to a narrower one it can.
    static uint64_t UpdateWith(Path path, uint64_t crc, const void *data, size_t length);

    /// Whether this processor and operating system can run the path (Table always can).
    static bool Supports(Path path);

    /// The path Update uses: the fastest supported one, decided on first use.
    static Path Chosen();
};

}  // namespace numbra::oss::client
