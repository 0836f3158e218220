#pragma once
// Time sources and the process identity used by the ICMP echo probe.
#include <cstdint>

namespace numbra::platform {

/// The wall clock in milliseconds (Windows: local time as file-time units
/// divided by 10000; Linux: CLOCK_REALTIME). Follows changes of the clock.
std::uint64_t wallClockMilliseconds();

/// Milliseconds since a fixed point such as boot, wrapping at 32 bits.
std::uint32_t tickMilliseconds();

/// The current process id.
std::uint32_t currentProcessId();

}  // namespace numbra::platform
