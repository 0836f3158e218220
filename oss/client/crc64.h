#pragma once
#include <cstddef>
#include <cstdint>

namespace numbra::oss::client {

/// CRC-64/XZ (ECMA-182 polynomial, reflected, initial and final value all ones).
class Crc64 {
public:
    /// Continues a running CRC over more bytes; start with 0. Updating piece by piece
    /// gives the same value as one call over the concatenation.
    static uint64_t Update(uint64_t crc, const void *data, size_t length);
};

}  // namespace numbra::oss::client
