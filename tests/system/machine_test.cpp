// The bridge's system facts against what the machine reports through its own
// files and tools: /proc, the machine id files, uname, Python's os.statvfs,
// lspci.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "bridge/ldutil.h"
#include "command.h"
#include "tempdir.h"

namespace {

using numbra::test::commandOutput;

// Reads a whole file and strips trailing newlines and spaces; a missing file reads as an empty
// string.
std::string trimmedFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

QString q(const std::string &s) { return QString::fromStdString(s); }

TEST(SystemMachine, CpuNameIsTheFirstModelName) {
    // Takes the first "model name" entry in /proc/cpuinfo and drops exactly one space after the
    // colon, so any other spacing stays part of the expected name; without that key, nothing is
    // printed.
    const std::string expected = commandOutput(
        "python3 -c \"\n"
        "for line in open('/proc/cpuinfo'):\n"
        "    key, colon, value = line.rstrip('\\n').partition(':')\n"
        "    if colon and key.strip() == 'model name':\n"
        "        print(value[1:] if value.startswith(' ') else value)\n"
        "        break\n"
        "\"");
    LDUtil util;
    EXPECT_EQ(util.cpuName(), q(expected));
}

TEST(SystemMachine, IdentifiersMatchTheMachineIdFiles) {
    std::set<std::string> ids;
    // Either file may be missing or empty. The identifier must be one of the ids found, and it may
    // be empty only when neither file holds one.
    for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        const std::string id = trimmedFile(path);
        if (!id.empty()) ids.insert(id);
    }
    LDUtil util;
    if (ids.empty()) {
        EXPECT_EQ(util.machineUniqueId(), QString());
    } else {
        EXPECT_TRUE(ids.count(util.machineUniqueId().toStdString())) << util.machineUniqueId().toStdString();
    }
    EXPECT_EQ(util.bootUniqueId(), q(trimmedFile("/proc/sys/kernel/random/boot_id")));
}

TEST(SystemMachine, KernelFactsMatchUname) {
    LDUtil util;
    EXPECT_EQ(util.kernelVersion(), q(commandOutput("uname -r")));
    // uname -s prints, for example, Linux; the expectation is lower-cased to linux.
    EXPECT_EQ(util.kernelType(), q(commandOutput("uname -s")).toLower());
}

TEST(SystemMachine, OsBitFollowsTheKernelMachine) {
    const std::string machine = commandOutput("uname -m");
    // Only these uname -m names count as 64-bit; every other machine name expects "32".
    const std::set<std::string> sixtyFour = {"x86_64",  "aarch64", "ppc64",   "ppc64le",    "s390x",
                                             "riscv64", "mips64",  "sparc64", "loongarch64"};
    LDUtil util;
    EXPECT_EQ(util.osBit(), sixtyFour.count(machine) ? QStringLiteral("64") : QStringLiteral("32")) << machine;
}

struct Statvfs {
    std::int64_t total = 0, free = 0, block = 0;
};

// Sizes in bytes: blocks times fragment size for the total and for f_bfree (which includes blocks
// reserved for root), plus the fragment size, which serves as the tolerance.
Statvfs pythonStatvfs(const std::string &path) {
    std::istringstream out(commandOutput("python3 -c \"import os; s = os.statvfs('" + path +
                                         "'); print(s.f_blocks * s.f_frsize, s.f_bfree * s.f_frsize, s.f_frsize)\""));
    Statvfs s;
    out >> s.total >> s.free >> s.block;
    return s;
}

