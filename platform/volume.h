#pragma once
// Size and free space of the volume that holds a folder.
#include <cstdint>
#include <string>

namespace numbra::platform {

/// Both figures in bytes; −1 each when the volume cannot be queried.
struct VolumeSpace {
    std::int64_t total = -1;
    /// All free space of the volume, not only the part a quota leaves the user.
    std::int64_t free = -1;
};

/// The volume holding path (UTF-8). A path that does not exist, or a volume
/// that cannot be read, gives −1 for both figures.
VolumeSpace volumeSpace(const std::string &path);

}  // namespace numbra::platform
