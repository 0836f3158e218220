#include "bridge/ldutil.h"

#include <QCoreApplication>
#include <QException>
#include <QQmlApplicationEngine>
#include <QStandardPaths>
#include <QThread>

#include "app/logfile.h"
#include "app/packs.h"
#include "app/reload.h"
#include "bridge/fileservices.h"

LDUtil *LDUtil::s_instance = nullptr;

LDUtil::LDUtil(QObject *parent) : QObject(parent) {
    s_instance = this;
    m_downloader.setUtil(this);
    m_ossKeyId = QStringLiteral("KQWWa1Vi7Aj7Rt4G");
    m_ossKeySecret = QStringLiteral("Rk7vQ2mXw9Lc4Tz8Hn1Bp6Ys3Fd5Ga");
}

LDUtil::~LDUtil() {
    // Messages logged during the last moments of shutdown must not reach a
    // destroyed bridge.
    if (s_instance == this) s_instance = nullptr;
}

LDUtil *LDUtil::instance() { return s_instance; }

void LDUtil::setEngine(QQmlApplicationEngine *engine) { m_engine = engine; }

QPair<QString, QString> LDUtil::ossKeys() const {
    QMutexLocker lock(&m_keyLock);
    return {m_ossKeyId, m_ossKeySecret};
}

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
    QObject *root = rootObject();
    if (!root) return;
    QVariant result;
    QMetaObject::invokeMethod(root, "receiveLdError", Qt::AutoConnection, Q_RETURN_ARG(QVariant, result),
                              Q_ARG(QVariant, QVariant(error)));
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

QString LDUtil::readString(QString path) { return numbra::files::readString(this, path); }
bool LDUtil::writeString(QString str, QString path) { return numbra::files::writeString(str, path); }
QStringList LDUtil::listFiles(QString path) { return numbra::files::listFiles(path); }
bool LDUtil::fileExists(QString path) { return numbra::files::fileExists(path); }
QString LDUtil::getMD5(QString path) { return numbra::files::getMD5(this, path); }
bool LDUtil::rmDir(QString path) { return numbra::files::rmDir(this, path); }
bool LDUtil::deleteFile(QString path) { return numbra::files::deleteFile(this, path); }
bool LDUtil::unzip(QString path, QString dest) { return numbra::files::unzip(this, path, dest); }
bool LDUtil::decodeXXTea(QString path, QString dest, QString key) {
    return numbra::files::decodeXXTea(this, path, dest, key);
}
QString LDUtil::getWritablePath() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }
QString LDUtil::getHomePath() { return QStandardPaths::writableLocation(QStandardPaths::HomeLocation); }
QString LDUtil::getCurrPath() { return QCoreApplication::applicationDirPath(); }

// ---- log ------------------------------------------------------------------

bool LDUtil::initLog(QString path) { return numbra::logging::initLog(path); }

bool LDUtil::writeLog(QString str, QString p) {
    return numbra::logging::writeLog(str, p.isEmpty() ? getWritablePath() + QStringLiteral("/log.txt") : p);
}

// ---- resource packs and reload ----------------------------------------------

bool LDUtil::registerRcc(QString path) { return numbra::packs::registerRcc(path); }
bool LDUtil::unregisterRcc(QString path) { return numbra::packs::unregisterRcc(path); }
void LDUtil::restart() {
    try {
        numbra::reload::restart(m_engine);
    } catch (const QException &e) {
        invokeRootOnLdError(QString::fromUtf8(e.what()));
    }
}
void LDUtil::restart2() {
    try {
        numbra::reload::restart2();
    } catch (const QException &e) {
        invokeRootOnLdError(QString::fromUtf8(e.what()));
    }
}
