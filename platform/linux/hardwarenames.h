#pragma once
// Hardware names as Linux reports them, read from the files the kernel and the
// PCI ID database provide. Paths are parameters so that other trees can be read.
#include <string>

namespace numbra::platform::linux_hw {

/// The value of the first "model name" line of a cpuinfo file, as the kernel
/// printed it after "model name\t: "; empty when there is none.
std::string firstModelName(const std::string &cpuinfoPath);

/// Vendor and device name of the first display-class PCI device (class
/// 0x03xxxx) in bus order under pciDevicesDir (one folder per device, as in
/// /sys/bus/pci/devices), named through the pci.ids database at pciIdsPath.
/// Ids missing from the database read "Vendor vvvv" / "Device dddd". Empty
/// when no display device exists.
std::string firstDisplayAdapter(const std::string &pciDevicesDir, const std::string &pciIdsPath);

}  // namespace numbra::platform::linux_hw
