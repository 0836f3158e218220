// The rendering back-end decision against a scripted graphics probe.
#include "host/renderingchoice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/graphicsprobe.h"

namespace {

// Probe with a scripted result for each step. calls counts every probing method, so a forced run
// can assert that no probe was made, and released records whether release() ran.
struct FakeProbe : numbra::platform::GraphicsProbe {
    bool loads = true;
    bool creates = true;
    std::uint32_t caps = numbra::platform::kHardwareTransformAndLighting;
    int calls = 0;
    bool released = false;

    bool loadLibrary() override { ++calls; return loads; }
    bool createInterface() override { ++calls; return creates; }
    std::uint32_t deviceCapabilities() override { ++calls; return caps; }
    void release() override { released = true; }
};

// One row: the inputs (forced flag, result of each probe step, capability bits, product version
// string) and the expected outputs (the software result and the values set for QT_OPENGL and
// QT_ANGLE_PLATFORM).
struct Case {
    const char *name;
    bool forced;
    bool loads;
    bool creates;
    std::uint32_t caps;
    const char *productVersion;
    bool software;
    const char *qtOpengl;         // nullptr: not set
    const char *qtAnglePlatform;  // nullptr: not set
};

class RenderingChoice : public ::testing::TestWithParam<Case> {};

TEST_P(RenderingChoice, DecidesBackendAndEnvironment) {
    const Case &c = GetParam();
    FakeProbe probe;
    probe.loads = c.loads;
    probe.creates = c.creates;
    probe.caps = c.caps;
    // Variables are set through the callback into this map instead of the process environment, so
    // the rows cannot affect each other and an unset name stays absent from the map.
    std::map<std::string, std::string> env;
    const bool software = numbra::host::rendering::chooseBackend(
        c.forced, probe, QString::fromLatin1(c.productVersion),
        [&env](const char *name, const char *value) { env[name] = value; });

    EXPECT_EQ(software, c.software);
    auto value = [&env](const char *name) -> const char * {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
    if (c.qtOpengl) {
        ASSERT_NE(value("QT_OPENGL"), nullptr);
        EXPECT_STREQ(value("QT_OPENGL"), c.qtOpengl);
    } else {
        EXPECT_EQ(value("QT_OPENGL"), nullptr);
    }
    if (c.qtAnglePlatform) {
        ASSERT_NE(value("QT_ANGLE_PLATFORM"), nullptr);
        EXPECT_STREQ(value("QT_ANGLE_PLATFORM"), c.qtAnglePlatform);
    } else {
        EXPECT_EQ(value("QT_ANGLE_PLATFORM"), nullptr);
    }
    // When software mode is not forced, release() must be called on every path, including a failed
    // library load or interface creation.
    if (c.forced) {
        EXPECT_EQ(probe.calls, 0) << "no probe is made when software mode is forced";
    } else {
        EXPECT_TRUE(probe.released);
    }
}

constexpr std::uint32_t kTnl = numbra::platform::kHardwareTransformAndLighting;

// Forcing gives software with QT_OPENGL=software. A failed load or a failed interface each give
// software with nothing set, and so does the NoHardwareTnl row. Otherwise QT_OPENGL=angle, and
// QT_ANGLE_PLATFORM=d3d9 is added only for "7", "7sp1", "7SP1", "7 SP 1", "8" and "8.1" to "8.3".
// "7Sp1" and "8.1.1" get no d3d9 setting, so version strings are matched exactly as spelled, not
// by prefix and not ignoring case. Extra capability bits beside kTnl, as in the "Windows7" row, do
// not change the choice.
INSTANTIATE_TEST_SUITE_P(
    Branches, RenderingChoice,
    ::testing::Values(
        Case{"Forced", true, true, true, kTnl, "7sp1", true, "software", nullptr},
        Case{"LibraryMissing", false, false, true, kTnl, "7sp1", true, nullptr, nullptr},
        Case{"NoInterface", false, true, false, kTnl, "7sp1", true, nullptr, nullptr},
        Case{"NoHardwareTnl", false, true, true, 0x0fffe, "7sp1", true, nullptr, nullptr},
        Case{"Windows7sp1", false, true, true, kTnl, "7sp1", false, "angle", "d3d9"},
        Case{"Windows7SP1", false, true, true, kTnl, "7SP1", false, "angle", "d3d9"},
        Case{"Windows7Spaced", false, true, true, kTnl, "7 SP 1", false, "angle", "d3d9"},
        Case{"Windows7", false, true, true, kTnl | 0x1, "7", false, "angle", "d3d9"},
        Case{"Windows8", false, true, true, kTnl, "8", false, "angle", "d3d9"},
        Case{"Windows81", false, true, true, kTnl, "8.1", false, "angle", "d3d9"},
        Case{"Windows82", false, true, true, kTnl, "8.2", false, "angle", "d3d9"},
        Case{"Windows83", false, true, true, kTnl, "8.3", false, "angle", "d3d9"},
        Case{"Windows10", false, true, true, kTnl, "10", false, "angle", nullptr},
        Case{"CaseMatters", false, true, true, kTnl, "7Sp1", false, "angle", nullptr},
        Case{"NoPartialMatch", false, true, true, kTnl, "8.1.1", false, "angle", nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
