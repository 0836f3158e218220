#include "net/downloader.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QException>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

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

// What is kept beside a ".part": the URL it came from and the answer's validator.
QString metaPath(const QString &part) { return part + QStringLiteral(".meta"); }

struct PartMeta {
    QString url;
    QString validator;  ///< ETag or Last-Modified; empty: the part cannot be resumed
};

PartMeta readMeta(const QString &part) {
    QFile file(metaPath(part));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QJsonObject object = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    return {object.value(QStringLiteral("url")).toString(), object.value(QStringLiteral("validator")).toString()};
}

void writeMeta(const QString &part, const PartMeta &meta) {
    QFile file(metaPath(part));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("url"), meta.url},
                                         {QStringLiteral("validator"), meta.validator}})
                   .toJson(QJsonDocument::Compact));
}

void printOut(const QByteArray &line) {
    std::fputs(line.constData(), stdout);
    std::fflush(stdout);
}

}  // namespace

int transferTimeoutMs() {
    const QByteArray text = qgetenv("NUMBRA_TRANSFER_TIMEOUT_MS");
    bool ok = false;
    const int ms = text.toInt(&ok);
    return ok && ms > 0 ? ms : kDefaultTransferTimeoutMs;
}

QString saveNameFromUrl(const QUrl &url) {
    // Every separator any platform knows ('/', '\\', and ':' for drives and
    // streams) splits the decoded name; only its last part is kept.
    const QString decoded = url.fileName(QUrl::FullyDecoded);
    const QStringList parts =
        decoded.split(QRegularExpression(QStringLiteral("[/\\\\:]")), Qt::SkipEmptyParts);
    QString name = parts.isEmpty() ? QString() : parts.last();
    name.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f]")));
    // Nothing but dots (".", "..") names a folder, not a file: no name, and
    // the item fails as one whose URL names no file.
    if (name.count(QLatin1Char('.')) == name.size()) return QString();
    return name;
}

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
    const QFileInfo targetInfo(target);
    if (saveName.isEmpty() || targetInfo.isDir()) {
        emit errorReported(target + QStringLiteral(" open failed"));
        emit failed(target + QStringLiteral(" download failed"));
        return false;
    }
    // A device or pipe as the target has no earlier copy to protect and
    // cannot be replaced by a rename: it is written directly.
    m_direct = targetInfo.exists() && !targetInfo.isFile();
    const QString part = m_direct ? target : partPath(target);
    QNetworkRequest request(item.url);
    request.setTransferTimeout(transferTimeoutMs());

    // A kept ".part" of this URL with a validator is continued; anything else
    // starts from zero.
    const PartMeta meta = m_direct ? PartMeta() : readMeta(part);
    const qint64 kept = !m_direct && QFileInfo(part).isFile() ? QFileInfo(part).size() : 0;
    m_resumeFrom = 0;
    if (kept > 0 && !meta.validator.isEmpty() && meta.url == item.url.toString(QUrl::FullyEncoded)) {
        m_resumeFrom = kept;
        request.setRawHeader("Range", "bytes=" + QByteArray::number(kept) + '-');
        request.setRawHeader("If-Range", meta.validator.toUtf8());
    }
    m_target = target;
    m_output.setFileName(part);
    // Unbuffered, so that a refused write is seen at the write that failed.
    const QIODevice::OpenMode mode = m_resumeFrom > 0 ? QIODevice::Append : QIODevice::Truncate;
    if (!m_output.open(QIODevice::WriteOnly | mode | QIODevice::Unbuffered)) {
        emit errorReported(target + QStringLiteral(" open failed"));
        emit failed(target + QStringLiteral(" download failed"));
        return false;
    }
    if (m_resumeFrom > 0) qDebug() << "resume download:" << target << "from" << m_resumeFrom;

    m_writeFailed = false;
    m_body = Body::Undecided;
    m_reply = m_manager.get(request);
    m_reply->setReadBufferSize(kReadBufferSize);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &Downloader::headersArrived);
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

