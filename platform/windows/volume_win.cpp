#include "platform/volume.h"

#include <windows.h>

#include <limits>

#include "platform/windows/wtext.h"

namespace numbra::platform {
namespace {

std::int64_t bytes(const ULARGE_INTEGER &value) {
    if (value.QuadPart > static_cast<ULONGLONG>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value.QuadPart);
}

}  // namespace

VolumeSpace volumeSpace(const std::string &path) {
    const std::wstring widePath = win::widen(path);
    // An empty name would mean the current directory's volume; the host asks
    // about a named folder only.
    if (widePath.empty()) return {};
    ULARGE_INTEGER availableToCaller{}, total{}, totalFree{};
    if (!GetDiskFreeSpaceExW(widePath.c_str(), &availableToCaller, &total, &totalFree)) return {};
    // totalFree is the whole volume's free space, not what a quota leaves the caller.
    return {bytes(total), bytes(totalFree)};
}

}  // namespace numbra::platform
