// The system and device information part of the bridge's surface.
#include "bridge/ldutil.h"
#include "bridge/systeminfo.h"

QString LDUtil::machineUniqueId() { return numbra::sysinfo::machineUniqueId(); }
QString LDUtil::prettyProductName() { return numbra::sysinfo::prettyProductName(); }
QString LDUtil::productType() { return numbra::sysinfo::productType(); }
QString LDUtil::productVersion() { return numbra::sysinfo::productVersion(); }
QString LDUtil::kernelVersion() { return numbra::sysinfo::kernelVersion(); }
QString LDUtil::kernelType() { return numbra::sysinfo::kernelType(); }
QString LDUtil::currentCpuArchitecture() { return numbra::sysinfo::currentCpuArchitecture(); }
QString LDUtil::buildCpuArchitecture() { return numbra::sysinfo::buildCpuArchitecture(); }
QString LDUtil::buildAbi() { return numbra::sysinfo::buildAbi(); }
QString LDUtil::bootUniqueId() { return numbra::sysinfo::bootUniqueId(); }
QString LDUtil::cpuName() { return QString(); }
QString LDUtil::osBit() { return QString(); }
QString LDUtil::displayCard() { return QString(); }
void LDUtil::startProcess(QString, QStringList) {}
void LDUtil::setWindowBorder(QWindow *) {}
qlonglong LDUtil::getTotalSpace(QString) { return -1; }
qlonglong LDUtil::getFreeSpace(QString) { return -1; }
QStringList LDUtil::getDiskNames() { return {}; }
