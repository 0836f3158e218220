// The network diagnostics part of the bridge's surface.
#include "bridge/ldutil.h"

QString LDUtil::getNetworkInfo() { return QString(); }
void LDUtil::pingDetection(int, QString) {}
void LDUtil::downloadDetection(QString, QString) {}
void LDUtil::pushOssDetection(QString, QString) {}
QString LDUtil::getLocalIP() { return QString(); }
void LDUtil::postDetection() {}
