/*
 * Offers the analytics client to the Qt side as an object with its own thread pool. init checks
 * the collector URL, starts the client and registers preset properties gathered from the system
 * facts. track and login are refused once shutdown has run, until a later successful init clears
 * m_shutDown. Background tracking runs on m_pool, so waitForTasks, shutdown and the destructor
 * wait only for this service's tasks.
 */
#include "analytics/analyticsservice.h"

#include <QCoreApplication>
#include <QDebug>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include "analytics/client/analyticsclient.h"
#include "analytics/client/presetvalues.h"
#include "analytics/client/propertiesnode.h"
#include "platform/osbits.h"
#include "system/systeminfo.h"

namespace numbra::analytics {
namespace {

std::string utf8(const QString &text) { return text.toUtf8().toStdString(); }

// Records the event with a single "data" property and then sends everything staged.
void trackAndFlush(const std::string &eventName, const std::string &eventData) {
    client::PropertiesNode properties;
    properties.SetString("data", eventData);
    client::AnalyticsClient::Track(eventName, properties);
    client::AnalyticsClient::Flush();
}

}  // namespace

AnalyticsService::AnalyticsService() = default;

// Waits so no task queued by this service is still running once it is gone.
AnalyticsService::~AnalyticsService() { waitForTasks(); }

bool AnalyticsService::init(const QString &stagingFilePath, const QString &serverUrl, const QString &distinctId,
                            bool isLoginId, int maxStagingRecordSize, const QString &screenName, int screenWidth,
                            int screenHeight) {
    // The collector's address must be one the client can post to.
    const QUrl server(serverUrl, QUrl::StrictMode);
    // Requires a host and an http or https scheme: a bare "collect" has no host, and an ftp URL
    // fails the scheme test; StrictMode also rejects malformed characters.
    if (!server.isValid() || server.host().isEmpty() ||
        (server.scheme() != QLatin1String("http") && server.scheme() != QLatin1String("https"))) {
        qDebug() << "sensorsInit: not a collector address:" << serverUrl;
        return false;
    }
    // Init also returns true when an instance already exists, in which case the existing one is
    // kept.
    const bool started = client::AnalyticsClient::Init(utf8(stagingFilePath), utf8(serverUrl), utf8(distinctId),
                                                       isLoginId, maxStagingRecordSize);
    // The flag is cleared only when the client started, so a service that was shut down accepts
    // calls again only after a successful re-init.
    if (started) m_shutDown = false;
    // The preset properties are registered even when started is false; RegisterSuperProperties
    // does nothing without an instance.
    client::PresetValues values;
    values.os = platform::operatingSystemName();
    values.app_version = utf8(QCoreApplication::applicationVersion());
    values.device_id = utf8(distinctId);
    values.os_version = utf8(system::productVersion());
    values.kernel_type = utf8(system::kernelType());
    values.kernel_version = utf8(system::kernelVersion());
    values.os_name = utf8(system::prettyProductName());
    values.sys_bit = utf8(system::osBit());
    values.cpu_name = utf8(system::cpuName(system::systemRegistry()));
    values.cpu_arch = utf8(system::currentCpuArchitecture());
    values.screen_name = utf8(screenName);
    values.screen_width = screenWidth;
    values.screen_height = screenHeight;
    values.display_card = utf8(system::displayCard(system::systemRegistry()));
    client::AnalyticsClient::RegisterSuperProperties(client::MakePresetProperties(values));
    return started;
}

bool AnalyticsService::track(const QString &eventName, const QString &eventData, bool inBackground) {
    // After shutdown nothing reaches the client and false tells the caller the event was dropped.
    if (m_shutDown) return false;
    const std::string name = utf8(eventName);
    const std::string data = utf8(eventData);
    if (!inBackground) {
        trackAndFlush(name, data);
        return true;
    }
    // Queued on the service's own pool so waitForTasks covers these tasks; the strings are copied
    // into the task.
    QtConcurrent::run(&m_pool, [name, data] { trackAndFlush(name, data); });
    return true;
}

bool AnalyticsService::login(const QString &userId) {
    if (m_shutDown) return false;
    client::AnalyticsClient::Login(utf8(userId));
    return true;
}

void AnalyticsService::appInstall() {
    client::AnalyticsClient::TrackAppInstall("AppInstall", client::PropertiesNode());
}

void AnalyticsService::shutdown() {
    waitForTasks();
    client::AnalyticsClient::Shutdown();
    // The flag is set only after the client has been shut down.
    m_shutDown = true;
}

// waitForDone returns once the pool's queue is empty and every running task has finished.
void AnalyticsService::waitForTasks() { m_pool.waitForDone(); }

}  // namespace numbra::analytics
