// Breakpad's Windows client under Wine: a null dereference in the test program
// (tests/windows/crasher.cpp, built by tests/windows/cross) leaves a minidump
// that the Linux build of the processor tools reads as an access violation at
// address 0 on the thread that faulted.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "tempdir.h"

namespace {

using numbra::test::runCommand;
using numbra::test::TempDir;

std::string quoted(const std::string &text) { return "'" + text + "'"; }

// Wine shows the Linux root as drive Z:.
std::string windowsPath(const std::string &linuxPath) {
    std::string path = "Z:" + linuxPath;
    for (char &c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string linuxPath(const std::string &windowsPath) {
    std::string path = windowsPath.substr(2);
    for (char &c : path)
        if (c == '\\') c = '/';
    return path;
}

std::vector<std::string> split(const std::string &line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator)) fields.push_back(field);
    return fields;
}

class WindowsCrash : public ::testing::Test {
protected:
    void SetUp() override {
        status = runCommand(quoted(WINE_RUN) + " --prefix " + quoted(WINE_PREFIX) + " " + quoted(CRASHER_PATH) + " " +
                                quoted(windowsPath(dumps.path())),
                            output);
        std::smatch m;
        if (std::regex_search(output, m, std::regex(R"(crashing thread (\d+))"))) crashedThread = std::stoul(m[1]);
        if (std::regex_search(output, m, std::regex(R"(dump (Z:\S+) (ok|failed)\r?\n)"))) {
            reportedPath = linuxPath(m[1]);
            reportedOk = m[2] == "ok";
        }
        ASSERT_GT(crashedThread, 0u) << "the test program did not reach the crash:\n" << output;
        ASSERT_FALSE(reportedPath.empty()) << "the minidump callback did not run:\n" << output;
    }

    // Standard output of a processor tool run on the dump (its log goes to standard error).
    std::string tool(const char *path, const std::string &arguments, int &exitStatus) const {
        std::string out;
        exitStatus =
            runCommand("(" + quoted(path) + " " + arguments + " " + quoted(reportedPath) + " 2>/dev/null)", out);
        return out;
    }

    TempDir dumps;
    std::string output;
    int status = -1;
    unsigned long crashedThread = 0;
    std::string reportedPath;
    bool reportedOk = false;
};

TEST_F(WindowsCrash, CrashLeavesOneDumpWhereTheCallbackSays) {
    // Windows ends the process with the exception's code, 0xC0000005; Wine
    // passes its low byte on as the Linux exit status.
    EXPECT_EQ(status, 0x05) << output;
    EXPECT_TRUE(reportedOk) << output;
    std::vector<std::filesystem::path> found;
    for (const auto &entry : std::filesystem::directory_iterator(dumps.path())) found.push_back(entry.path());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], std::filesystem::path(reportedPath));
    EXPECT_TRUE(std::regex_match(found[0].filename().string(),
                                 std::regex(R"([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.dmp)")))
        << found[0];
    EXPECT_EQ(numbra::test::readFile(reportedPath).substr(0, 4), "MDMP");
}

TEST_F(WindowsCrash, StackwalkReadsAnAccessViolationAtAddressZero) {
    int exitStatus = -1;
    const std::string machine = tool(MINIDUMP_STACKWALK_PATH, "-m", exitStatus);
    ASSERT_EQ(exitStatus, 0) << machine;

    // Crash|<reason>|<address>|<index of the crashed thread>
    std::vector<std::string> crash;
    std::istringstream lines(machine);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Crash|", 0) == 0) crash = split(line, '|');
    ASSERT_EQ(crash.size(), 4u) << machine;
    EXPECT_EQ(crash[1], "EXCEPTION_ACCESS_VIOLATION_WRITE");
    EXPECT_EQ(crash[2], "0x0");
    const std::string index = crash[3];

    // The crashed thread's innermost frame is in the test program itself.
    const std::string module = std::filesystem::path(CRASHER_PATH).filename().string();
    EXPECT_NE(machine.find("\n" + index + "|0|" + module + "|"), std::string::npos) << machine;

    // That thread is the one that dereferenced the null pointer.
    const std::string dump = tool(MINIDUMP_DUMP_PATH, "", exitStatus);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(dump, m, std::regex("MDException\n\\s+thread_id\\s+= (0x[0-9a-f]+)\n")))
        << dump;
    EXPECT_EQ(std::stoul(m[1].str(), nullptr, 16), crashedThread);
    ASSERT_TRUE(std::regex_search(
        dump, m, std::regex("thread\\[" + index + "\\]\nMDRawThread\n\\s+thread_id\\s+= (0x[0-9a-f]+)\n")))
        << dump;
    EXPECT_EQ(std::stoul(m[1].str(), nullptr, 16), crashedThread);

    // The report for people says the same.
    const std::string report = tool(MINIDUMP_STACKWALK_PATH, "", exitStatus);
    EXPECT_NE(report.find("Crash reason:  EXCEPTION_ACCESS_VIOLATION_WRITE\nCrash address: 0x0\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("\nThread " + index + " (crashed)\n"), std::string::npos) << report;
}

}  // namespace
