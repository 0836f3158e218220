// The Direct3D 9 probe on a virtual display: Wine's Direct3D draws through the
// 32-bit OpenGL drivers (Mesa), which have hardware transform and lighting.
// Registered by tests/windows/cross to run with NUMBRA_WINE_DISPLAY=virtual.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/graphicsprobe.h"

namespace {

using namespace numbra::platform;

TEST(GraphicsProbe, CreatesTheDeviceAndReportsTransformAndLighting) {
    auto probe = createGraphicsProbe();
    ASSERT_TRUE(probe->loadLibrary());
    ASSERT_TRUE(probe->createInterface()) << "no Direct3D 9 interface: is there a display (DISPLAY, Xvfb)?";
    const std::uint32_t caps = probe->deviceCapabilities();
    EXPECT_NE(caps & kHardwareTransformAndLighting, 0u) << std::hex << caps;
    probe->release();
    probe->release();  // a second release finds nothing to release
    EXPECT_EQ(probe->deviceCapabilities(), 0u) << "released: no capabilities";
}

TEST(GraphicsProbe, NothingIsCreatedBeforeTheLibraryIsLoaded) {
    auto probe = createGraphicsProbe();
    EXPECT_FALSE(probe->createInterface());
    EXPECT_EQ(probe->deviceCapabilities(), 0u);
}

}  // namespace
