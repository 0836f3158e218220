// The analytics part of the bridge's surface.
#include "bridge/ldutil.h"

bool LDUtil::sensorsInit(QString, QString, QString, bool, int, QString, int, int) { return false; }
bool LDUtil::sensorsTrack(QString, QString) { return false; }
bool LDUtil::sensorsTrackSync(QString, QString) { return false; }
bool LDUtil::sensorsLogin(QString) { return false; }
void LDUtil::sensorsShutdown() {}
void LDUtil::sensorsAppInstall() {}
