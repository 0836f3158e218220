// Linux has no Direct3D. Hardware transform and lighting is taken to exist
// when the kernel offers a DRM render node, i.e. a GPU the user may render on.
#include "platform/graphicsprobe.h"

#include <dirent.h>

#include <cstring>

namespace numbra::platform {
namespace {

bool hasRenderNode() {
    DIR *dir = opendir("/dev/dri");
    if (!dir) return false;
    bool found = false;
    while (dirent *entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "renderD", 7) == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

class LinuxGraphicsProbe final : public GraphicsProbe {
public:
    bool loadLibrary() override { return true; }
    bool createInterface() override { return true; }
    std::uint32_t deviceCapabilities() override {
        return hasRenderNode() ? kHardwareTransformAndLighting : 0;
    }
    void release() override {}
};

}  // namespace

std::unique_ptr<GraphicsProbe> createGraphicsProbe() { return std::make_unique<LinuxGraphicsProbe>(); }

}  // namespace numbra::platform
