#include "net/ldhttpclient.h"

#include <QNetworkReply>

#include "net/downloader.h"

namespace numbra::net {
namespace {
// Ids are never reused within a run. GUI thread only, so no lock.
int s_nextId = 0;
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
    m_reply->ignoreSslErrors();
    connect(m_reply, &QNetworkReply::finished, this, &LDHttpClient::requestFinished);
}

void LDHttpClient::abandon() {
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
    deleteLater();
}

void LDHttpClient::requestFinished() {
    QByteArray body = m_reply->readAll();
    const int zero = body.indexOf('\0');
    if (zero >= 0) body.truncate(zero);
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

    emit answered(m_id, QString::fromUtf8(body), status);
    // Deferred: this runs inside the reply's own finished() signal.
    deleteLater();
}

}  // namespace numbra::net
