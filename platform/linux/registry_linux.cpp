// Linux keeps no registry. The places the host reads are answered from the
// kernel's own reports: the processor name from /proc/cpuinfo and the primary
// graphics adapter from the PCI bus, named through the pci.ids database. Every
// other place is empty.
#include "platform/registry.h"

#include <unistd.h>

#include <cstring>

#include "platform/linux/hardwarenames.h"

namespace numbra::platform {
namespace {

bool samePlace(const RegistryPlace &a, const RegistryPlace &b) {
    return std::strcmp(a.key, b.key) == 0 && std::strcmp(a.name, b.name) == 0;
}

std::string pciIdsPath() {
    for (const char *path : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
        if (access(path, R_OK) == 0) return path;
    }
    return {};
}

class LinuxRegistry final : public Registry {
public:
    std::string value(const RegistryPlace &place) const override {
        if (samePlace(place, kProcessorName)) return linux_hw::firstModelName("/proc/cpuinfo");
        if (samePlace(place, kAdapterWinSat))
            return linux_hw::firstDisplayAdapter("/sys/bus/pci/devices", pciIdsPath());
        return {};
    }
};

}  // namespace

std::unique_ptr<Registry> createRegistry() { return std::make_unique<LinuxRegistry>(); }

}  // namespace numbra::platform
