#pragma once
// The local object store (tests/servers/oss_store.py) seen from Qt tests: starts
// it and reads or steers it through its control endpoint.
#include <QByteArray>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <string>
#include <vector>

#include "testserver.h"

namespace numbra::test {

/// The key pair the store accepts when started without --key.
inline constexpr char kStoreKeyId[] = "numbra-test-key-id";
inline constexpr char kStoreKeySecret[] = "numbra-test-key-secret";

/// Puts that pair into NUMBRA_OSS_KEY_ID and NUMBRA_OSS_KEY_SECRET while it
/// lives: a bridge made meanwhile signs with it (the build has no key).
class StoreKeysInEnvironment {
public:
    StoreKeysInEnvironment() {
        qputenv("NUMBRA_OSS_KEY_ID", kStoreKeyId);
        qputenv("NUMBRA_OSS_KEY_SECRET", kStoreKeySecret);
    }
    ~StoreKeysInEnvironment() {
        qunsetenv("NUMBRA_OSS_KEY_ID");
        qunsetenv("NUMBRA_OSS_KEY_SECRET");
    }
    StoreKeysInEnvironment(const StoreKeysInEnvironment &) = delete;
    StoreKeysInEnvironment &operator=(const StoreKeysInEnvironment &) = delete;
};

class LocalStore {
public:
    /// Starts the store; false (see error()) when it did not come up.
    bool start(const std::vector<std::string> &args = {}) { return m_server.startPython("oss_store.py", args); }
    std::string error() const { return m_server.error(); }
    QString endpoint() const { return QString::fromStdString(m_server.baseUrl()); }

    struct Reply {
        int status = 0;
        QByteArray body;
        QString contentType;
    };

    /// One plain HTTP exchange, waited for on a local event loop.
    Reply request(const QByteArray &method, const QUrl &url, const QByteArray &body = {}) {
        QNetworkRequest request(url);
        QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) loop.exec();
        Reply result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        reply->deleteLater();
        return result;
    }
    QByteArray control(const QByteArray &method, const QString &name, const QByteArray &body = {}) {
        return request(method, QUrl(endpoint() + "/_control/" + name), body).body;
    }

    /// Queues scripted actions (a JSON list).
    void script(const QByteArray &actions) { control("POST", "script", actions); }
    /// {"bucket", "key", "size", "content_type", "crc64"} of every stored object.
    QJsonArray objects() { return QJsonDocument::fromJson(control("GET", "objects")).array(); }
    /// The stored object with the given key, or an empty object.
    QJsonObject objectInfo(const QString &key) {
        for (const QJsonValue &v : objects()) {
            if (v.toObject()["key"].toString() == key) return v.toObject();
        }
        return {};
    }
    /// The stored bytes (status 404 when absent).
    Reply object(const QString &bucket, const QString &key) {
        return request("GET", QUrl::fromEncoded(endpoint().toUtf8() + "/_control/object?bucket=" +
                                                QUrl::toPercentEncoding(bucket) + "&key=" + QUrl::toPercentEncoding(key)));
    }
    /// Every recorded request, oldest first.
    QJsonArray requests() { return QJsonDocument::fromJson(control("GET", "requests")).array(); }
    /// Requests waiting in a "hold" action.
    int held() { return QJsonDocument::fromJson(control("GET", "held")).object()["held"].toInt(); }
    void releaseAll() { control("POST", "release", "{}"); }

private:
    TestServer m_server;
    QNetworkAccessManager m_network;
};

}  // namespace numbra::test
