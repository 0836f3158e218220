// The graphics-adapter fallback order over a fake registry, and the Linux
// naming of the primary adapter over a fake PCI tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "system/systeminfo.h"
#include "platform/linux/hardwarenames.h"
#include "platform/registry.h"
#include "tempdir.h"

namespace {

using numbra::platform::RegistryPlace;

// Keys written out as the Windows machine has them, so that a mistyped place
// in the code does not find its value.
const char kWinSat[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\WinSAT";
// This constant differs from kWinSat only in letter case; FakeRegistry compares keys exactly, so
// the two are separate places and their order can be tested.
const char kWinsat[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winsat";
const char kNvidia[] = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\services\\nvlddmkm\\Device0";
const char kIntel[] = "HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Services\\igfx\\Device0";
const char kAmd[] = "HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Services\\amdkmdap\\Device0";
const char kCpu[] = "HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

// Answers lookups from a map keyed by (key, value name); an absent pair reads as an empty string,
// the same as an empty stored value.
class FakeRegistry : public numbra::platform::Registry {
public:
    std::map<std::pair<std::string, std::string>, std::string> values;
    std::string value(const RegistryPlace &place) const override {
        auto it = values.find({place.key, place.name});
        return it == values.end() ? std::string() : it->second;
    }
};

// One table row: the registry contents, the text displayCard should give for them, and a label
// that names the row in failure output.
struct AdapterCase {
    const char *label;
    std::map<std::pair<std::string, std::string>, std::string> values;
    const char *expected;
};

TEST(SystemAdapterOrder, FirstNonEmptyPlaceWins) {
    const std::string p = "PrimaryAdapterString", d = "Device Description";
    // Together the rows expect this order: kWinSat, kWinsat, kNvidia, kIntel, kAmd. A value is
    // found only under its exact name (PrimaryAdapterString for the WinSAT places, Device
    // Description for the drivers), and only an empty string counts as missing, so a single blank
    // still wins.
    const AdapterCase cases[] = {
        {"only the second place", {{{kWinsat, p}, "Winsat GPU"}}, "Winsat GPU"},
        {"only the NVIDIA driver", {{{kNvidia, d}, "NVIDIA GeForce GTX 1050"}}, "NVIDIA GeForce GTX 1050"},
        {"nothing anywhere", {}, ""},
        {"first before second", {{{kWinSat, p}, "first"}, {{kWinsat, p}, "second"}}, "first"},
        {"empty first skipped", {{{kWinSat, p}, ""}, {{kIntel, d}, "Intel HD"}, {{kAmd, d}, "AMD"}}, "Intel HD"},
        {"NVIDIA before Intel", {{{kNvidia, d}, "NVIDIA"}, {{kIntel, d}, "Intel"}}, "NVIDIA"},
        {"only the AMD driver", {{{kAmd, d}, "AMD Radeon"}}, "AMD Radeon"},
        {"a blank is not empty", {{{kWinSat, p}, " "}, {{kAmd, d}, "AMD"}}, " "},
        {"wrong value name ignored", {{{kWinSat, d}, "wrong"}, {{kNvidia, p}, "wrong"}}, ""},
    };
    for (const AdapterCase &c : cases) {
        // A fresh registry for each row keeps one row's values out of the next.
        FakeRegistry registry;
        registry.values = c.values;
        EXPECT_EQ(numbra::system::displayCard(registry), QString::fromUtf8(c.expected)) << c.label;
    }
}

TEST(SystemAdapterOrder, ProcessorNameKeepsItsBlanks) {
    FakeRegistry registry;
    // With no value present, the name is an empty QString, not a placeholder.
    EXPECT_EQ(numbra::system::cpuName(registry), QString());
    // The bytes \xC2\xAE are UTF-8 for U+00AE; the expectation requires UTF-8 decoding and no
    // trimming of the leading or trailing blanks.
    registry.values[{kCpu, "ProcessorNameString"}] = "  Intel(R) Core(TM) i5 CPU \xC2\xAE ";
    EXPECT_EQ(numbra::system::cpuName(registry), QStringLiteral("  Intel(R) Core(TM) i5 CPU \u00AE "));
}

// A small pci.ids in the database's layout: vendors with their devices and
// subsystems, then the class section.
const char kPciIds[] =
    "# comment line\n"
    "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
    "\t67df  Ellesmere [Radeon RX 470/480/570/570X/580/580X/590]\n"
    "\t\t10de 1c82  not a device line\n"
    "10de  NVIDIA Corporation\n"
    "\t1c82  GP107 [GeForce GTX 1050 Ti]\n"
    "\t1c8c  GP107M [GeForce GTX 1050 Ti Mobile]\n"
    "8086  Intel Corporation\n"
    "\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n"
    "C 03  Display controller\n"
    "\t00  VGA compatible controller\n";

// One fake device folder: the bus address is the folder name, and the class, vendor and device
// files hold hexadecimal values with a 0x prefix.
struct PciDevice {
    const char *address, *cls, *vendor, *device;
};

struct PciCase {
    const char *label;
    std::vector<PciDevice> devices;
    const char *expected;
};

TEST(SystemPciNames, FirstDisplayDeviceInBusOrder) {
    // The second row lists 0000:02:00.0 first, yet 0000:00:02.0 wins, so the scan goes by address
    // rather than by creation order; its class 0x038000 shows that any class starting with 03
    // counts as a display. Other rows require that a two-tab subsystem line is not read as a
    // device, that upper-case ids still match, and that unknown ids are named by number.
    const PciCase cases[] = {
        {"no display device",
         {{"0000:00:00.0", "0x060000", "0x8086", "0x3e92"}, {"0000:00:1f.3", "0x040300", "0x10de", "0x1c82"}},
         ""},
        {"first display device by address",
         {{"0000:02:00.0", "0x030000", "0x1002", "0x67df"},
          {"0000:00:02.0", "0x038000", "0x8086", "0x3e92"},
          {"0000:01:00.0", "0x030200", "0x10de", "0x1c82"}},
         "Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]"},
        {"device after another of the same vendor",
         {{"0000:01:00.0", "0x030000", "0x10de", "0x1c8c"}},
         "NVIDIA Corporation GP107M [GeForce GTX 1050 Ti Mobile]"},
        {"subsystem lines are not devices",
         {{"0000:01:00.0", "0x030000", "0x1002", "0x10de"}},
         "Advanced Micro Devices, Inc. [AMD/ATI] Device 10de"},
        {"unknown vendor", {{"0000:01:00.0", "0x030000", "0x1234", "0x1111"}}, "Vendor 1234 Device 1111"},
        {"upper-case ids",
         {{"0000:01:00.0", "0x030000", "0x10DE", "0x1C82"}},
         "NVIDIA Corporation GP107 [GeForce GTX 1050 Ti]"},
    };
    for (const PciCase &c : cases) {
        // Each row gets its own folder, which serves both as the bus directory and as the place of
        // pci.ids.
        numbra::test::TempDir dir;
        ASSERT_TRUE(numbra::test::writeFile(dir.file("pci.ids"), kPciIds));
        for (const PciDevice &d : c.devices) {
            const std::string folder = dir.file(d.address);
            ASSERT_TRUE(std::filesystem::create_directories(folder));
            // Each value ends in a newline, as in the sysfs files these folders imitate.
            numbra::test::writeFile(folder + "/class", std::string(d.cls) + "\n");
            numbra::test::writeFile(folder + "/vendor", std::string(d.vendor) + "\n");
            numbra::test::writeFile(folder + "/device", std::string(d.device) + "\n");
        }
        EXPECT_EQ(numbra::platform::linux_hw::firstDisplayAdapter(dir.path(), dir.file("pci.ids")), c.expected)
            << c.label;
    }
}

TEST(SystemPciNames, MissingDatabaseNamesByNumber) {
    numbra::test::TempDir dir;
    const std::string folder = dir.file("0000:00:02.0");
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    numbra::test::writeFile(folder + "/class", "0x030000\n");
    numbra::test::writeFile(folder + "/vendor", "0x8086\n");
    numbra::test::writeFile(folder + "/device", "0x3e92\n");
    // Without a database, both names fall back to their hexadecimal numbers without the 0x prefix.
    EXPECT_EQ(numbra::platform::linux_hw::firstDisplayAdapter(dir.path(), dir.file("missing.ids")),
              "Vendor 8086 Device 3e92");
    // A bus directory that does not exist gives an empty name rather than an error.
    EXPECT_EQ(numbra::platform::linux_hw::firstDisplayAdapter(dir.file("no-bus"), dir.file("missing.ids")), "");
}

}  // namespace
