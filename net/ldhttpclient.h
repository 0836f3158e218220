#pragma once
// One HTTP request issued for QML, with a private network manager.
//
// The client issues one GET or POST, hands the answer to the bridge (root
// function onGetResponse) and then removes itself from the bridge's table and
// schedules its own deletion. The bridge may abandon it earlier with
// abandon(): no answer is delivered after that.
#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

class LDUtil;
class QNetworkReply;

class LDHttpClient : public QObject {
    Q_OBJECT

public:
    /// Takes the next id of the process-wide counter.
    explicit LDHttpClient(LDUtil *util);
    ~LDHttpClient() override;

    int id() const { return m_id; }

    void get(const QString &url, const QVariantList &headers);
    void post(const QString &url, const QVariantList &headers, const QByteArray &data);

    /// Stops the request without an answer and schedules the deletion.
    void abandon();

    /// The request for url with one raw header per "name|value" element.
    /// An element without "|", with an empty name, or with a line break in
    /// its name or value sends no header.
    static QNetworkRequest buildRequest(const QString &url, const QVariantList &headers);

public slots:
    void requestFinished();

private:
    void watch(QNetworkReply *reply);

    QNetworkAccessManager m_manager;
    QPointer<LDUtil> m_util;  // a bridge destroyed first receives no answer
    QNetworkReply *m_reply = nullptr;
    int m_id;
};
