#pragma once
// One HTTP request issued for QML, with a private network manager.
//
// The client issues one GET or POST, reports the answer with answered() and
// then schedules its own deletion. Its owner may abandon it earlier with
// abandon(): no answer is reported after that.
#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QVariantList>

class QNetworkReply;

namespace numbra::net {

class LDHttpClient : public QObject {
    Q_OBJECT

public:
    /// Takes the next id of the process-wide counter.
    explicit LDHttpClient(QObject *parent = nullptr);
    ~LDHttpClient() override;

    int id() const { return m_id; }

    void get(const QString &url, const QVariantList &headers);
    void post(const QString &url, const QVariantList &headers, const QByteArray &data);

    /// Stops the request without an answer and schedules the deletion.
    void abandon();

    /// Largest answer body kept (after decompression): 64 MiB. A longer one
    /// ends the request with the failure answer (empty body, status 0) and a
    /// warning line.
    static constexpr qint64 kMaxAnswerSize = 64 * 1024 * 1024;
    /// What the reply may buffer between two reads.
    static constexpr qint64 kReadChunkSize = 1024 * 1024;

    /// The request for url with one raw header per "name|value" element.
    /// An element without "|", with an empty name, or with a line break in
    /// its name or value sends no header. The framing headers Host,
    /// Content-Length, Transfer-Encoding and Connection (any case) are refused
    /// with a warning line naming the header.
    static QNetworkRequest buildRequest(const QString &url, const QVariantList &headers);

signals:
    /// The answer: the body up to its first zero byte and the HTTP status
    /// (0 when no HTTP answer came, the peer's certificate was not trusted or
    /// the answer exceeded kMaxAnswerSize; the body is then empty).
    void answered(int id, const QString &body, int status);

private slots:
    void requestFinished();
    void checkDeclaredLength();
    void collectBody();

private:
    void watch(QNetworkReply *reply);
    void failOversized();

    QNetworkAccessManager m_manager;
    QNetworkReply *m_reply = nullptr;
    QByteArray m_body;
    bool m_answered = false;
    int m_id;
};

}  // namespace numbra::net
