// The hardware-name sources: the input is read as /proc/cpuinfo and as the
// pci.ids database, the latter naming one display device (vendor 10de,
// device 1b80) of a fixed device tree.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzzinput.h"
#include "platform/linux/hardwarenames.h"

namespace fs = std::filesystem;
using namespace numbra::platform::linux_hw;

namespace {

std::string deviceTree() {
    const fs::path root = fs::path(numbra::fuzz::scratchFolder()) / "devices";
    const fs::path device = root / "0000:01:00.0";
    fs::create_directories(device);
    const auto put = [&](const char *name, const std::string &text) {
        numbra::fuzz::writeFile((device / name).string(), reinterpret_cast<const std::uint8_t *>(text.data()),
                                text.size());
    };
    put("class", "0x030000\n");
    put("vendor", "0x10de\n");
    put("device", "0x1b80\n");
    return root.string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const std::string devices = deviceTree();
    const std::string path = numbra::fuzz::scratchFolder() + "/source";
    numbra::fuzz::writeFile(path, data, size);
    (void)firstModelName(path);
    const std::string adapter = firstDisplayAdapter(devices, path);
    // There is a display device, so it always gets a name.
    if (adapter.empty()) std::abort();
    return 0;
}
