/*
 * Runs a shell command through popen and collects its standard output until it ends. runCommand
 * appends 2>&1 so that error output is captured too. commandOutput keeps only standard output and
 * strips one trailing newline.
 */
#include "command.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace numbra::test {
namespace {

int runPipe(const std::string &command, std::string &output) {
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buffer{};
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
    const int status = pclose(pipe);
    // The exit status counts only when the command exited normally; if it was ended by a signal,
    // the result is -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int runCommand(const std::string &command, std::string &output) { return runPipe(command + " 2>&1", output); }

std::string commandOutput(const std::string &command) {
    std::string output;
    runPipe(command, output);
    // Only one line end is removed; earlier blank lines stay.
    if (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

}  // namespace numbra::test
