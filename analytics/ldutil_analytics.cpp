// The analytics part of the bridge's surface.
#include "analytics/analyticsbridge.h"
#include "bridge/ldutil.h"

// Passes every argument to analyticsbridge::init along with this bridge, and always reports true.
bool LDUtil::sensorsInit(QString staging_file_path, QString server_url, QString distinct_id, bool is_login_id,
                         int max_staging_record_size, QString screenName, int screenWidth, int screenHeight) {
    numbra::analyticsbridge::init(this, staging_file_path, server_url, distinct_id, is_login_id,
                                  max_staging_record_size, screenName, screenWidth, screenHeight);
    return true;
}

bool LDUtil::sensorsTrack(QString eventName, QString eventData) {
    // Differs from sensorsTrackSync only in passing true rather than false as the last argument;
    // both always return true.
    numbra::analyticsbridge::track(this, eventName, eventData, true);
    return true;
}

bool LDUtil::sensorsTrackSync(QString eventName, QString eventData) {
    numbra::analyticsbridge::track(this, eventName, eventData, false);
    return true;
}

bool LDUtil::sensorsLogin(QString userId) {
    // Unlike init and track, login gets only the user id and not this bridge.
    numbra::analyticsbridge::login(userId);
    return true;
}

void LDUtil::sensorsShutdown() { numbra::analyticsbridge::shutdown(); }

void LDUtil::sensorsAppInstall() { numbra::analyticsbridge::appInstall(); }
