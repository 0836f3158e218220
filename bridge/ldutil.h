#pragma once
// The bridge: the one native object the QML front end talks to (published as
// the context property "ldutil"). It declares the whole QML-facing surface in
// a fixed order (the meta-object's method indices are part of the contract)
// and forwards each call to its subsystem; the subsystems answer with values
// and signals, which the bridge turns into the texts, signals and root
// callbacks the front end sees. The members are defined by topic, all in this
// folder: root callbacks, files, log, packs and reload in ldutil.cpp, system
// facts in ldutil_system.cpp, downloads and HTTP in ldutil_net.cpp,
// diagnostics in ldutil_diagnostics.cpp, storage in ldutil_storage.cpp,
// analytics in ldutil_analytics.cpp, crash reporting in ldutil_crash.cpp.
#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QPointer>
#include <QWindow>
#include <memory>

#include "net/downloader.h"
#include "net/ldhttpclient.h"

class QQmlApplicationEngine;

namespace numbra::analytics {
class AnalyticsService;
}
namespace numbra::diagnostics {
class ProbeTasks;
}
namespace numbra::oss {
struct UploadResult;
}

class LDUtil : public QObject {
    Q_OBJECT

public:
    explicit LDUtil(QObject *parent = nullptr);
    ~LDUtil() override;

    /// The engine whose first root object receives root callbacks.
    void setEngine(QQmlApplicationEngine *engine);
    QQmlApplicationEngine *engine() const { return m_engine; }

    /// Calls the root function onGetResponse(id, body, status).
    void invokeRootOnGetResponse(int id, QString body, int status);

    /// The current object-storage key pair, safe to read from any thread.
    QPair<QString, QString> ossKeys() const;

    /// Ends the background work (analytics tasks, network checks) and waits
    /// for it; called at shutdown, and by the destructor.
    void shutdownBackgroundWork();

