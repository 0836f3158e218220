#pragma once
// Named values of the system's configuration database: the Windows registry,
// read in the machine's native (64-bit) view. Other systems answer the few
// places the host asks about from their own sources.
#include <memory>
#include <string>

namespace numbra::platform {

/// One value: a key path starting with its root ("HKEY_LOCAL_MACHINE\...")
/// and the value's name under that key.
struct RegistryPlace {
    const char *key;
    const char *name;
};

/// The processor's marketing name.
inline constexpr RegistryPlace kProcessorName{
    "HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "ProcessorNameString"};

/// Where graphics-adapter names may be found: the system assessment tool's
/// primary adapter (two spellings of the key), then the device entries of the
/// NVIDIA, Intel and AMD display drivers.
inline constexpr RegistryPlace kAdapterWinSat{
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\WinSAT", "PrimaryAdapterString"};
inline constexpr RegistryPlace kAdapterWinsat{
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winsat", "PrimaryAdapterString"};
inline constexpr RegistryPlace kAdapterNvidia{
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\services\\nvlddmkm\\Device0", "Device Description"};
inline constexpr RegistryPlace kAdapterIntel{
    "HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Services\\igfx\\Device0", "Device Description"};
inline constexpr RegistryPlace kAdapterAmd{
    "HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Services\\amdkmdap\\Device0", "Device Description"};

/// Read-only access to registry values.
class Registry {
public:
    virtual ~Registry() = default;
    /// The value at place as UTF-8 text, exactly as stored; empty when the key
    /// or the value is missing or cannot be read.
    virtual std::string value(const RegistryPlace &place) const = 0;
};

/// The registry of the platform the host runs on.
std::unique_ptr<Registry> createRegistry();

}  // namespace numbra::platform
