#pragma once
// Runs shell commands whose answers the tests compare with.
#include <string>

namespace numbra::test {

/// Runs command through /bin/sh; returns its exit status (−1 when it did not
/// exit normally) and fills output with what it printed on both streams.
int runCommand(const std::string &command, std::string &output);

/// Standard output of command with the trailing line end removed.
std::string commandOutput(const std::string &command);

}  // namespace numbra::test
