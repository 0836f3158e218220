// The operating system's word size, compared with what Windows says of its
// native processor architecture.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/osbits.h"

namespace {

TEST(WindowsOsBits, SixtyFourBitWhereTheNativeArchitectureIs) {
    SYSTEM_INFO native{};
    GetNativeSystemInfo(&native);
    const bool nativeIs64 = native.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                            native.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ||
                            native.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
    EXPECT_EQ(numbra::platform::isOperatingSystem64Bit(), nativeIs64);
    // tests/windows/wine-run.sh makes a 64-bit prefix, where this 32-bit program runs under WOW64.
    EXPECT_TRUE(nativeIs64) << "architecture " << native.wProcessorArchitecture;
    EXPECT_EQ(sizeof(void *), 4u);
}

}  // namespace