    const numbra::net::Downloader &downloader() const { return m_downloader; }
    /// The HTTP requests still waiting for their answer, by id.
    const QMap<int, QPointer<numbra::net::LDHttpClient>> &httpClients() const { return m_httpClients; }

signals:
    void downloadProgressChanged(qlonglong bytesReceived, qlonglong bytesTotal);
    void downloadFinished();
    void currDownloadSpeed(double speed, QString unit);
    void downloadFailed(QString reason);
    void uiTip(QString str);
    void saveOSSAvatarUrl(QString url);
    void catchCrash(bool is_success, QString dump_dir, QString dump_file_name);

public slots:
    void deleteHttpClient(int id);

public:
    Q_INVOKABLE QString readString(QString path);
    Q_INVOKABLE bool writeString(QString str, QString path);
    Q_INVOKABLE bool initLog(QString path);
    Q_INVOKABLE bool writeLog(QString str, QString p = QString());
    Q_INVOKABLE void download(QString url, QString saveName = QString(), QString savePath = QString());
    Q_INVOKABLE void cancelDownload(QString url);
    Q_INVOKABLE void restart();
    Q_INVOKABLE void restart2();
    Q_INVOKABLE void invokeRootOnLdError(QString error);
    Q_INVOKABLE int httpGet(QString url, QVariantList headers);
    Q_INVOKABLE int httpPost(QString url, QVariantList headers, QByteArray data);
    Q_INVOKABLE QString getMD5(QString path);
    Q_INVOKABLE bool registerRcc(QString path);
    Q_INVOKABLE bool unregisterRcc(QString path);
    Q_INVOKABLE QString getWritablePath();
    Q_INVOKABLE QString getHomePath();
    Q_INVOKABLE QStringList listFiles(QString path);
    Q_INVOKABLE QString machineUniqueId();
    Q_INVOKABLE QString prettyProductName();
    Q_INVOKABLE QString productType();
    Q_INVOKABLE QString productVersion();
    Q_INVOKABLE QString kernelVersion();
    Q_INVOKABLE QString kernelType();
    Q_INVOKABLE QString currentCpuArchitecture();
    Q_INVOKABLE QString buildCpuArchitecture();
    Q_INVOKABLE QString buildAbi();
    Q_INVOKABLE QString bootUniqueId();
    Q_INVOKABLE QString cpuName();
    Q_INVOKABLE QString osBit();
    Q_INVOKABLE QString displayCard();
    Q_INVOKABLE bool fileExists(QString path);
    Q_INVOKABLE bool unzip(QString path, QString dest = QString());
    Q_INVOKABLE bool decodeXXTea(QString path, QString dest, QString key);
    Q_INVOKABLE bool rmDir(QString path);
    Q_INVOKABLE bool deleteFile(QString path);
    Q_INVOKABLE QString getCurrPath();
    Q_INVOKABLE void startProcess(QString path, QStringList cmdline);
    Q_INVOKABLE void setOssKey(QString id, QString secret);
    Q_INVOKABLE bool pushToOSS(QString filePath, QString fileNameMd5, bool isSave = true);
    Q_INVOKABLE bool pullFromOSS();
    Q_INVOKABLE bool sensorsInit(QString staging_file_path, QString server_url, QString distinct_id,
                                 bool is_login_id, int max_staging_record_size, QString screenName,
                                 int screenWidth, int screenHeight);
    Q_INVOKABLE bool sensorsTrack(QString eventName, QString eventData);
    Q_INVOKABLE bool sensorsTrackSync(QString eventName, QString eventData);
    Q_INVOKABLE bool sensorsLogin(QString userId);
    Q_INVOKABLE void sensorsShutdown();
    Q_INVOKABLE void sensorsAppInstall();
    Q_INVOKABLE bool setBreakpadUserId(QString userId);
    Q_INVOKABLE QString getNetworkInfo();
    Q_INVOKABLE void pingDetection(int count, QString destIp);
    Q_INVOKABLE void downloadDetection(QString url, QString saveName);
    Q_INVOKABLE void pushOssDetection(QString uid, QString ossFolder);
    Q_INVOKABLE QString getLocalIP();
    Q_INVOKABLE void postDetection();
    Q_INVOKABLE void invokeRootOnNetWorkDetection(QString invokeType, QString error);
    Q_INVOKABLE void setWindowBorder(QWindow *window);
    Q_INVOKABLE qlonglong getTotalSpace(QString iDriver);
    Q_INVOKABLE qlonglong getFreeSpace(QString iDriver);
    Q_INVOKABLE QStringList getDiskNames();

private:
    QObject *rootObject() const;
    void connectDownloader();
    int startHttpClient(numbra::net::LDHttpClient *client);
    /// The header list of httpGet/httpPost as given. When the toolkit could
    /// not convert the front end's value into a list (it then drops it with
    /// its own warning), the wrong argument is reported naming method.
    const QVariantList &headerList(const char *method, const QVariantList &headers);
    /// The event data of sensorsTrack/Sync as given; a script object that
    /// arrived as its string form ("[object Object]") is reported as a wrong
    /// argument naming method.
    const QString &eventText(const char *method, const QString &eventData);
    /// Says on standard error and through receiveLdError that method got
    /// an argument of the wrong type, and what happens to it.
    void reportWrongArgument(const char *method, const QString &argument, const QString &expected,
                             const QString &given, const QString &outcome);
    void onHttpAnswer(int id, const QString &body, int status);
    /// The upload behind pushToOSS; reports as pushToOSS does.
    void reportUpload(const numbra::oss::UploadResult &result, bool isSave);

    QQmlApplicationEngine *m_engine = nullptr;
    bool m_deliveringError = false;
    numbra::net::Downloader m_downloader;
    QMap<int, QPointer<numbra::net::LDHttpClient>> m_httpClients;
    mutable QMutex m_keyLock;
    QString m_ossKeyId;
    QString m_ossKeySecret;
    std::unique_ptr<numbra::analytics::AnalyticsService> m_analytics;
    std::unique_ptr<numbra::diagnostics::ProbeTasks> m_probes;
};
