#pragma once
// Helpers shared by the fuzz targets: a private scratch folder per process
// and a way to hand an input to code that reads files.
#include <cstddef>
#include <cstdint>
#include <string>

namespace numbra::fuzz {

/// A folder of this process's own, created on first use and removed at exit.
const std::string &scratchFolder();

/// Writes size bytes to path (replacing it); aborts the run when it cannot,
/// since a target that silently reads nothing would find nothing.
void writeFile(const std::string &path, const std::uint8_t *data, std::size_t size);

/// Splits an input at its first byte: the byte itself (0 when empty) and the rest.
struct Split {
    std::uint8_t first = 0;
    const std::uint8_t *rest = nullptr;
    std::size_t restSize = 0;
};
Split splitFirst(const std::uint8_t *data, std::size_t size);

}  // namespace numbra::fuzz
