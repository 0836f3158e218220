/*
 * Thin wrappers that read each machine fact from QSysInfo and return it as a QString, converting
 * the two identifiers, which QSysInfo gives as bytes, from UTF-8.
 */
#include "bridge/systeminfo.h"

#include <QSysInfo>

namespace numbra::sysinfo {

// When no id can be read, QSysInfo gives an empty byte array, so the text is empty.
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

}  // namespace numbra::sysinfo
