#pragma once
// What the host needs to know about the graphics hardware before it picks a
// rendering back-end. On Windows this is Direct3D 9 (d3d9.dll); elsewhere the
// closest equivalent the system offers.
#include <cstdint>
#include <memory>

namespace numbra::platform {

/// Device capability bit for hardware transform and lighting.
constexpr std::uint32_t kHardwareTransformAndLighting = 0x10000;

/// One probe of the graphics stack: load, create, query, release.
class GraphicsProbe {
public:
    virtual ~GraphicsProbe() = default;
    /// Loads the graphics library; false when it is not there.
    virtual bool loadLibrary() = 0;
    /// Resolves the creation entry point and creates the interface (SDK version
    /// 32); false when the entry point is missing or no interface results.
    virtual bool createInterface() = 0;
    /// Device capability bits of adapter 0 for the hardware device type.
    virtual std::uint32_t deviceCapabilities() = 0;
    /// Releases the interface (when one exists) and unloads the library.
    virtual void release() = 0;
};

/// The probe of the platform the host runs on.
std::unique_ptr<GraphicsProbe> createGraphicsProbe();

}  // namespace numbra::platform
