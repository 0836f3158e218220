#pragma once
// The operating system's name, and its word size, which may differ from the
// process's own: a 32-bit program runs on 64-bit Windows under an emulation layer.

namespace numbra::platform {

/// True when the operating system is a 64-bit one.
bool isOperatingSystem64Bit();

/// The operating system's family name: "Windows" or "Linux".
const char *operatingSystemName();

}  // namespace numbra::platform
