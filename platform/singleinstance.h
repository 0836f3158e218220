#pragma once
// Shared-memory segments outlive their processes on some systems. The
// single-instance check asks whether a segment it could attach to is still
// held by a living process.
#include <string>

namespace numbra::platform {

/// True when the shared-memory segment behind nativeKey exists but no process
/// other than the caller is attached to it (its owner died without releasing
/// it). The caller must itself be attached when asking.
bool isSharedMemoryOrphaned(const std::string &nativeKey);

}  // namespace numbra::platform