bool Downloader::acceptBody() {
    if (m_body != Body::Undecided) return m_body == Body::Accepted;
    const QVariant statusValue = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid()) return false;  // no answer yet
    const int status = statusValue.toInt();
    const QString part = m_output.fileName();
    if (status == 206 && m_resumeFrom > 0) {
        // The rest of the kept part, from exactly where it ends.
        const QByteArray range = m_reply->rawHeader("Content-Range");
        const qint64 start = range.startsWith("bytes ") ? range.mid(6, range.indexOf('-') - 6).toLongLong() : -1;
        m_body = start == m_resumeFrom ? Body::Accepted : Body::Refused;
    } else if (status >= 200 && status < 300 && status != 206) {
        // The whole file: a resumed part starts again from zero.
        if (m_resumeFrom > 0) {
            m_output.resize(0);
            m_output.seek(0);
            m_resumeFrom = 0;
        }
        m_body = Body::Accepted;
        const QByteArray etag = m_reply->rawHeader("ETag");
        const QByteArray modified = m_reply->rawHeader("Last-Modified");
        const QString validator = QString::fromUtf8(etag.isEmpty() ? modified : etag);
        if (m_direct) {
            // Nothing is kept beside a device.
        } else if (validator.isEmpty()) {
            QFile::remove(metaPath(part));
        } else {
            writeMeta(part, {m_reply->request().url().toString(QUrl::FullyEncoded), validator});
        }
    } else {
        // Redirects, errors and unexpected partial answers: the body is not the file.
        m_body = Body::Refused;
    }
    return m_body == Body::Accepted;
}

void Downloader::headersArrived() {
    if (!m_reply) return;
    acceptBody();
    emit answerArrived(m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
}

bool Downloader::drainReply() {
    if (!acceptBody()) {
        // Read and drop what is not the file's content, so the reply moves on.
        if (m_body == Body::Refused && m_reply->isOpen()) m_reply->skip(m_reply->bytesAvailable());
        return true;
    }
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

bool Downloader::replaceTarget() {
    if (m_direct) return true;
    std::error_code error;
    // Replaces an existing target in one step, on every platform.
    std::filesystem::rename(std::filesystem::u8path(m_output.fileName().toUtf8().toStdString()),
                            std::filesystem::u8path(m_target.toUtf8().toStdString()), error);
    if (error) {
        qDebug() << "download: cannot move" << m_output.fileName() << "to" << m_target << ":"
                 << QString::fromStdString(error.message());
        return false;
    }
    QFile::remove(metaPath(m_output.fileName()));
    return true;
}

void Downloader::forgetPart() {
    if (m_direct) return;
    QFile::remove(m_output.fileName());
    QFile::remove(metaPath(m_output.fileName()));
}

void Downloader::complete(Ending ending) {
    QNetworkReply *reply = m_reply;
    if (!reply) return;

    if (ending == Ending::Normal && !drainReply()) ending = Ending::WriteFailed;
    const QString fileName = m_target;
    m_output.close();
    if (ending == Ending::Normal && m_output.error() != QFileDevice::NoError) ending = Ending::WriteFailed;

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool stored = ending == Ending::Normal && reply->error() == QNetworkReply::NoError &&
                        m_body == Body::Accepted && (status == 206 || (status >= 200 && status < 300));
    if (stored && !replaceTarget()) ending = Ending::WriteFailed;
    // An unfinished part that holds nothing is not worth keeping.
    if (!stored && QFileInfo(m_output.fileName()).size() == 0) forgetPart();
    // A part the server cannot continue (416: it already holds the whole file
    // or more; a 206 from another offset) would fail the same way at every
    // try: it is dropped, and the next try fetches the whole file.
    if (!stored && m_resumeFrom > 0 && (status == 416 || (status == 206 && m_body == Body::Refused))) forgetPart();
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
        // Stopped on request: the kept part is neither a success nor an error.
        outcome.status = DownloadOutcome::Cancelled;
    } else if (!stored) {
        // An answer that is not the file (an unexpected partial one): nothing was replaced.
        outcome.status = DownloadOutcome::Failed;
        outcome.reason = fileName + QStringLiteral(" download failed");
        emit errorReported(outcome.reason);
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
