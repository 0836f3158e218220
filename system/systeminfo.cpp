/*
 * Exposes Qt's QSysInfo queries as free functions that return text, and reads the processor and
 * graphics-adapter names from a platform registry that is built once and then shared. It gets OS
 * bitness and volume sizes from platform helpers and lists drive roots through QDir. It also
 * passes two actions straight to Qt: a full-screen window border and a detached process start. No
 * function keeps state between calls except the shared registry.
 */
#include "system/systeminfo.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QWindow>
#include <QtPlatformHeaders/QWindowsWindowFunctions>
#include <memory>

#include "platform/osbits.h"
#include "platform/registry.h"
#include "platform/volume.h"

namespace numbra::system {

// QSysInfo returns both ids as raw bytes, so they are decoded as UTF-8 here.
QString machineUniqueId() { return QString::fromUtf8(QSysInfo::machineUniqueId()); }
QString prettyProductName() { return QSysInfo::prettyProductName(); }
QString productType() { return QSysInfo::productType(); }
QString productVersion() { return QSysInfo::productVersion(); }
QString kernelVersion() { return QSysInfo::kernelVersion(); }
QString kernelType() { return QSysInfo::kernelType(); }
QString currentCpuArchitecture() { return QSysInfo::currentCpuArchitecture(); }
QString buildCpuArchitecture() { return QSysInfo::buildCpuArchitecture(); }
QString buildAbi() { return QSysInfo::buildAbi(); }
QString bootUniqueId() { return QString::fromUtf8(QSysInfo::bootUniqueId()); }

const platform::Registry &systemRegistry() {
    // The function-local static is built on the first call and kept until exit, so every caller
    // gets a reference to the same registry.
    static const std::unique_ptr<platform::Registry> registry = platform::createRegistry();
    return *registry;
}

QString cpuName(const platform::Registry &registry) {
    return QString::fromStdString(registry.value(platform::kProcessorName));
}

QString displayCard(const platform::Registry &registry) {
    // The assessment tool's answer is the most reliable; the driver entries
    // are a fallback, NVIDIA before Intel before AMD.
    static const platform::RegistryPlace order[] = {
        platform::kAdapterWinSat, platform::kAdapterWinsat, platform::kAdapterNvidia,
        platform::kAdapterIntel,  platform::kAdapterAmd,
    };
    // A place that holds an empty string counts as absent, so the loop moves on. For example, with
    // both assessment entries empty and an NVIDIA entry set, the NVIDIA value is returned.
    for (const platform::RegistryPlace &place : order) {
        const std::string value = registry.value(place);
        if (!value.empty()) return QString::fromStdString(value);
    }
    return QString();
}

QString osBit() { return platform::isOperatingSystem64Bit() ? QStringLiteral("64") : QStringLiteral("32"); }

// Each call queries the volume again, so a total and a free value read in two calls can come from
// different moments.
qlonglong totalSpace(const QString &path) { return platform::volumeSpace(path.toStdString()).total; }
qlonglong freeSpace(const QString &path) { return platform::volumeSpace(path.toStdString()).free; }

QStringList diskNames() {
    QStringList names;
    for (const QFileInfo &drive : QDir::drives()) {
        const QString path = drive.absoluteFilePath();
        // Entries with an empty absolute path are skipped, and the rest keep the order
        // QDir::drives gives them.
        if (!path.isEmpty()) names << path;
    }
    return names;
}

void setBorderInFullScreen(QWindow *window) {
    // The function is looked up by name in the platform plugin; plugins other
    // than the Windows one do not offer it and the call then does nothing.
    if (window) QWindowsWindowFunctions::setHasBorderInFullScreen(window, true);
}

void startDetached(const QString &program, const QStringList &arguments) {
    // The bool that QProcess::startDetached returns is dropped, so the caller never learns whether
    // the start failed.
    QProcess::startDetached(program, arguments);
}

}  // namespace numbra::system
