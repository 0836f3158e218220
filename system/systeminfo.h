#pragma once
// Facts about the machine for the front end and the analytics presets, and the
// two system actions of the bridge (window border, detached process).
#include <QString>
#include <QStringList>

class QWindow;

namespace numbra::platform {
class Registry;
}

namespace numbra::system {

QString machineUniqueId();
QString prettyProductName();
QString productType();
QString productVersion();
QString kernelVersion();
QString kernelType();
QString currentCpuArchitecture();
QString buildCpuArchitecture();
QString buildAbi();
QString bootUniqueId();

/// The registry of the running system (created once).
const platform::Registry &systemRegistry();

/// The processor name as the registry stores it, blanks included.
QString cpuName(const platform::Registry &registry);
/// The first non-empty of the five graphics-adapter places, in their order;
/// empty when all are empty.
QString displayCard(const platform::Registry &registry);
/// "64" on a 64-bit operating system, otherwise "32".
QString osBit();

/// Total size and free space in bytes of the volume holding path; −1 when the
/// path does not exist or its volume cannot be read.
qlonglong totalSpace(const QString &path);
qlonglong freeSpace(const QString &path);
/// The absolute paths of the drive roots the toolkit lists, in its order.
QStringList diskNames();

/// Asks the platform for a border on window while it is full-screen. Only the
/// Windows platform offers this; elsewhere, and for a null window, nothing
/// happens.
void setBorderInFullScreen(QWindow *window);
/// Starts program with arguments, detached and unwatched; a program that
/// cannot be started is ignored.
void startDetached(const QString &program, const QStringList &arguments);

}  // namespace numbra::system
