// The crash-reporting part of the bridge's surface.
#include "bridge/ldutil.h"

bool LDUtil::setBreakpadUserId(QString) { return false; }
