#pragma once
// The analytics client seen from the bridge: Qt strings in, UTF-8 out, and
// the background tracking tasks kept count of, so that the client is never
// shut down (by the front end or at the end of the process) under a task.
#include <QString>

class LDUtil;

namespace numbra::analyticsbridge {

/// Initialises the client and registers the device's preset properties.
void init(LDUtil *util, const QString &stagingFilePath, const QString &serverUrl, const QString &distinctId,
          bool isLoginId, int maxStagingRecordSize, const QString &screenName, int screenWidth, int screenHeight);
/// Tracks eventName with the property "data" = eventData, then flushes; on
/// the global thread pool when inBackground, else on the calling thread.
void track(LDUtil *util, const QString &eventName, const QString &eventData, bool inBackground);
void login(const QString &userId);
void appInstall();
/// Waits for the tracking tasks, then stages what is unsent and ends the client.
void shutdown();
/// Blocks until every tracking task started so far has ended.
void waitForTasks();

}  // namespace numbra::analyticsbridge
