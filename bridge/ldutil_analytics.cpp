// The analytics part of the bridge's surface.
#include "analytics/analyticsservice.h"
#include "bridge/ldutil.h"

// The eight arguments go to the analytics service in the order given, and the service's answer is
// the result.
bool LDUtil::sensorsInit(QString staging_file_path, QString server_url, QString distinct_id, bool is_login_id,
                         int max_staging_record_size, QString screenName, int screenWidth, int screenHeight) {
    return m_analytics->init(staging_file_path, server_url, distinct_id, is_login_id, max_staging_record_size,
                             screenName, screenWidth, screenHeight);
}

bool LDUtil::sensorsTrack(QString eventName, QString eventData) {
    // eventText only reports an event object that arrived as its string form; the text still goes
    // on, and the final true, against false in sensorsTrackSync, is all that tells the two calls
    // apart.
    return m_analytics->track(eventName, eventText("sensorsTrack", eventData), true);
}

bool LDUtil::sensorsTrackSync(QString eventName, QString eventData) {
    return m_analytics->track(eventName, eventText("sensorsTrackSync", eventData), false);
}

bool LDUtil::sensorsLogin(QString userId) { return m_analytics->login(userId); }

void LDUtil::sensorsShutdown() { m_analytics->shutdown(); }

void LDUtil::sensorsAppInstall() { m_analytics->appInstall(); }
