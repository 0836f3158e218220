#pragma once
// Helpers of the Windows platform tests.
#include <windows.h>

#include <string>
#include <vector>

namespace numbra::wintest {

/// UTF-16 text as UTF-8, by the system's own conversion.
std::string utf8(const std::wstring &text);

/// This test program started once more as a child process in one of its
/// helper roles (see platform_main.cpp), its standard output read line by line.
class ChildProcess {
public:
    /// Starts this program with the given arguments; started() tells whether it runs.
    explicit ChildProcess(const std::vector<std::wstring> &arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool started() const { return process_ != nullptr; }
    /// The child's process id as CreateProcess reported it.
    DWORD id() const { return id_; }
    /// The next line of the child's standard output, without its line end;
    /// empty when the output ended first.
    std::string readLine();
    /// Ends the child at once (as a crash or a task manager would) and waits for it.
    void kill();
    /// Waits for the child to end and returns its exit code.
    DWORD wait();

private:
    HANDLE process_ = nullptr;
    HANDLE output_ = nullptr;
    DWORD id_ = 0;
    std::string pending_;
};

}  // namespace numbra::wintest
