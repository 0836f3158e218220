#include "bridge/ldutil.h"

#include <QCoreApplication>
#include <QDebug>
#include <QQmlApplicationEngine>
#include <QStandardPaths>
#include <QThread>

#include "analytics/analyticsservice.h"
#include "diagnostics/probetasks.h"
#include "files/fileservices.h"
#include "host/logfile.h"
#include "host/packs.h"
#include "host/reload.h"
#include "net/tls.h"

using namespace numbra;

#ifndef NUMBRA_DEFAULT_OSS_KEY_ID
#define NUMBRA_DEFAULT_OSS_KEY_ID ""
#endif
#ifndef NUMBRA_DEFAULT_OSS_KEY_SECRET
#define NUMBRA_DEFAULT_OSS_KEY_SECRET ""
#endif

namespace {

QString environmentOr(const char *name, const char *fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

}  // namespace

LDUtil::LDUtil(QObject *parent)
    : QObject(parent),
      m_analytics(std::make_unique<analytics::AnalyticsService>()),
      m_probes(std::make_unique<diagnostics::ProbeTasks>()) {
    // No key is compiled in unless the build configuration sets one; the
    // environment overrides it, setOssKey overrides both.
    m_ossKeyId = environmentOr("NUMBRA_OSS_KEY_ID", NUMBRA_DEFAULT_OSS_KEY_ID);
    m_ossKeySecret = environmentOr("NUMBRA_OSS_KEY_SECRET", NUMBRA_DEFAULT_OSS_KEY_SECRET);
    // HTTPS of the bridge's requests, downloads and probes is verified, with
    // the roots of $NUMBRA_CA_FILE beside the system's.
    net::applyTlsSettings();
    connectDownloader();
    connect(m_probes.get(), &diagnostics::ProbeTasks::storageProbeFinished, this,
            [this](const oss::UploadResult &result) { reportUpload(result, false); });
    // Critical messages reach the front end through this bridge while it exists.
    host::logging::setErrorSink([this](const QString &text) { invokeRootOnLdError(text); });
}

LDUtil::~LDUtil() {
    // Messages logged during the last moments of shutdown must not reach a
    // destroyed bridge.
    host::logging::setErrorSink({});
    shutdownBackgroundWork();
}

void LDUtil::shutdownBackgroundWork() {
    m_probes->waitForDone();
    m_analytics->waitForTasks();
}

void LDUtil::setEngine(QQmlApplicationEngine *engine) { m_engine = engine; }


// ---- root callbacks -------------------------------------------------------

QObject *LDUtil::rootObject() const {
    // Root callbacks belong to the main thread: a call with a return slot
    // cannot be queued, so one attempted elsewhere is dropped.
    if (QThread::currentThread() != thread()) return nullptr;
    if (!m_engine) return nullptr;
    const QList<QObject *> roots = m_engine->rootObjects();
    return roots.isEmpty() ? nullptr : roots.first();
}

void LDUtil::invokeRootOnLdError(QString error) {
    // Reports raised on other threads are delivered on the main thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "invokeRootOnLdError", Qt::QueuedConnection, Q_ARG(QString, error));
        return;
    }
    // A warning that the front end's own receiveLdError raises arrives here
    // again while that call runs: it has been logged and printed, and is not
    // delivered again (that would recurse without end).
    if (m_deliveringError) return;
    QObject *root = rootObject();
    if (!root) return;
    m_deliveringError = true;
    QVariant result;
    QMetaObject::invokeMethod(root, "receiveLdError", Qt::DirectConnection, Q_RETURN_ARG(QVariant, result),
                              Q_ARG(QVariant, QVariant(error)));
    m_deliveringError = false;
}

void LDUtil::invokeRootOnNetWorkDetection(QString invokeType, QString error) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "invokeRootOnNetWorkDetection", Qt::QueuedConnection,
                                  Q_ARG(QString, invokeType), Q_ARG(QString, error));
        return;
    }
    QObject *root = rootObject();
    if (!root) return;
    QVariant result;
    QMetaObject::invokeMethod(root, "receiveNetworkInfo", Qt::DirectConnection, Q_RETURN_ARG(QVariant, result),
                              Q_ARG(QVariant, QVariant(invokeType)), Q_ARG(QVariant, QVariant(error)));
}

void LDUtil::invokeRootOnGetResponse(int id, QString body, int status) {
    QObject *root = rootObject();
    if (!root) return;
    QVariant result;
    QMetaObject::invokeMethod(root, "onGetResponse", Qt::AutoConnection, Q_RETURN_ARG(QVariant, result),
                              Q_ARG(QVariant, QVariant(id)), Q_ARG(QVariant, QVariant(body)),
                              Q_ARG(QVariant, QVariant(status)));
}

// ---- files and paths ------------------------------------------------------

QString LDUtil::readString(QString path) { return files::readString(path); }

bool LDUtil::writeString(QString str, QString path) {
    const Result written = files::writeString(str, path);
    if (!written) qDebug() << "write file failed:" << QString::fromStdString(written.error().message);
    return written.ok();
}

QStringList LDUtil::listFiles(QString path) { return files::listFiles(path); }
bool LDUtil::fileExists(QString path) { return files::fileExists(path); }
QString LDUtil::getMD5(QString path) { return files::getMD5(path); }
bool LDUtil::rmDir(QString path) { return files::rmDir(path); }
bool LDUtil::deleteFile(QString path) { return files::deleteFile(path); }

bool LDUtil::unzip(QString path, QString dest) {
    const Result extracted = files::unzip(path, dest);
    if (extracted) return true;
    qDebug() << "unzip failed:" << QString::fromStdString(extracted.error().message);
    if (extracted.error().code == files::NotFound) {
        emit uiTip(QStringLiteral("将要解压的文件不存在!"));
    } else {
        emit uiTip(QStringLiteral("无法读取压缩文件!"));
    }
    return false;
}

bool LDUtil::decodeXXTea(QString path, QString dest, QString key) {
    const Result decoded = files::decodeXXTea(path, dest, key);
    if (decoded) return true;
    qDebug() << "decodeXXTea failed:" << QString::fromStdString(decoded.error().message);
    if (decoded.error().code == files::SaveFailed || decoded.error().code == files::FolderFailed) {
        emit uiTip(QStringLiteral("无法保存文件!"));
    }
    return false;
}
QString LDUtil::getWritablePath() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }
QString LDUtil::getHomePath() { return QStandardPaths::writableLocation(QStandardPaths::HomeLocation); }
QString LDUtil::getCurrPath() { return QCoreApplication::applicationDirPath(); }

// ---- log ------------------------------------------------------------------

bool LDUtil::initLog(QString path) { return host::logging::initLog(path); }

bool LDUtil::writeLog(QString str, QString p) {
    return host::logging::writeLog(str, p.isEmpty() ? getWritablePath() + QStringLiteral("/log.txt") : p);
}

// ---- resource packs and reload ----------------------------------------------

bool LDUtil::registerRcc(QString path) { return host::packs::registerRcc(path); }
bool LDUtil::unregisterRcc(QString path) { return host::packs::unregisterRcc(path); }
void LDUtil::restart() { host::reload::restart(m_engine); }
void LDUtil::restart2() { host::reload::restart2(); }
