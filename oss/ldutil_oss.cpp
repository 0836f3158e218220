// The object-storage part of the bridge's surface.
#include "bridge/ldutil.h"

void LDUtil::setOssKey(QString id, QString secret) {
    QMutexLocker lock(&m_keyLock);
    if (!id.isEmpty()) m_ossKeyId = id;
    if (!secret.isEmpty()) m_ossKeySecret = secret;
}
bool LDUtil::pushToOSS(QString, QString, bool) { return false; }
bool LDUtil::pullFromOSS() { return false; }
