/*
 * Keeps the crash handler's settings in one instance that lives for the whole process and is
 * reached by the crash path through Private::live. Each setter stores its value and then calls
 * refreshUploadCommand, so the upload command is rebuilt after every change; setDumpPath also
 * installs the handler, and only once its folder exists. uploadPendingDumps starts an upload only
 * when the dump folder holds a .dmp file.
 */
#include "crash/breakpadhandler.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>

#include "crash/breakpadhandler_p.h"

namespace numbra::crash {

const char BreakpadHandler::kUploaderName[] = "numbra-crash-upload";

// The crash path's way to the instance: set while it exists.
BreakpadHandler *BreakpadHandler::Private::live = nullptr;

BreakpadHandler *BreakpadHandler::instance() {
    // Made once, thread-safely; never destroyed, since the handler must stay
    // installed until the process has ended.
    static BreakpadHandler *const handler = new BreakpadHandler;
    return handler;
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
    // A relative path hangs off the program's folder: "dumps" beside /opt/app/bin/numbra becomes
    // /opt/app/bin/dumps.
    if (QDir::isRelativePath(folder)) folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/" + folder);
    QDir().mkpath(folder);
    // Dumps hold process memory: the folder is the user's alone.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Checked after mkpath, so a folder that could not be made leaves the old dump path and no
    // handler installed.
    if (!QDir(folder).exists()) {
        qDebug("Failed to set dump path which not exists: %s", folder.toLocal8Bit().constData());
        return;
    }
    d->dumpPath = folder;
    refreshUploadCommand();
    installHandler();
}

void BreakpadHandler::setUploadKeys(const QString &keyId, const QString &keySecret) {
    m_keyId = keyId;
    m_keySecret = keySecret;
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
    // Without a dump path, QDir would scan the current folder, so no list is made.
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

}  // namespace numbra::crash
