/*
 * Decides the graphics back end before the toolkit starts: forced software mode sets software
 * OpenGL at once; otherwise the probe must load, create its interface and report hardware
 * transform and lighting for ANGLE.
 */
#include "host/renderingchoice.h"

#include <QDebug>
#include <QStringList>

#include "platform/graphicsprobe.h"

namespace numbra::host::rendering {

bool chooseBackend(bool forceSoftwareMode, platform::GraphicsProbe &probe, const QString &productVersion,
                   const SetEnv &setEnv) {
    if (forceSoftwareMode) {
        setEnv("QT_OPENGL", "software");
        return true;
    }
    // Software remains the result unless every probe step succeeds.
    bool software = true;
    if (probe.loadLibrary()) {
        qDebug() << "d3d9加载成功";
        if (probe.createInterface()) {
            if (probe.deviceCapabilities() & platform::kHardwareTransformAndLighting) {
                software = false;
                setEnv("QT_OPENGL", "angle");
                static const QStringList anglePlatformVersions{"7sp1", "7SP1", "7 SP 1", "7",
                                                               "8",    "8.1",  "8.2",    "8.3"};
                // The match is exact and case-sensitive, so "7 sp 1" would not match.
                if (anglePlatformVersions.contains(productVersion, Qt::CaseSensitive)) {
                    setEnv("QT_ANGLE_PLATFORM", "d3d9");
                }
            }
        }
    }
    // Reached whether or not loading succeeded.
    probe.release();
    return software;
}

}  // namespace numbra::host::rendering
