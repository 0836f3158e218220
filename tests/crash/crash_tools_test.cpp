// Breakpad as scripts/deps.sh builds it: the client library writes a minidump
// when a program dereferences a null pointer, and the processor tools read it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tempdir.h"

namespace {

using numbra::test::TempDir;

struct Finished {
    int status = -1;  // as waitpid reports it
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs argv[0] with the arguments and returns once it has ended. Standard
// output comes through a pipe, standard error through a file (so that neither
// can fill up while the other is read).
Finished runProgram(const std::vector<std::string> &argv, const std::string &errFile) {
    Finished result;
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return result;
    }
    pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (pid == 0) {
        int errFd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (errFd < 0) _exit(126);
        dup2(fds[1], STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        close(errFd);
        std::vector<char *> cargv;
        for (const auto &a : argv) cargv.push_back(const_cast<char *>(a.c_str()));
        cargv.push_back(nullptr);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    close(fds[1]);
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            result.out.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(fds[0]);
    while (waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
    }
    result.err = numbra::test::readFile(errFile);
    return result;
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

std::vector<std::string> split(const std::string &line, char sep) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, sep)) fields.push_back(field);
    if (!line.empty() && line.back() == sep) fields.emplace_back();
    return fields;
}

std::string hex(long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

// Every test starts from one real crash of the test program into a fresh folder.
class CrashTools : public ::testing::Test {
protected:
    void SetUp() override {
        crash = runProgram({CRASHER_PATH, dumps.path()}, work.file("crasher.err"));
        std::smatch m;
        std::regex threadLine(R"(crashing thread (\d+))");
        if (std::regex_search(crash.out, m, threadLine)) crashedTid = std::stol(m[1]);
        std::regex dumpLine(R"(dump (\S+) (ok|failed)\n)");
        if (std::regex_search(crash.out, m, dumpLine)) {
            reportedPath = m[1];
            reportedOk = m[2] == "ok";
        }
        ASSERT_GT(crashedTid, 0) << "the test program did not reach the crash:\n"
                                 << crash.out << crash.err;
        ASSERT_FALSE(reportedPath.empty()) << "the minidump callback did not run:\n"
                                           << crash.out << crash.err;
    }

    Finished tool(const char *path, const std::vector<std::string> &args) {
        std::vector<std::string> argv{path};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, work.file("tool.err"));
    }

    TempDir work;
    TempDir dumps;
    Finished crash;
    long crashedTid = 0;
    std::string reportedPath;
    bool reportedOk = false;
};

TEST_F(CrashTools, CrashLeavesOneDumpWhereTheCallbackSays) {
    // Breakpad re-raises the signal after the dump: the process still dies of it.
    ASSERT_TRUE(WIFSIGNALED(crash.status)) << "status " << crash.status << "\n" << crash.err;
    EXPECT_EQ(WTERMSIG(crash.status), SIGSEGV);
    EXPECT_TRUE(reportedOk) << crash.out;

    std::vector<std::filesystem::path> found;
    for (const auto &entry : std::filesystem::directory_iterator(dumps.path())) {
        found.push_back(entry.path());
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(std::filesystem::path(reportedPath), found[0]);
    // <minidump id>.dmp, the id being Breakpad's GUID text.
    EXPECT_TRUE(std::regex_match(
        found[0].filename().string(),
        std::regex(R"([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{8}-[0-9a-f]{8}\.dmp)")))
        << found[0];
    std::string bytes = numbra::test::readFile(found[0].string());
    ASSERT_GE(bytes.size(), 32u);
    EXPECT_EQ(bytes.substr(0, 4), "MDMP");
}

TEST_F(CrashTools, StackwalkShowsTheCrashedThread) {
    Finished walk = tool(MINIDUMP_STACKWALK_PATH, {"-m", reportedPath});
    ASSERT_TRUE(WIFEXITED(walk.status) && WEXITSTATUS(walk.status) == 0)
        << "status " << walk.status << "\n" << walk.err;

    // Crash|<reason>|<address>|<index of the crashed thread>
    std::vector<std::string> crashFields;
    for (const auto &line : lines(walk.out)) {
        if (line.rfind("Crash|", 0) == 0) crashFields = split(line, '|');
    }
    ASSERT_EQ(crashFields.size(), 4u) << walk.out;
    EXPECT_EQ(crashFields[1].rfind("SIGSEGV", 0), 0u) << crashFields[1];
    EXPECT_EQ(crashFields[2], "0x0");
    const std::string index = crashFields[3];
    ASSERT_FALSE(index.empty());

    // The crashed thread's innermost frame is in the test program itself
    // (<thread>|<frame>|<module>|...); the other thread waits inside the C library.
    const std::string module = std::filesystem::path(CRASHER_PATH).filename().string();
    bool innermostInProgram = false;
    for (const auto &line : lines(walk.out)) {
        std::vector<std::string> f = split(line, '|');
        if (f.size() >= 3 && f[0] == index && f[1] == "0") innermostInProgram = f[2] == module;
    }
    EXPECT_TRUE(innermostInProgram) << walk.out;

    // That thread is the one that dereferenced the null pointer.
    Finished dump = tool(MINIDUMP_DUMP_PATH, {reportedPath});
    std::smatch m;
    std::regex threadEntry("thread\\[" + index + "\\]\nMDRawThread\n\\s+thread_id\\s+= (0x[0-9a-f]+)\n");
    ASSERT_TRUE(std::regex_search(dump.out, m, threadEntry)) << dump.out;
    EXPECT_EQ(m[1].str(), hex(crashedTid));

    // The human-readable report names it too.
    Finished report = tool(MINIDUMP_STACKWALK_PATH, {reportedPath});
    ASSERT_TRUE(WIFEXITED(report.status) && WEXITSTATUS(report.status) == 0) << report.err;
    EXPECT_NE(report.out.find("\nThread " + index + " (crashed)\n"), std::string::npos)
        << report.out;
    EXPECT_NE(report.out.find("Crash reason:  SIGSEGV"), std::string::npos) << report.out;
}

TEST_F(CrashTools, MinidumpDumpReadsIt) {
    Finished dump = tool(MINIDUMP_DUMP_PATH, {reportedPath});
    // minidump_dump exits 1 when any stream it prints is missing, and a Linux
    // dump never has the two Windows-only ones (misc info, memory info list).
    // Any other complaint, or any other exit, means it could not read the dump.
    ASSERT_TRUE(WIFEXITED(dump.status)) << "status " << dump.status << "\n" << dump.err;
    EXPECT_LE(WEXITSTATUS(dump.status), 1) << dump.err;
    for (const auto &line : lines(dump.err)) {
        if (line.find(": ERROR: ") == std::string::npos) continue;
        bool windowsOnly = line.find("GetMiscInfo() failed") != std::string::npos ||
                           line.find("GetMemoryInfoList() failed") != std::string::npos;
        EXPECT_TRUE(windowsOnly) << line;
    }

    std::smatch m;
    std::regex exception(
        "MDException\n\\s+thread_id\\s+= (0x[0-9a-f]+)\n"
        "\\s+exception_record\\.exception_code\\s+= (0x[0-9a-f]+)\n");
    ASSERT_TRUE(std::regex_search(dump.out, m, exception)) << dump.out;
    EXPECT_EQ(m[1].str(), hex(crashedTid));
    EXPECT_EQ(m[2].str(), hex(SIGSEGV));
    EXPECT_NE(dump.out.find("MinidumpThreadList\n  thread_count = 2\n"), std::string::npos)
        << dump.out;
}

// The checks above mean something only if the tools refuse what is no minidump.
TEST(CrashToolsOracle, ToolsRefuseAFileThatIsNoDump) {
    TempDir work;
    const std::string notADump = work.file("fake.dmp");
    ASSERT_TRUE(numbra::test::writeFile(notADump, std::string(4096, 'x')));

    Finished walk = runProgram({MINIDUMP_STACKWALK_PATH, "-m", notADump}, work.file("walk.err"));
    ASSERT_TRUE(WIFEXITED(walk.status));
    EXPECT_NE(WEXITSTATUS(walk.status), 0) << walk.out;
    EXPECT_EQ(walk.out.find("Crash|"), std::string::npos) << walk.out;

    Finished dump = runProgram({MINIDUMP_DUMP_PATH, notADump}, work.file("dump.err"));
    ASSERT_TRUE(WIFEXITED(dump.status));
    EXPECT_NE(WEXITSTATUS(dump.status), 0);
    EXPECT_NE(dump.err.find("minidump.Read() failed"), std::string::npos) << dump.err;
}

}  // namespace