TEST(SystemMachine, VolumeSpaceMatchesStatvfs) {
    LDUtil util;
    // Other processes write to the volume, so Python's reading is taken between
    // two of ours; a pair that brackets it within one block settles the case.
    bool matched = false;
    Statvfs python;
    qlonglong before = 0, after = 0, total = 0;
    for (int attempt = 0; attempt < 50 && !matched; ++attempt) {
        before = util.getFreeSpace(QStringLiteral("/"));
        total = util.getTotalSpace(QStringLiteral("/"));
        python = pythonStatvfs("/");
        after = util.getFreeSpace(QStringLiteral("/"));
        // A block of zero means Python's output did not parse, and the comparison below would then
        // be meaningless.
        ASSERT_GT(python.block, 0);
        // Example: with block 4096, before 1000000 and after 992000, Python's free space must lie
        // in 987904..1004096, and the totals must differ by at most 4096.
        matched = std::llabs(total - python.total) <= python.block &&
                  python.free >= std::min(before, after) - python.block &&
                  python.free <= std::max(before, after) + python.block;
    }
    EXPECT_TRUE(matched) << "total " << total << " vs " << python.total << ", free " << before << ".." << after
                         << " vs " << python.free;
}

TEST(SystemMachine, VolumeSpaceOfAnUnreadablePathIsMinusOne) {
    numbra::test::TempDir dir;
    ASSERT_TRUE(numbra::test::writeFile(dir.file("plain"), "x"));
    // A missing entry, a path under a missing folder, a path below a regular file and the empty
    // path: each must give -1 for both sizes.
    const std::string paths[] = {dir.file("missing"), dir.file("missing/deeper"), dir.file("plain/below"), ""};
    LDUtil util;
    for (const std::string &path : paths) {
        EXPECT_EQ(util.getTotalSpace(q(path)), -1) << path;
        EXPECT_EQ(util.getFreeSpace(q(path)), -1) << path;
    }
}

TEST(SystemMachine, DiskNamesAreTheRoot) {
    LDUtil util;
    // Only the root volume is expected, never separate mount points.
    EXPECT_EQ(util.getDiskNames(), QStringList{QStringLiteral("/")});
}

TEST(SystemMachine, DisplayCardNamesTheFirstDisplayDeviceAsLspciDoes) {
    if (commandOutput("command -v lspci").empty()) GTEST_SKIP() << "lspci is not installed";
    // Lists the devices numerically with lspci -mm -D -n, takes the first one whose class field
    // starts with 03, then queries that address again by name and prints vendor and device joined
    // by a space.
    const std::string expected = commandOutput(
        "python3 -c \"\n"
        "import shlex, subprocess\n"
        "def lspci(*args):\n"
        "    return subprocess.run(['lspci', '-mm', '-D', *args], capture_output=True, text=True).stdout\n"
        "for line in lspci('-n').splitlines():\n"
        "    fields = shlex.split(line)\n"
        "    if fields[1].startswith('03'):\n"
        "        named = shlex.split(lspci('-s', fields[0]))\n"
        "        print(named[2] + ' ' + named[3])\n"
        "        break\n"
        "\"");
    LDUtil util;
    EXPECT_EQ(util.displayCard(), q(expected));
}

// Polls for a file's content; a detached process gives no other sign of life.
bool awaitContent(const std::string &path, const std::string &content) {
    // Allows 30 s, checking every 20 ms; one last read after expiry catches content that arrived
    // during the final sleep.
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (numbra::test::readFile(path) == content) return true;
        QThread::msleep(20);
    }
    return numbra::test::readFile(path) == content;
}

TEST(SystemMachine, StartProcessRunsTheProgramDetached) {
    numbra::test::TempDir dir;
    const std::string target = dir.file("written by sh.txt");
    LDUtil util;
    // sh -c gets its script and then "sh" as $0, so the message becomes $1 and the target $2; the
    // quoting keeps the spaces in both intact.
    util.startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf '%s' \"$1\" > \"$2\""),
                                                  QStringLiteral("sh"), QStringLiteral("hello from sh"), q(target)});
    EXPECT_TRUE(awaitContent(target, "hello from sh")) << target;
}

TEST(SystemMachine, StartProcessOfAMissingProgramDoesNothing) {
    numbra::test::TempDir dir;
    LDUtil util;
    // Neither a nonexistent program nor an empty program name may create anything, so the folder
    // must still be empty afterwards.
    util.startProcess(q(dir.file("no such program")), {QStringLiteral("argument")});
    util.startProcess(QString(), {});
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
