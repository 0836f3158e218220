/*
 * Turns clock_gettime readings into milliseconds. Ticks come from the monotonic clock truncated to
 * 32 bits, so they wrap about every 49.7 days.
 */
#include "platform/probeclock.h"

#include <ctime>
#include <unistd.h>

namespace numbra::platform {
namespace {

std::uint64_t milliseconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    // Nanoseconds are truncated: 5 s plus 999999999 ns gives 5999 ms.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace

std::uint64_t wallClockMilliseconds() { return milliseconds(CLOCK_REALTIME); }
std::uint32_t tickMilliseconds() { return static_cast<std::uint32_t>(milliseconds(CLOCK_MONOTONIC)); }
std::uint32_t currentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace numbra::platform
