/*
 * Provides the fuzz helpers: a temporary folder made on first request and removed at process exit,
 * a file writer that aborts on failure, and a split of the input at its first byte.
 */
#include "fuzzinput.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace numbra::fuzz {

namespace {

struct Scratch {
    std::string path;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "numbra-fuzz-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why the pattern string is passed
        // writable.
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        path = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::string &scratchFolder() {
    // The function-local static is built on first call, and its destructor removes the folder at
    // exit.
    static Scratch scratch;
    return scratch.path;
}

void writeFile(const std::string &path, const std::uint8_t *data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
}

Split splitFirst(const std::uint8_t *data, std::size_t size) {
    // An empty input gives first 0 and a rest of size 0.
    if (size == 0) return {0, data, 0};
    return {data[0], data + 1, size - 1};
}

}  // namespace numbra::fuzz
