// The system and device information part of the bridge's surface.
#include "bridge/ldutil.h"

#include <QException>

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
QString LDUtil::cpuName() { return numbra::sysinfo::cpuName(numbra::sysinfo::systemRegistry()); }
QString LDUtil::osBit() { return numbra::sysinfo::osBit(); }
QString LDUtil::displayCard() { return numbra::sysinfo::displayCard(numbra::sysinfo::systemRegistry()); }

void LDUtil::startProcess(QString path, QStringList cmdline) {
    try {
        numbra::sysinfo::startDetached(path, cmdline);
    } catch (const QException &e) {
        invokeRootOnLdError(QString::fromUtf8(e.what()));
    }
}

void LDUtil::setWindowBorder(QWindow *window) { numbra::sysinfo::setBorderInFullScreen(window); }
qlonglong LDUtil::getTotalSpace(QString iDriver) { return numbra::sysinfo::totalSpace(iDriver); }
qlonglong LDUtil::getFreeSpace(QString iDriver) { return numbra::sysinfo::freeSpace(iDriver); }
QStringList LDUtil::getDiskNames() { return numbra::sysinfo::diskNames(); }
