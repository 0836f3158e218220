// The Windows implementations cannot be built here, but a cross compiler can
// check that each one compiles against the real Win32 headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"

namespace {

const char kCompiler[] = "i686-w64-mingw32-g++";

TEST(SystemWindowsSources, CompileWithTheWin32Headers) {
    std::string found;
    if (numbra::test::runCommand(std::string("command -v ") + kCompiler, found) != 0)
        GTEST_SKIP() << kCompiler << " is not installed";

    const std::filesystem::path root(NUMBRA_SOURCE_DIR);
    std::vector<std::filesystem::path> sources;
    for (const auto &entry : std::filesystem::directory_iterator(root / "platform" / "windows")) {
        if (entry.path().extension() == ".cpp") sources.push_back(entry.path());
    }
    std::sort(sources.begin(), sources.end());
    ASSERT_FALSE(sources.empty());

    for (const auto &source : sources) {
        std::string output;
        const int status = numbra::test::runCommand(
            std::string(kCompiler) + " -std=c++17 -fsyntax-only -I'" + root.string() + "' '" + source.string() + "'",
            output);
        EXPECT_EQ(status, 0) << source.filename() << ":\n" << output;
    }
}

}  // namespace
