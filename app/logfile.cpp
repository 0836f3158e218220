/*
 * Writes the host's plain-text log and formats the lines for the process-wide message handler.
 * initLog starts the file afresh. writeLog raises a shared pending count and queues the append on
 * the global thread pool. There, appendLine takes s_appendLock and finishPending lowers the count,
 * waking any waiters at zero. waitForPendingWrites blocks on that count, and messageHandler calls
 * it after a fatal message so the line reaches the file before the process ends.
 */
#include "app/logfile.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThreadPool>
#include <QTextStream>
#include <QUnhandledException>
#include <QWaitCondition>
#include <QtConcurrent>

#include "bridge/ldutil.h"

namespace numbra::logging {
namespace {

// Appends are serialised by one lock; the pending count lets shutdown wait.
QMutex s_appendLock;
// Guards s_pending and pairs with s_pendingDone. It is separate from s_appendLock, so queuing a
// line never waits on disk I/O.
QMutex s_pendingLock;
QWaitCondition s_pendingDone;
int s_pending = 0;

void appendLine(const QString &path, const QString &text) {
    try {
        QMutexLocker lock(&s_appendLock);
        QFile file(path);
        // The file is reopened for each line. If it cannot be opened, that line is dropped, but
        // the task still calls finishPending afterwards.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return;
        QTextStream out(&file);
        out << text << '\n';
        out.flush();
        file.close();
    } catch (const QUnhandledException &e) {
        qDebug() << QString::fromUtf8(e.what());
    }
}

void finishPending() {
    QMutexLocker lock(&s_pendingLock);
    // Each decrement matches an increment made in writeLog before its task was queued, so the
    // count cannot reach zero while a line is still waiting.
    if (--s_pending == 0) s_pendingDone.wakeAll();
}

}  // namespace

bool initLog(const QString &path) {
    const QString folder = QFileInfo(path).absolutePath();
    QDir dir(folder);
    // This is the only failing path; a file that cannot be opened still returns true.
    if (!dir.exists() && !dir.mkpath(folder)) return false;
    qDebug() << "write file:" << path;
    try {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
            QTextStream out(&file);
            out << QDateTime::currentDateTime().toString(Qt::TextDate) << '\n';
            out.flush();
            file.close();
        }
    } catch (const QUnhandledException &e) {
        qDebug() << QString::fromUtf8(e.what());
    }
    return true;
}

bool writeLog(const QString &str, const QString &path) {
    {
        QMutexLocker lock(&s_pendingLock);
        // The count rises before the task is queued, so a wait that starts right after writeLog
        // already counts this line.
        ++s_pending;
    }
    QtConcurrent::run(QThreadPool::globalInstance(), [path, str] {
        appendLine(path, str);
        finishPending();
    });
    return true;
}

void waitForPendingWrites() {
    QMutexLocker lock(&s_pendingLock);
    while (s_pending > 0) s_pendingDone.wait(&s_pendingLock);
}

QString formatMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    const QString file = context.file ? QString::fromUtf8(context.file) : QString();
    const QString function = context.function ? QString::fromUtf8(context.function) : QString();
    const QString line = QString::number(context.line);
    // A QtDebugMsg is labelled "Warning:" without a location, and a QtInfoMsg comes back
    // unchanged: "hi" from qInfo stays "hi".
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Warning: %1").arg(message);
    case QtWarningMsg:
        return QStringLiteral("Warning: %1 from %2,%3,%4").arg(message, file, function, line);
    case QtCriticalMsg:
        return QStringLiteral("Critical: %1 from %2,%3,%4").arg(message, file, function, line);
    case QtFatalMsg:
        return QStringLiteral("Fatal: %1 from %2,%3,%4").arg(message, file, function, line);
    case QtInfoMsg:
        break;
    }
    return message;
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    const QString text = formatMessage(type, context, message);
    // The handler is active on this thread, so the toolkit prints this one
    // straight to standard error instead of calling the handler again.
    qDebug() << text;
    // Only critical and fatal messages go on to the front end and the log file.
    if (type != QtCriticalMsg && type != QtFatalMsg) return;
    LDUtil *util = LDUtil::instance();
    if (!util) return;
    util->invokeRootOnLdError(text);
    util->writeLog(text, QString());
    // The process ends right after a fatal message: let the line land first.
    if (type == QtFatalMsg) waitForPendingWrites();
}

}  // namespace numbra::logging
