#pragma once
// The analytics client seen from the Qt side: Qt strings in, UTF-8 out, the
// device's preset properties gathered from the system facts, and background
// tracking on a thread pool that this object owns, so that the client is never
// shut down (by the front end or at the end of the process) under a task.
#include <QString>
#include <QThreadPool>
#include <atomic>

namespace numbra::analytics {

class AnalyticsService {
public:
    AnalyticsService();
    /// Waits for the tracking tasks still running.
    ~AnalyticsService();
    AnalyticsService(const AnalyticsService &) = delete;
    AnalyticsService &operator=(const AnalyticsService &) = delete;

    /// Initialises the client and registers the device's preset properties.
    /// False when the client refuses the distinct id or the server URL.
    bool init(const QString &stagingFilePath, const QString &serverUrl, const QString &distinctId, bool isLoginId,
              int maxStagingRecordSize, const QString &screenName, int screenWidth, int screenHeight);
    /// Tracks eventName with the property "data" = eventData, then flushes; on
    /// the service's pool when inBackground, else on the calling thread. False
    /// after shutdown (the event is not recorded).
    bool track(const QString &eventName, const QString &eventData, bool inBackground);
    /// False after shutdown.
    bool login(const QString &userId);
    void appInstall();
    /// Waits for the tracking tasks, then stages what is unsent and ends the client.
    void shutdown();
    /// Blocks until every tracking task started so far has ended.
    void waitForTasks();

    bool isShutDown() const { return m_shutDown; }

private:
    QThreadPool m_pool;
    std::atomic<bool> m_shutDown{false};
};

}  // namespace numbra::analytics
