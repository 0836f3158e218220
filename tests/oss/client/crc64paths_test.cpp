// The CRC-64 paths, each forced in turn: known answers and a differential table
// against liblzma over lengths at every path boundary, start misalignments and
// split points; the run-time choice; and the 32-bit x86 build of the source.
#include <gtest/gtest.h>
#include <lzma.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "oss/client/crc64.h"
#include "command.h"
#include "tempdir.h"

namespace numbra::oss::client {

const char *Name(Crc64::Path path) {
    switch (path) {
    case Crc64::Path::Table:
        return "Table";
    case Crc64::Path::Clmul128:
        return "Clmul128";
    case Crc64::Path::Clmul512:
        return "Clmul512";
    }
    return "?";
}

// Failure messages name the path.
void PrintTo(Crc64::Path path, std::ostream *out) { *out << Name(path); }

}  // namespace numbra::oss::client

namespace {

using numbra::oss::client::Crc64;
using Path = Crc64::Path;

class Crc64Path : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        if (!Crc64::Supports(GetParam())) GTEST_SKIP() << Name(GetParam()) << " is not supported on this machine";
    }
    uint64_t Compute(uint64_t crc, const void *data, size_t length) const {
        return Crc64::UpdateWith(GetParam(), crc, data, length);
    }
};

TEST_P(Crc64Path, KnownAnswers) {
    struct Case {
        std::string input;
        uint64_t crc;
    };
    std::string pattern(65537, '\0');
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i * 7 + 3);
    // The long values are what `xz -C crc64` stores for the same input.
    const Case cases[] = {
        {"", 0},
        {"123456789", 0x995DC9BBDF1939FAULL},  // the published check value
        {std::string(1000000, 'a'), 0x7A0D29398112E1BAULL},
        {pattern, 0x9512591AC2671E1AULL},
    };
    for (const Case &c : cases) EXPECT_EQ(Compute(0, c.input.data(), c.input.size()), c.crc) << c.input.size();
}

// liblzma is the oracle. Lengths sit on both sides of each path's thresholds (one
// 16-byte block, four 128-bit lanes, four 512-bit lanes plus the alignment head, inputs
// long enough to prefetch); each is computed from several start misalignments, whole and
// split in two and three pieces.
TEST_P(Crc64Path, AgreesWithLiblzmaForEveryLengthAlignmentAndSplit) {
    const size_t lengths[] = {0,    1,    7,    8,    9,    15,   16,   17,   31,   32,    33,      63,
                              64,   65,   79,   80,   127,  128,  129,  191,  192,  255,   256,     257,
                              319,  320,  321,  383,  384,  511,  512,  513,  1023, 1024,  4095,    4160,
                              4161, 4415, 4416, 4417, 4671, 8192, 8193, 65536, 100003, (1u << 20) + 13};
    const size_t misalignments[] = {0, 1, 3, 8, 15, 16, 33, 63};
    std::vector<unsigned char> buffer((1u << 20) + 13 + 64 + 64);
    std::mt19937 random(16);
    for (auto &b : buffer) b = static_cast<unsigned char>(random());
    // A 64-byte aligned base, so that the misalignments are the ones named.
    const auto base = reinterpret_cast<uintptr_t>(buffer.data());
    const unsigned char *aligned = buffer.data() + ((64 - base % 64) % 64);

    for (size_t length : lengths) {
        for (size_t offset : misalignments) {
            const unsigned char *data = aligned + offset;
            const uint64_t expected = lzma_crc64(data, length, 0);
            ASSERT_EQ(Compute(0, data, length), expected) << "length " << length << " offset " << offset;
            std::set<size_t> splits = {1, 8, 15, 16, 17, 64, 255, 320, length / 2, length - 1, length - 64};
            for (size_t split : splits) {
                if (split == 0 || split >= length) continue;
                const uint64_t two = Compute(Compute(0, data, split), data + split, length - split);
                EXPECT_EQ(two, expected) << "length " << length << " offset " << offset << " split " << split;
                const size_t second = split + (length - split) / 3;
                uint64_t three = Compute(0, data, split);
                three = Compute(three, data + split, second - split);
                three = Compute(three, data + second, length - second);
                EXPECT_EQ(three, expected) << "length " << length << " offset " << offset << " splits " << split
                                           << "," << second;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forced, Crc64Path, ::testing::Values(Path::Table, Path::Clmul128, Path::Clmul512),
                         [](const ::testing::TestParamInfo<Path> &info) { return std::string(Name(info.param)); });

std::set<std::string> CpuFlags() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::set<std::string> flags;
        for (std::string word; words >> word;) flags.insert(word);
        return flags;
    }
    return {};
}

// The kernel lists a feature only when it also saves its registers, so its flags
// tell what each path may use.
TEST(Crc64Dispatch, ChoosesTheWidestPathTheMachineRuns) {
    const std::set<std::string> flags = CpuFlags();
    if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo flags";
    const bool clmul128 = flags.count("pclmulqdq") && flags.count("sse4_1");
    const bool clmul512 = clmul128 && flags.count("avx512f") && flags.count("vpclmulqdq");
    EXPECT_TRUE(Crc64::Supports(Path::Table));
    EXPECT_EQ(Crc64::Supports(Path::Clmul128), clmul128);
    EXPECT_EQ(Crc64::Supports(Path::Clmul512), clmul512);
    EXPECT_EQ(Crc64::Chosen(), clmul512 ? Path::Clmul512 : clmul128 ? Path::Clmul128 : Path::Table);

    std::string data(100000, 'x');
    EXPECT_EQ(Crc64::Update(0, data.data(), data.size()), lzma_crc64(reinterpret_cast<const uint8_t *>(data.data()),
                                                                         data.size(), 0));
}

// The product also ships for 32-bit x86: the source must build there with no
// 64-bit-only intrinsics, with every warning an error as in our own build.
TEST(Crc64Build, CompilesFor32BitX86) {
    struct Compiler {
        const char *command;
        const char *flags;
    };
    const Compiler compilers[] = {
        {"i686-w64-mingw32-g++", ""},
        {"g++", "-m32"},
    };
    numbra::test::TempDir dir;
    ASSERT_TRUE(numbra::test::writeFile(dir.file("probe.cpp"), "#include <cstdint>\nint main() { return 0; }\n"));
    const std::string root = NUMBRA_SOURCE_DIR;
    int built = 0;
    for (const Compiler &compiler : compilers) {
        const std::string base = std::string(compiler.command) + " " + compiler.flags + " -std=c++17 ";
        // A compiler without 32-bit headers is no verdict on our source.
        std::string probe;
        if (numbra::test::runCommand(base + "-c " + dir.file("probe.cpp") + " -o " + dir.file("probe.o"), probe) != 0) {
            continue;
        }
        std::string output;
        const int status = numbra::test::runCommand(base + "-O2 -Wall -Wextra -Werror -I'" + root + "' -c '" + root +
                                                        "/oss/client/crc64.cpp' -o " + dir.file("crc64.o"),
                                                    output);
        EXPECT_EQ(status, 0) << compiler.command << " " << compiler.flags << ":\n" << output;
        ++built;
    }
    if (built == 0) GTEST_SKIP() << "no compiler for 32-bit x86 is installed";
}

}  // namespace
