/*
 * Creates a uniquely named folder under the system temporary folder and deletes it with all its
 * content on destruction. The file helpers work in binary mode, and textLineEnd learns the
 * platform's text-mode line end once by writing a newline into such a folder and reading the bytes
 * back.
 */
#include "tempdir.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace numbra::test {

TempDir::TempDir() {
    // The system's temporary folder: TMPDIR (else /tmp) on Unix, TMP or TEMP on Windows.
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device seed;
    // random_device yields unsigned int values, so one draw is shifted up 32 bits and XORed with a
    // second to fill the 64-bit seed.
    std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        // The mask keeps 48 bits, exactly the 12 hex digits of %012llx, so every name is 24
        // characters and fits the 32-byte buffer.
        std::snprintf(name, sizeof name, "numbra-test-%012llx",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFULL));
        const std::filesystem::path candidate = base / name;
        // create_directory is false, without an error, when the name is taken.
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) {
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, ec);
            path_ = candidate.string();
            return;
        }
        // A real error stops retrying at once; only a taken name leads to another try, up to 100
        // names.
        if (ec) break;
    }
    throw std::runtime_error("cannot create a folder in " + base.string());
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // stays behind.
    std::filesystem::remove_all(path_, ec);
}

bool writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string &textLineEnd() {
    // The static is initialised only once per process, and the probing folder is deleted as the
    // lambda returns.
    static const std::string lineEnd = [] {
        TempDir dir;
        { std::ofstream(dir.file("line")) << '\n'; }
        return readFile(dir.file("line"));
    }();
    return lineEnd;
}

}  // namespace numbra::test
