#include "net/ldhttpclient.h"

#include <QNetworkReply>
#include <QSslError>

#include "net/downloader.h"

namespace numbra::net {
namespace {
// Ids are never reused within a run. GUI thread only, so no lock.
int s_nextId = 0;

// Framing is the network layer's business: from the front end these would cut
// or smuggle bodies, or send the request to another virtual host.
bool isFramingHeader(const QByteArray &name) {
    static const char *const refused[] = {"host", "content-length", "transfer-encoding", "connection"};
    const QByteArray lower = name.trimmed().toLower();
    for (const char *header : refused) {
        if (lower == header) return true;
    }
    return false;
}

}  // namespace

LDHttpClient::LDHttpClient(QObject *parent) : QObject(parent), m_id(s_nextId++) {
    m_manager.setStrictTransportSecurityEnabled(false);
}

LDHttpClient::~LDHttpClient() {
    if (m_reply) disconnect(m_reply, nullptr, this, nullptr);
}

QNetworkRequest LDHttpClient::buildRequest(const QString &url, const QVariantList &headers) {
    QNetworkRequest request;
    request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);
    // A server that goes silent fails the request instead of holding it for ever.
    request.setTransferTimeout(transferTimeoutMs());
    for (const QVariant &element : headers) {
        const QStringList parts = element.toString().split(QLatin1Char('|'));
        if (parts.size() < 2) continue;
        const QByteArray name = parts.at(0).toLocal8Bit();
        const QByteArray value = parts.at(1).toLocal8Bit();
        // A line break would let the text start a header or request of its own.
        if (name.isEmpty() || name.contains('\r') || name.contains('\n') || value.contains('\r') ||
            value.contains('\n'))
            continue;
        if (isFramingHeader(name)) {
            qWarning("http request: refused header \"%s\" from the front end (framing headers are set by the host)",
                     name.constData());
            continue;
        }
        request.setRawHeader(name, value);
    }
    request.setUrl(QUrl(url, QUrl::TolerantMode));
    return request;
}

void LDHttpClient::get(const QString &url, const QVariantList &headers) {
    watch(m_manager.get(buildRequest(url, headers)));
}

void LDHttpClient::post(const QString &url, const QVariantList &headers, const QByteArray &data) {
    watch(m_manager.post(buildRequest(url, headers), data));
}

void LDHttpClient::watch(QNetworkReply *reply) {
    m_reply = reply;
    // Certificates are verified: an untrusted peer ends the request with the
    // usual failure answer (empty body, status 0), and the log says why.
    connect(m_reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
        QStringList texts;
        for (const QSslError &error : errors) texts << error.errorString();
        qWarning("http request %d: TLS verification failed for %s: %s", m_id,
                 qPrintable(m_reply->url().toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)),
                 qPrintable(texts.join(QStringLiteral("; "))));
    });
    // Read as it comes, so that an answer past the cap is stopped while it
    // arrives (an inflating compressed body included), not once buffered.
    m_reply->setReadBufferSize(kReadChunkSize);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &LDHttpClient::checkDeclaredLength);
    connect(m_reply, &QNetworkReply::readyRead, this, &LDHttpClient::collectBody);
    connect(m_reply, &QNetworkReply::finished, this, &LDHttpClient::requestFinished);
}

void LDHttpClient::checkDeclaredLength() {
    if (m_answered) return;
    const QVariant declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (declared.isValid() && declared.toLongLong() > kMaxAnswerSize) failOversized();
}

void LDHttpClient::collectBody() {
    if (m_answered) return;
    m_body += m_reply->readAll();
    if (m_body.size() > kMaxAnswerSize) failOversized();
}

void LDHttpClient::failOversized() {
    qWarning("http request %d: the answer from %s exceeds %lld bytes and is dropped", m_id,
             qPrintable(m_reply->url().toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)),
             static_cast<long long>(kMaxAnswerSize));
    m_answered = true;
    disconnect(m_reply, nullptr, this, nullptr);
    m_reply->abort();
    m_body = QByteArray();
    emit answered(m_id, QString(), 0);
    deleteLater();
}

void LDHttpClient::abandon() {
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
    deleteLater();
}

void LDHttpClient::requestFinished() {
    collectBody();
    if (m_answered) return;  // the cap ended it
    QByteArray body = std::move(m_body);
    const int zero = body.indexOf('\0');
    if (zero >= 0) body.truncate(zero);
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

    emit answered(m_id, QString::fromUtf8(body), status);
    // Deferred: this runs inside the reply's own finished() signal.
    deleteLater();
}

}  // namespace numbra::net
