#include "net/downloader.h"

#include <QDebug>
#include <QDir>
#include <QException>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace numbra::net {
namespace {

bool isRedirectStatus(int status) {
    switch (status) {
    case 301: case 302: case 303: case 305: case 307: case 308:
        return true;
    default:
        return false;
    }
}

void printOut(const QByteArray &line) {
    std::fputs(line.constData(), stdout);
    std::fflush(stdout);
}

}  // namespace

QString DownloadSpeed::text() const { return QString::number(value, 'g', 6) + unit; }

Downloader::Downloader(QObject *parent) : QObject(parent) {
    qRegisterMetaType<DownloadSpeed>();
    qRegisterMetaType<DownloadOutcome>();
}

Downloader::~Downloader() {
    // The manager deletes the reply after this body; none of its signals may
    // reach a queue that is being taken apart.
    if (m_reply) {
        detachReply(m_reply);
        m_reply = nullptr;
    }
}

DownloadSpeed Downloader::speedOf(qlonglong bytesReceived, qint64 elapsedMs) {
    // An elapsed time of 0 gives inf or nan, which fall into the last branch.
    double speed = bytesReceived * 1000.0 / static_cast<double>(elapsedMs);
    if (speed < 1024) return {speed, QStringLiteral("bytes/sec")};
    if (speed < 1024 * 1024) return {speed / 1024, QStringLiteral("kB/s")};
    return {speed / (1024 * 1024), QStringLiteral("MB/s")};
}

// ---- entries ----------------------------------------------------------------

void Downloader::enqueue(const QUrl &url, const QString &saveName, const QString &savePath) {
    if (m_queue.isEmpty() && !m_reply) QTimer::singleShot(0, this, &Downloader::startNextDownload);
    m_queue.enqueue(DownloadItem{url, saveName, savePath});
    ++m_requested;
}

void Downloader::enqueueFromAnyThread(const QUrl &url, const QString &saveName, const QString &savePath) {
    if (QThread::currentThread() == thread()) {
        enqueue(url, saveName, savePath);
        return;
    }
    // Dropped by Qt if the queue is gone before the call is delivered.
    QMetaObject::invokeMethod(
        this, [this, url, saveName, savePath] { enqueue(url, saveName, savePath); }, Qt::QueuedConnection);
}

void Downloader::cancel(const QUrl &url) {
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (it->url == url) {
            m_queue.erase(it);
            break;
        }
    }
    if (m_reply && m_reply->url() == url) complete(Ending::Cancelled);
}

// ---- starting ---------------------------------------------------------------

void Downloader::startNextDownload() {
    while (!m_queue.isEmpty()) {
        // A start scheduled while idle may find that a re-entrant request
        // has already started an item; there is never more than one
        // transfer, and the waiting items start when it ends.
        if (m_reply) return;
        if (startItem(m_queue.dequeue())) return;
    }
    printOut(QByteArray::number(m_completed) + '/' + QByteArray::number(m_requested) +
             " files downloaded successfully\n");
    emit finished();
}

QString saveNameFromUrl(const QUrl &url) {
    return url.fileName(QUrl::FullyDecoded);
}

bool Downloader::startItem(const DownloadItem &item) {
    qDebug() << "downlowd:" << item.url.toString();

    const QString dataPath = m_dataFolder.isEmpty()
                                 ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                 : m_dataFolder;
    const QString saveName = item.saveName.isEmpty() ? saveNameFromUrl(item.url) : item.saveName;

    if (!QDir(dataPath).exists() && !QDir().mkpath(dataPath)) {
        // The step that failed is named, never an earlier unrelated error.
        emit failed(dataPath + QStringLiteral(" mkdir failed"));
        return false;
    }
    QString savePath = item.savePath;
    if (savePath.isEmpty()) {
        savePath = dataPath;
    } else if (!QDir(savePath).exists() && !QDir().mkpath(savePath)) {
        const QString text = saveName + QStringLiteral(" mkdir failed");
        emit errorReported(text);
        emit failed(text);
        return false;
    }
    qDebug() << "dataPath:" << dataPath;
    qDebug() << "savePath:" << savePath;

    const QString target = savePath + QLatin1Char('/') + saveName;
    m_output.setFileName(target);
    // Unbuffered, so that a refused write is seen at the write that failed.
    if (!m_output.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        emit errorReported(target + QStringLiteral(" open failed"));
        emit failed(target + QStringLiteral(" download failed"));
        return false;
    }

    m_writeFailed = false;
    m_reply = m_manager.get(QNetworkRequest(item.url));
    m_reply->setReadBufferSize(kReadBufferSize);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &Downloader::downloadProgress);
    connect(m_reply, &QNetworkReply::readyRead, this, &Downloader::downloadReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &Downloader::downloadFinished);
    // Listeners of these hear of a step after the queue has handled it.
    connect(m_reply, &QNetworkReply::downloadProgress, this, &Downloader::progress);
    connect(m_reply, &QNetworkReply::finished, this, &Downloader::transferFinished);
    printOut("Downloading " + item.url.toEncoded() + "...\n");
    m_clock.start();
    return true;
}

