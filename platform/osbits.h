#pragma once
// Word size of the operating system, which may differ from the process's own:
// a 32-bit program runs on 64-bit Windows under an emulation layer.

namespace numbra::platform {

/// True when the operating system is a 64-bit one.
bool isOperatingSystem64Bit();

}  // namespace numbra::platform
