// The probe clock and process id from the platform layer, compared with Win32's
// UTC clock, the Linux side's UTC offset and the id CreateProcess reports.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/probeclock.h"
#include "wintest.h"

namespace {

using namespace numbra::platform;

// UTC now in milliseconds since 1601, the file-time epoch.
long long utcMilliseconds() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER units{};
    units.LowPart = now.dwLowDateTime;
    units.HighPart = now.dwHighDateTime;
    return static_cast<long long>(units.QuadPart / 10000u);
}

// NUMBRA_LINUX_UTC_OFFSET, `date +%z` on the Linux side ("+0530"), in milliseconds.
bool linuxUtcOffset(long long &milliseconds) {
    const char *text = std::getenv("NUMBRA_LINUX_UTC_OFFSET");
    if (!text || std::strlen(text) != 5 || (text[0] != '+' && text[0] != '-')) return false;
    const int hours = (text[1] - '0') * 10 + (text[2] - '0');
    const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    milliseconds = (hours * 60LL + minutes) * 60000LL * (text[0] == '-' ? -1 : 1);
    return true;
}

TEST(WindowsProbeClock, BothClocksAdvanceWithASleep) {
    const std::uint64_t wall = wallClockMilliseconds();
    const std::uint32_t tick = tickMilliseconds();
    Sleep(300);
    const long long wallStep = static_cast<long long>(wallClockMilliseconds() - wall);
    const std::uint32_t tickStep = tickMilliseconds() - tick;  // unsigned: right across a wrap too
    // Both clocks may step in 10-16 ms units; a minute is far beyond any slow run.
    EXPECT_GE(wallStep, 280);
    EXPECT_LT(wallStep, 60000);
    EXPECT_GE(tickStep, 280u);
    EXPECT_LT(tickStep, 60000u);
}

// The wall clock is local time; the run's TZ puts local time away from UTC.
TEST(WindowsProbeClock, WallClockIsLocalTimeAtTheLinuxSidesOffset) {
    long long offset = 0;
    ASSERT_TRUE(linuxUtcOffset(offset)) << "NUMBRA_LINUX_UTC_OFFSET is not set: run through tests/windows/wine-run.sh";
    ASSERT_NE(offset, 0) << "the run needs a TZ other than UTC, or this test shows nothing";
    const long long before = utcMilliseconds();
    const long long wall = static_cast<long long>(wallClockMilliseconds());
    const long long after = utcMilliseconds();
    // Local time carries whole milliseconds; a second covers a slow call.
    EXPECT_GE(wall - offset, before - 1000);
    EXPECT_LE(wall - offset, after + 1000);
}

TEST(WindowsProbeClock, ProcessIdIsTheOneCreateProcessReports) {
    numbra::wintest::ChildProcess child({L"--print-process-id"});
    ASSERT_TRUE(child.started());
    const std::string printed = child.readLine();
    EXPECT_EQ(child.wait(), 0u);
    EXPECT_EQ(printed, std::to_string(child.id()));
    EXPECT_EQ(currentProcessId(), GetProcessId(GetCurrentProcess()));
}

}  // namespace
