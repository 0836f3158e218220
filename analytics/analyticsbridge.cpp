/*
 * Wraps the static analytics client for callers holding Qt strings and an LDUtil: strings are
 * converted to UTF-8 and the device's preset properties are read from the LDUtil. track either
 * records and flushes on the calling thread or queues the same work on the global thread pool.
 * Background tasks are counted in s_tasks under s_tasksLock, and s_tasksDone is signalled when the
 * count reaches zero. shutdown waits on that count before ending the client, so queued events are
 * recorded and flushed rather than dropped.
 */
#include "analytics/analyticsbridge.h"

#include <QCoreApplication>
#include <QDebug>
#include <QException>
#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>
#include <QtConcurrent>

#include "analytics/client/analyticsclient.h"
#include "analytics/client/presetvalues.h"
#include "analytics/client/propertiesnode.h"
#include "bridge/ldutil.h"

namespace numbra::analyticsbridge {
namespace {

// Guards s_tasks; s_tasksDone is waited on with this mutex held.
QMutex s_tasksLock;
QWaitCondition s_tasksDone;
// Background tasks queued by track and not yet ended; never negative, because every increment is
// matched by one taskEnded.
int s_tasks = 0;

std::string utf8(const QString &text) { return text.toUtf8().toStdString(); }

// Called exactly once per counted task, either from the task itself or from track when queuing
// throws.
void taskEnded() {
    QMutexLocker lock(&s_tasksLock);
    if (--s_tasks == 0) s_tasksDone.wakeAll();
}

void trackAndFlush(const std::string &eventName, const std::string &eventData) {
    analytics::PropertiesNode properties;
    properties.SetString("data", eventData);
    analytics::AnalyticsClient::Track(eventName, properties);
    analytics::AnalyticsClient::Flush();
}

// util may be null, in which case the text goes only to the debug log.
void report(LDUtil *util, const QException &e) {
    const QString text = QString::fromUtf8(e.what());
    if (util) util->invokeRootOnLdError(text);
    qDebug() << text;
}

}  // namespace

void init(LDUtil *util, const QString &stagingFilePath, const QString &serverUrl, const QString &distinctId,
          bool isLoginId, int maxStagingRecordSize, const QString &screenName, int screenWidth, int screenHeight) {
    analytics::AnalyticsClient::Init(utf8(stagingFilePath), utf8(serverUrl), utf8(distinctId), isLoginId,
                                     maxStagingRecordSize);
    analytics::PresetValues values;
    values.app_version = utf8(QCoreApplication::applicationVersion());
    values.device_id = utf8(distinctId);
    values.os_version = utf8(util->productVersion());
    values.kernel_type = utf8(util->kernelType());
    values.kernel_version = utf8(util->kernelVersion());
    values.os_name = utf8(util->prettyProductName());
    values.sys_bit = utf8(util->osBit());
    values.cpu_name = utf8(util->cpuName());
    values.cpu_arch = utf8(util->currentCpuArchitecture());
    values.screen_name = utf8(screenName);
    values.screen_width = screenWidth;
    values.screen_height = screenHeight;
    values.display_card = utf8(util->displayCard());
    analytics::AnalyticsClient::RegisterSuperProperties(analytics::MakePresetProperties(values));
}

void track(LDUtil *util, const QString &eventName, const QString &eventData, bool inBackground) {
    const std::string name = utf8(eventName);
    const std::string data = utf8(eventData);
    if (!inBackground) {
        try {
            trackAndFlush(name, data);
        } catch (const QException &e) {
            report(util, e);
        }
        return;
    }
    {
        QMutexLocker lock(&s_tasksLock);
        // Counted before the task is queued, so a waitForTasks that starts right after track
        // returns already sees it; counting inside the task could let shutdown find zero while the
        // task is still queued.
        ++s_tasks;
    }
    try {
        // name and data are captured by value because the task can run after the caller's strings
        // are gone.
        QtConcurrent::run(QThreadPool::globalInstance(), [name, data] {
            // The task counts as ended however it ends.
            struct Done {
                // The destructor runs on a normal return and also while an exception from
                // trackAndFlush unwinds.
                ~Done() { taskEnded(); }
            } done;
            trackAndFlush(name, data);
        });
    } catch (const QException &e) {
        // The task was never queued, so the count taken above is given back here.
        taskEnded();
        report(util, e);
    }
}

void login(const QString &userId) { analytics::AnalyticsClient::Login(utf8(userId)); }

void appInstall() { analytics::AnalyticsClient::TrackAppInstall("AppInstall", analytics::PropertiesNode()); }

void shutdown() {
    // Waiting first lets queued tasks finish; once the instance is gone their Track and Flush
    // calls would do nothing.
    waitForTasks();
    analytics::AnalyticsClient::Shutdown();
}

// The wait releases the lock while asleep, and the loop re-checks the count after every wake-up.
void waitForTasks() {
    QMutexLocker lock(&s_tasksLock);
    while (s_tasks > 0) s_tasksDone.wait(&s_tasksLock);
}

}  // namespace numbra::analyticsbridge
