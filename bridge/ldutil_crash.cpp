// The crash-reporting part of the bridge's surface.
#include "bridge/ldutil.h"
#include "crash/breakpadhandler.h"

bool LDUtil::setBreakpadUserId(QString userId) {
    numbra::crash::BreakpadHandler::instance()->setUserId(userId);
    return true;
}
