#pragma once
// Hardware or software rendering, decided before the toolkit starts.
#include <QString>
#include <functional>

namespace numbra::platform {
class GraphicsProbe;
}

namespace numbra::host::rendering {

/// Sets one process environment variable.
using SetEnv = std::function<void(const char *name, const char *value)>;

/// Runs the back-end decision and sets "QT_OPENGL" / "QT_ANGLE_PLATFORM"
/// through setEnv. Returns true when software mode is to be entered. The probe
/// is not touched when software mode is forced.
bool chooseBackend(bool forceSoftwareMode, platform::GraphicsProbe &probe, const QString &productVersion,
                   const SetEnv &setEnv);

/// The switch appended to the argument vector in software mode.
inline const char kSoftwareRenderingSwitch[] = "--enable-webgl-software-rendering";

}  // namespace numbra::host::rendering
