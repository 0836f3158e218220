// The system and device information part of the bridge's surface.
#include "bridge/ldutil.h"

#include "system/systeminfo.h"

// Each fact is returned as numbra::system gives it; the bridge adds nothing and caches nothing, so
// every call asks again.
QString LDUtil::machineUniqueId() { return numbra::system::machineUniqueId(); }
QString LDUtil::prettyProductName() { return numbra::system::prettyProductName(); }
QString LDUtil::productType() { return numbra::system::productType(); }
QString LDUtil::productVersion() { return numbra::system::productVersion(); }
QString LDUtil::kernelVersion() { return numbra::system::kernelVersion(); }
QString LDUtil::kernelType() { return numbra::system::kernelType(); }
QString LDUtil::currentCpuArchitecture() { return numbra::system::currentCpuArchitecture(); }
QString LDUtil::buildCpuArchitecture() { return numbra::system::buildCpuArchitecture(); }
QString LDUtil::buildAbi() { return numbra::system::buildAbi(); }
QString LDUtil::bootUniqueId() { return numbra::system::bootUniqueId(); }
// Only cpuName and displayCard hand the system module the registry from systemRegistry(); the
// other facts need no argument.
QString LDUtil::cpuName() { return numbra::system::cpuName(numbra::system::systemRegistry()); }
QString LDUtil::osBit() { return numbra::system::osBit(); }
QString LDUtil::displayCard() { return numbra::system::displayCard(numbra::system::systemRegistry()); }

// Nothing is passed back, so the front end cannot learn here whether the program started.
void LDUtil::startProcess(QString path, QStringList cmdline) { numbra::system::startDetached(path, cmdline); }

void LDUtil::setWindowBorder(QWindow *window) { numbra::system::setBorderInFullScreen(window); }
// The drive name goes through as given, and the result comes back as a qlonglong, which QML sees
// as a plain number.
qlonglong LDUtil::getTotalSpace(QString iDriver) { return numbra::system::totalSpace(iDriver); }
qlonglong LDUtil::getFreeSpace(QString iDriver) { return numbra::system::freeSpace(iDriver); }
QStringList LDUtil::getDiskNames() { return numbra::system::diskNames(); }
