#include "crash/breakpadhandler.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMutex>

#include "crash/breakpadhandler_p.h"

const char BreakpadHandler::kUploaderName[] = "numbra-crash-upload";

namespace {
QMutex s_creationLock;
BreakpadHandler *volatile s_created = nullptr;
}  // namespace

// The crash path's way to the instance: set while it exists.
BreakpadHandler *BreakpadHandler::Private::live = nullptr;

BreakpadHandler *BreakpadHandler::instance() {
    if (!s_created) {
        QMutexLocker lock(&s_creationLock);
        if (!s_created) s_created = new BreakpadHandler;
    }
    return s_created;
}

BreakpadHandler::BreakpadHandler() : d(new Private) {
    Private::live = this;
    m_crashFolder = QStringLiteral("crash_Numbra/");
}

BreakpadHandler::~BreakpadHandler() {
    Private::live = nullptr;
    delete d;
}

void BreakpadHandler::setDumpPath(const QString &path) {
    QString folder = path;
    if (QDir::isRelativePath(folder)) folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/" + folder);
    QDir().mkpath(folder);
    if (!QDir(folder).exists()) {
        qDebug("Failed to set dump path which not exists: %s", folder.toLocal8Bit().constData());
        return;
    }
    d->dumpPath = folder;
    refreshUploadCommand();
    installHandler();
}

void BreakpadHandler::setUtil(LDUtil *util) {
    m_util = util;
    refreshUploadCommand();
}

void BreakpadHandler::setCrashFolder(bool isTest) {
    m_crashFolder = isTest ? QStringLiteral("crash_NumbraTest/") : QStringLiteral("crash_Numbra/");
    refreshUploadCommand();
}

void BreakpadHandler::setUserId(const QString &userId) {
    m_userId = userId;
    refreshUploadCommand();
}

QString BreakpadHandler::dumpPath() const { return d->dumpPath; }

QStringList BreakpadHandler::dumpList() const {
    if (d->dumpPath.isEmpty()) return {};
    return QDir(d->dumpPath).entryList(QStringList{QStringLiteral("*.dmp")}, QDir::Files, QDir::Unsorted);
}

void BreakpadHandler::setLogFile(const QString &path) {
    d->logFile = path;
    refreshUploadCommand();
}

void BreakpadHandler::uploadPendingDumps() {
    if (dumpList().isEmpty()) return;
    startPendingUpload();
}
