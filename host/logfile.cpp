/*
 * Sends log lines through one lazily started writer thread and keeps the process-wide log path and
 * error sink under s_stateLock. The message handler formats each toolkit message, echoes it to
 * standard error and records "Could not convert argument N" warnings per thread. It passes
 * critical and fatal text to the sink and, only when a sink is set, to the log. initLog and fatal
 * messages call waitForPendingWrites so that queued lines have landed before they go on.
 */
#include "host/logfile.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace numbra::host::logging {
namespace {

/// The one writer of log lines: a queue and the thread that empties it.
class LineWriter {
public:
    // Runs at process exit. run leaves only when the queue is empty, so lines still queued are
    // written before the join returns.
    ~LineWriter() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    void append(const QString &path, const QString &line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.emplace_back(path, line);
        // The thread starts with the first line and under the lock, so only one writer thread ever
        // exists.
        if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
        m_wake.notify_one();
    }

    void flush() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // An empty queue alone is not enough, because run swaps the lines into its batch before
        // writing them; m_writing covers that gap. If no line was ever appended, this returns at
        // once.
        m_idle.wait(lock, [this] { return m_queue.empty() && !m_writing; });
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) return;  // stopping with nothing left
            std::deque<std::pair<QString, QString>> batch;
            batch.swap(m_queue);
            m_writing = true;
            // Writing happens outside the lock, so callers of append never wait for the disk.
            lock.unlock();
            write(batch);
            lock.lock();
            m_writing = false;
            if (m_queue.empty()) m_idle.notify_all();
        }
    }

    // Consecutive lines for the same file share one opening of it.
    static void write(const std::deque<std::pair<QString, QString>> &batch) {
        auto it = batch.begin();
        while (it != batch.end()) {
            QFile file(it->first);
            // When the file cannot be opened, its run of lines is still consumed and dropped.
            const bool open = file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
            QTextStream out(&file);
            const QString &path = it->first;
            for (; it != batch.end() && it->first == path; ++it) {
                if (open) out << it->second << '\n';
            }
            if (open) out.flush();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::pair<QString, QString>> m_queue;
    std::thread m_thread;
    bool m_writing = false;
    bool m_stopping = false;
};

LineWriter &writer() {
    static LineWriter instance;
    return instance;
}

// Guards s_logPath and s_errorSink, which several threads read. t_conversionFailure is per thread
// and needs no lock.
std::mutex s_stateLock;

struct ConversionFailure {
    int argument = -1;
    std::chrono::steady_clock::time_point at;
};
thread_local ConversionFailure t_conversionFailure;
QString s_logPath;
std::function<void(const QString &)> s_errorSink;

}  // namespace

bool initLog(const QString &path) {
    const QString folder = QFileInfo(path).absolutePath();
    QDir dir(folder);
    if (!dir.exists() && !dir.mkpath(folder)) return false;
    qDebug() << "write file:" << path;
    // Queued lines are written before the truncation, so the start time is the first line of the
    // new log. An open failure still returns true.
    waitForPendingWrites();
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
        QTextStream out(&file);
        out << QDateTime::currentDateTime().toString(Qt::TextDate) << '\n';
    }
    std::lock_guard<std::mutex> lock(s_stateLock);
    s_logPath = path;
    return true;
}

QString logPath() {
    {
        std::lock_guard<std::mutex> lock(s_stateLock);
        if (!s_logPath.isEmpty()) return s_logPath;
    }
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/log.txt");
}

bool writeLog(const QString &str, const QString &path) {
    writer().append(path, str);
    return true;
}

void waitForPendingWrites() { writer().flush(); }

QString formatMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    const QString file = context.file ? QString::fromUtf8(context.file) : QString();
    const QString function = context.function ? QString::fromUtf8(context.function) : QString();
    const QString line = QString::number(context.line);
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

void setErrorSink(std::function<void(const QString &)> sink) {
    std::lock_guard<std::mutex> lock(s_stateLock);
    s_errorSink = std::move(sink);
}

int takeConversionFailure() {
    const ConversionFailure failure = t_conversionFailure;
    t_conversionFailure = ConversionFailure();
    // A record older than 200 ms counts as stale. For example, one taken 250 ms after its warning
    // gives -1, and it is cleared in either case.
    if (failure.argument < 0 || std::chrono::steady_clock::now() - failure.at > std::chrono::milliseconds(200)) return -1;
    return failure.argument;
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    // The script engine streams its text, so it may come quoted.
    static const QLatin1String kConversion("Could not convert argument ");
    const int from = message.startsWith(QLatin1Char('"')) ? 1 : 0;
    if (type == QtWarningMsg && message.midRef(from).startsWith(kConversion)) {
        // "Could not convert argument " is 27 characters, so the digits start at 27, or at 28 when
        // the message is quoted.
        const int digits = from + kConversion.size();
        int end = digits;
        while (end < message.size() && message.at(end).isDigit()) ++end;
        t_conversionFailure = {message.mid(digits, end - digits).toInt(), std::chrono::steady_clock::now()};
    }
    const QString text = formatMessage(type, context, message);
    // The handler is active on this thread, so the toolkit prints this one
    // straight to standard error instead of calling the handler again.
    qDebug() << text;
    if (type != QtCriticalMsg && type != QtFatalMsg) return;
    std::function<void(const QString &)> sink;
    {
        std::lock_guard<std::mutex> lock(s_stateLock);
        // The sink is copied and then called outside the lock, so it can call setErrorSink or
        // raise messages without blocking on s_stateLock.
        sink = s_errorSink;
    }
    // Without a receiver of errors (no front end yet, or none any more) the
    // message goes only to standard error, as before any front end existed.
    if (!sink) return;
    sink(text);
    writeLog(text, logPath());
    // The process ends right after a fatal message: let the line land first.
    if (type == QtFatalMsg) waitForPendingWrites();
}

}  // namespace numbra::host::logging
