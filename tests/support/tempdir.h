#pragma once
// A temporary folder removed with its content when the object goes away.
#include <string>

namespace numbra::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    /// path() + "/" + name
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

/// Writes bytes to a file (creating or truncating it); returns false on failure.
bool writeFile(const std::string &path, const std::string &bytes);
/// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string &path);
/// The line end a text-mode write puts into a file on this platform: "\n", or
/// "\r\n" on Windows.
const std::string &textLineEnd();

}  // namespace numbra::test
