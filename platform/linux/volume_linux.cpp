#include "platform/volume.h"

#include <sys/statvfs.h>

#include <limits>

namespace numbra::platform {
namespace {

std::int64_t bytes(unsigned long long blocks, unsigned long long blockSize) {
    unsigned long long product = 0;
    if (__builtin_mul_overflow(blocks, blockSize, &product) ||
        product > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(product);
}

}  // namespace

VolumeSpace volumeSpace(const std::string &path) {
    struct statvfs info {};
    if (statvfs(path.c_str(), &info) != 0) return {};
    // f_bfree counts the blocks reserved for the superuser too: all free space.
    return {bytes(info.f_blocks, info.f_frsize), bytes(info.f_bfree, info.f_frsize)};
}

}  // namespace numbra::platform
