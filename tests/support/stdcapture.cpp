/*
 * Redirects a file descriptor into a fresh temporary file until destruction, then restores the
 * descriptor and writes the captured text back to it.
 */
#include "stdcapture.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "tempdir.h"

namespace numbra::test {

StdCapture::StdCapture(int fd) : fd_(fd) {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/numbra-capture-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // If mkstemp fails, saved_ stays -1: nothing is redirected, the destructor does nothing and
    // text() is empty.
    int file = mkstemp(buf.data());
    if (file < 0) return;
    path_ = buf.data();
    // Flushing first sends already buffered output to the original stream rather than into the
    // capture.
    std::fflush(stdout);
    std::fflush(stderr);
    saved_ = dup(fd_);
    dup2(file, fd_);
    close(file);
}

StdCapture::~StdCapture() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_, fd_);
    close(saved_);
    const std::string captured = readFile(path_);
    if (!captured.empty()) {
        ssize_t ignored = write(fd_, captured.data(), captured.size());
        (void)ignored;
    }
    unlink(path_.c_str());
}

std::string StdCapture::text() const {
    std::fflush(stdout);
    std::fflush(stderr);
    return path_.empty() ? std::string() : readFile(path_);
}

}  // namespace numbra::test