// ---- transfer ---------------------------------------------------------------

bool Downloader::drainReply() {
    char chunk[64 * 1024];
    while (m_reply->bytesAvailable() > 0) {
        const qint64 n = m_reply->read(chunk, sizeof chunk);
        if (n <= 0) break;
        if (m_output.write(chunk, n) != n) return false;
    }
    return true;
}

void Downloader::downloadReadyRead() {
    if (!m_reply || m_writeFailed) return;
    if (!drainReply()) failWrite();
}

void Downloader::failWrite() {
    // The data cannot be kept: end the transfer as a failed download.
    m_writeFailed = true;
    QNetworkReply *reply = m_reply;
    reply->abort();  // emits finished(), whose handler completes the item as failed
    if (m_reply == reply) {
        detachReply(reply);
        complete(Ending::WriteFailed);
    }
}

void Downloader::downloadProgress(qlonglong bytesReceived, qlonglong) {
    if (!m_reply) return;
    emit speed(speedOf(bytesReceived, m_clock.elapsed()));
}

// ---- completion -------------------------------------------------------------

void Downloader::downloadFinished() { complete(m_writeFailed ? Ending::WriteFailed : Ending::Normal); }

void Downloader::detachReply(QNetworkReply *reply) {
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
}

void Downloader::complete(Ending ending) {
    QNetworkReply *reply = m_reply;
    if (!reply) return;

    if (ending == Ending::Normal && !drainReply()) ending = Ending::WriteFailed;
    const QString fileName = m_output.fileName();
    m_output.close();
    if (ending == Ending::Normal && m_output.error() != QFileDevice::NoError) ending = Ending::WriteFailed;

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    DownloadOutcome outcome{DownloadOutcome::Finished, reply->request().url(), fileName, QString(), status};
    if (ending == Ending::WriteFailed || reply->error() != QNetworkReply::NoError) {
        outcome.status = ending == Ending::Cancelled ? DownloadOutcome::Cancelled : DownloadOutcome::Failed;
        outcome.reason = fileName + QStringLiteral(" download failed");
        emit errorReported(outcome.reason);
    } else if (isRedirectStatus(status)) {
        outcome.status = DownloadOutcome::Redirected;
        const QUrl requestUrl = reply->request().url();
        QByteArray report = "Request: " + requestUrl.toDisplayString().toLocal8Bit() +
                            " was redirected with code: " + QByteArray::number(status) + '\n';
        const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        if (target.isValid()) {
            QUrl targetUrl = target.toUrl();
            if (targetUrl.isRelative()) targetUrl = requestUrl.resolved(targetUrl);
            report += "Redirected to: " + targetUrl.toDisplayString().toLocal8Bit() + '\n';
        }
        std::fputs(report.constData(), stderr);
        std::fflush(stderr);
    } else if (ending == Ending::Cancelled) {
        // Stopped on request: the partial file is neither a success nor an error.
        outcome.status = DownloadOutcome::Cancelled;
    } else {
        printOut("Succeeded.\n");
        ++m_completed;
    }

    // A cancelled transfer is still running: cut it loose so that none of its
    // later signals reach the queue or the bridge.
    if (ending == Ending::Cancelled) detachReply(reply);
    reply->deleteLater();
    m_reply = nullptr;
    startNextDownload();
    emit itemEnded(outcome);
}

}  // namespace numbra::net
