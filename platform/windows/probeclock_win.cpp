/*
 * Turns local time into FILETIME units and divides by 10000. Ticks and the process id come
 * straight from the system calls.
 */
#include "platform/probeclock.h"

#include <windows.h>

namespace numbra::platform {

std::uint64_t wallClockMilliseconds() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    FILETIME fileTime{};
    // A failed conversion makes the wall clock read 0.
    if (!SystemTimeToFileTime(&local, &fileTime)) return 0;
    ULARGE_INTEGER units{};
    units.LowPart = fileTime.dwLowDateTime;
    units.HighPart = fileTime.dwHighDateTime;
    // File time counts 100-nanosecond units.
    return units.QuadPart / 10000u;
}

std::uint32_t tickMilliseconds() { return GetTickCount(); }
std::uint32_t currentProcessId() { return GetCurrentProcessId(); }

}  // namespace numbra::platform
