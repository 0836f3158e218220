/*
 * Starts this same test program again as a child process in one of its helper roles, reads the
 * child's standard output line by line, and converts UTF-16 text to UTF-8. The constructor builds
 * a quoted command line, gives the child the write end of an anonymous pipe as its standard output
 * and keeps the read end. readLine keeps what it has read but not yet returned in pending_ and
 * hands out one line per call. kill and wait work on the process handle, and the destructor kills
 * a child that is still running before it closes both handles. Every member checks for a missing
 * handle, so a child that failed to start gives empty lines and exit code -1.
 */
#include "wintest.h"

namespace numbra::wintest {
namespace {

// Quotes one argument the way the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring &argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            // Backslashes are only counted here, because how many to write depends on the
            // character that follows them.
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

std::string utf8(const std::wstring &text) {
    // The first conversion call only measures the UTF-8 length and the second fills a string of
    // that size; empty input returns at once without calling either.
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

ChildProcess::ChildProcess(const std::vector<std::wstring> &arguments) {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    // A length of MAX_PATH means the path was cut off, so no child is started.
    if (length == 0 || length == MAX_PATH) return;
    std::wstring commandLine = quoted(self);
    for (const auto &argument : arguments) commandLine += L" " + quoted(argument);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return;
    // Only the write end is inherited by the child; the read end stays in this process alone.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    const BOOL created = CreateProcessW(self, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &info);
    // Closing this process's copy of the write end leaves the child as the only writer, so
    // ReadFile reports the end of output once the child ends instead of waiting forever.
    CloseHandle(writeEnd);
    if (!created) {
        CloseHandle(readEnd);
        return;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    id_ = info.dwProcessId;
    output_ = readEnd;
}

ChildProcess::~ChildProcess() {
    if (process_) {
        kill();
        CloseHandle(process_);
    }
    if (output_) CloseHandle(output_);
}

std::string ChildProcess::readLine() {
    for (;;) {
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            // Text-mode output on Windows ends lines with \r\n, so a trailing \r is removed as
            // well.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        char buffer[256];
        DWORD read = 0;
        // A failed read or one of zero bytes means the output has ended: whatever is pending is
        // returned, possibly a last line without a line end or nothing at all, and pending_ is
        // left empty.
        if (!output_ || !ReadFile(output_, buffer, sizeof buffer, &read, nullptr) || read == 0) {
            std::string rest;
            rest.swap(pending_);
            return rest;
        }
        pending_.append(buffer, read);
    }
}

void ChildProcess::kill() {
    if (!process_) return;
    // Only a process that is still running is terminated, with exit code 9; the wait that follows
    // makes sure the process has ended before kill returns.
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 9);
    WaitForSingleObject(process_, INFINITE);
}

DWORD ChildProcess::wait() {
    // A child that never started gives -1 as a DWORD, that is 0xFFFFFFFF.
    if (!process_) return static_cast<DWORD>(-1);
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}

}  // namespace numbra::wintest
