#pragma once
// Captures what the process writes to a standard stream (stdout or stderr)
// into a file. On destruction the stream is restored and the captured text is
// written to it, so test failure messages printed meanwhile are not lost.
#include <string>

namespace numbra::test {

class StdCapture {
public:
    /// fd: STDOUT_FILENO or STDERR_FILENO.
    explicit StdCapture(int fd);
    ~StdCapture();
    StdCapture(const StdCapture &) = delete;
    StdCapture &operator=(const StdCapture &) = delete;

    /// Everything written so far.
    std::string text() const;

private:
    int fd_;
    int saved_ = -1;
    std::string path_;
};

}  // namespace numbra::test
