/*
 * Reads a processor model name from a cpuinfo-style file, and names the first display-class PCI
 * device under a sysfs-style device tree. firstDisplayAdapter lists the device folders in sorted
 * order and tests each folder's class file. At the first display device it normalises the vendor
 * and device ids with hexId, and lookUp then finds their names in one pass over pci.ids. Files
 * that are missing read as empty lines.
 */
#include "platform/linux/hardwarenames.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace numbra::platform::linux_hw {
namespace {

// When the file cannot be opened, getline fails and leaves line empty, so the caller gets an empty
// string.
std::string firstLine(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A sysfs id such as "0x10de" as four lower-case hex digits ("10de").
std::string hexId(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    // Only a leading "0x" is removed: "0x10DE\n" loses its newline, then "0x", then becomes
    // "10de".
    if (text.rfind("0x", 0) == 0) text.erase(0, 2);
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Skipping names that start with '.' drops "." and "..". A folder that cannot be opened gives an
// empty list.
std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        }
        closedir(d);
    }
    // Folder names are fixed-width hex addresses, so text order is bus order.
    std::sort(names.begin(), names.end());
    return names;
}

bool isDisplayClass(const std::string &classText) {
    const std::string id = hexId(classText);
    if (id.empty()) return false;
    char *end = nullptr;
    // Class "0x030000\n" becomes "030000", which parses to 0x30000; shifting right by 16 leaves
    // 0x03. Any non-hex character leaves end pointing at it, and the text is rejected.
    const unsigned long value = std::strtoul(id.c_str(), &end, 16);
    return *end == '\0' && (value >> 16) == 0x03;
}

// pci.ids: "vvvv  Vendor" lines, each followed by "\tdddd  Device" lines (and
// "\t\t" subsystem lines); the device classes ("C xx") come after all vendors.
void lookUp(const std::string &idsPath, const std::string &vendor, const std::string &device,
            std::string &vendorName, std::string &deviceName) {
    std::ifstream in(idsPath);
    std::string line;
    bool inVendor = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] != '\t') {
            // The next vendor line after the matched one, or the start of the class section, ends
            // the search. A vendor name can therefore be found without a device name.
            if (inVendor || line.rfind("C ", 0) == 0) return;
            // compare(0, 4, vendor) matches only when vendor is exactly these four characters,
            // compared case-sensitively. The name starts at index 6, after two spaces.
            if (line.size() > 6 && line.compare(0, 4, vendor) == 0 && line[4] == ' ') {
                inVendor = true;
                vendorName = line.substr(6);
            }
        } else if (inVendor && line.size() > 7 && line[1] != '\t' && line.compare(1, 4, device) == 0 &&
                   line[5] == ' ') {
            // Device lines have exactly one leading tab, which rules out subsystem lines. The id
            // sits at indexes 1 to 4, and the name starts at index 7.
            deviceName = line.substr(7);
            return;
        }
    }
}

}  // namespace

std::string firstModelName(const std::string &cpuinfoPath) {
    std::ifstream in(cpuinfoPath);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
        // "model name\t: X" yields the key "model name\t", and the loop above trims the tab. A
        // single space after the colon is then skipped.
        if (key != "model name") continue;
        std::size_t start = colon + 1;
        if (start < line.size() && line[start] == ' ') ++start;
        return line.substr(start);
    }
    return {};
}

std::string firstDisplayAdapter(const std::string &pciDevicesDir, const std::string &pciIdsPath) {
    for (const std::string &name : entries(pciDevicesDir)) {
        const std::string dir = pciDevicesDir + "/" + name;
        // Only the first display device in sorted order is named; later ones are never examined.
        if (!isDisplayClass(firstLine(dir + "/class"))) continue;
        const std::string vendor = hexId(firstLine(dir + "/vendor"));
        const std::string device = hexId(firstLine(dir + "/device"));
        std::string vendorName, deviceName;
        lookUp(pciIdsPath, vendor, device, vendorName, deviceName);
        if (vendorName.empty()) vendorName = "Vendor " + vendor;
        if (deviceName.empty()) deviceName = "Device " + device;
        return vendorName + " " + deviceName;
    }
    return {};
}

}  // namespace numbra::platform::linux_hw
