/*
 * Sends a file as a Base64 form post and reports the service's JSON answer. upload reads the file,
 * builds the form, posts it through the object's own QNetworkAccessManager and starts the timer.
 * Its finished signal reaches replyFinished, which reads at most kMaxAnswerSize bytes and hands
 * them to handleAnswer. handleAnswer parses them with parseProbeAnswer, emits
 * detectiveReplyMessage and, on success, logs the upload rate. The object deletes itself either
 * when upload has nothing to send or after replyFinished.
 */
#include "diagnostics/postdetection.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

#include "net/downloader.h"

namespace numbra::diagnostics {

// The manager is a child of this object and serves only this upload, so every finished signal
// belongs to it.
PostDetection::PostDetection(QObject *parent) : QObject(parent), m_manager(new QNetworkAccessManager(this)) {
    connect(m_manager, &QNetworkAccessManager::finished, this, &PostDetection::replyFinished);
}

PostDetection::~PostDetection() = default;

void PostDetection::setUrl(QString url) { m_url = url; }
void PostDetection::setPostFilePath(QString filePath) { m_filePath = filePath; }

bool PostDetection::upload() {
    const QByteArray bytes = readProbeFile();
    if (bytes.isEmpty()) {
        // Nothing to send: the probe is done before it started.
        deleteLater();
        return false;
    }

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("file"), QString::fromLatin1(bytes.toBase64()));
    // The default rendering writes each "=" of the value as %3D and leaves
    // "+" and "/" as they are.
    const QString form = query.toString();

    QNetworkRequest request(QUrl(m_url, QUrl::TolerantMode));
    // A silent endpoint fails the probe instead of holding it for ever.
    request.setTransferTimeout(net::transferTimeoutMs());
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded;charset=utf-8"));
    // Base64 text with a percent-encoded query is pure ASCII, so its character count equals its
    // UTF-8 byte count.
    request.setHeader(QNetworkRequest::ContentLengthHeader, form.length());
    // The raw file bytes are not sent as a header: header values cannot carry
    // the line breaks an image file holds.
    QNetworkReply *reply = m_manager->post(request, form.toUtf8());
    // The answer is a short JSON document; one past the cap is not read.
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        // total is -1 while the size is unknown, so it stays under the cap; the received count
        // alone then triggers the drop.
        if (m_oversized || (received <= kMaxAnswerSize && total <= kMaxAnswerSize)) return;
        m_oversized = true;
        qWarning("upload probe: the answer exceeds %lld bytes and is dropped", static_cast<long long>(kMaxAnswerSize));
        // Aborting still emits finished; m_oversized makes replyFinished skip reading the body.
        reply->abort();
    });
    // The timer starts once the post is queued, and the rate later divides by the time from here
    // to the answer.
    m_clock.start();
    return true;
}

QByteArray PostDetection::readProbeFile() const {
    if (m_filePath.isEmpty() || m_url.isEmpty()) return QByteArray();
    QFile file(m_filePath);
    // An empty file is treated like a missing one, so upload returns false.
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0) return QByteArray();
    return file.readAll();
}

void PostDetection::replyFinished(QNetworkReply *reply) {
    // read is capped as well, so a reply that slipped past the progress check still yields at most
    // 1 MiB.
    if (!m_oversized) handleAnswer(reply->read(kMaxAnswerSize));
    reply->deleteLater();
    deleteLater();
}

ProbeAnswer parseProbeAnswer(const QByteArray &body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        qDebug() << "error: " << error.errorString();
        return {};
    }
    if (!document.isObject()) {
        qDebug() << "error: should be json object";
        return {};
    }
    const QJsonObject object = document.object();
    if (!object.contains(QLatin1String("error_code"))) return {};

    const QJsonValue code = object.value(QLatin1String("error_code"));
    // Only a numeric 0 counts as success; a string "0" falls through to the message branch.
    if (code.isDouble() && code.toDouble() == 0) {
        if (!object.contains(QLatin1String("url"))) return {};
        const QString url = object.value(QLatin1String("url")).toString();
        qDebug() << "obj url = " << url;
        return {true, 0, url};
    }
    if (object.contains(QLatin1String("message"))) {
        const QJsonValue message = object.value(QLatin1String("message"));
        qDebug() << "obj message = " << message;
        // toVariant().toString() turns a numeric message into its text; an object or array message
        // gives an empty text.
        return {true, 1, message.toVariant().toString()};
    }
    return {};
}

void PostDetection::handleAnswer(const QByteArray &body) {
    const ProbeAnswer answer = parseProbeAnswer(body);
    if (!answer.reported) return;
    emit detectiveReplyMessage(answer.code, answer.text);
    if (answer.code == 0) {
        // The rate uses the file's size on disk at answer time and is computed only for code 0.
        const net::DownloadSpeed rate = net::Downloader::speedOf(QFileInfo(m_filePath).size(), m_clock.elapsed());
        qDebug() << "post 上传速率: " << QString::number(rate.value, 'f', 2) << rate.unit;
    }
}

}  // namespace numbra::diagnostics
