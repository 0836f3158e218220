// The download queue and HTTP request part of the bridge's surface: requests
// go to the queue and the HTTP clients of net/, whose signals come back here
// as the bridge's signals and root callbacks.
#include <QDebug>
#include <QUrl>

#include "bridge/ldutil.h"

using numbra::net::DownloadOutcome;
using numbra::net::DownloadSpeed;
using numbra::net::Downloader;
using numbra::net::LDHttpClient;

void LDUtil::connectDownloader() {
    // The queue's signals come in the order the front end hears of them.
    connect(&m_downloader, &Downloader::progress, this, &LDUtil::downloadProgressChanged);
    connect(&m_downloader, &Downloader::transferFinished, this, &LDUtil::downloadFinished);
    connect(&m_downloader, &Downloader::speed, this, [this](const DownloadSpeed &speed) {
        emit currDownloadSpeed(speed.value, speed.unit);
        invokeRootOnNetWorkDetection(QStringLiteral("download_speed"), speed.text());
    });
    connect(&m_downloader, &Downloader::errorReported, this, &LDUtil::invokeRootOnLdError);
    connect(&m_downloader, &Downloader::failed, this, &LDUtil::downloadFailed);
    connect(&m_downloader, &Downloader::itemEnded, this, [this](const DownloadOutcome &outcome) {
        invokeRootOnNetWorkDetection(QStringLiteral("download_finished"), outcome.target);
    });
}

void LDUtil::download(QString url, QString saveName, QString savePath) {
    qDebug() << "download file:" << url;
    // May be called from a worker thread: the queue takes it on its own.
    m_downloader.enqueueFromAnyThread(QUrl(url, QUrl::TolerantMode), saveName, savePath);
}

void LDUtil::cancelDownload(QString url) {
    qDebug() << "cancel download file:" << url;
    m_downloader.cancel(QUrl(url, QUrl::TolerantMode));
}

int LDUtil::startHttpClient(LDHttpClient *client) {
    connect(client, &LDHttpClient::answered, this, &LDUtil::onHttpAnswer);
    m_httpClients.insert(client->id(), client);
    return client->id();
}

int LDUtil::httpGet(QString url, QVariantList headers) {
    auto *client = new LDHttpClient(this);
    client->get(url, headerList("httpGet", headers));
    return startHttpClient(client);
}

int LDUtil::httpPost(QString url, QVariantList headers, QByteArray data) {
    auto *client = new LDHttpClient(this);
    client->post(url, headerList("httpPost", headers), data);
    return startHttpClient(client);
}

void LDUtil::onHttpAnswer(int id, const QString &body, int status) {
    invokeRootOnGetResponse(id, body, status);
    // onGetResponse may already have removed (and abandoned) the client.
    m_httpClients.remove(id);
}

void LDUtil::deleteHttpClient(int id) {
    // Deferred: QML may call this from onGetResponse, inside the client's own
    // completion.
    if (QPointer<LDHttpClient> client = m_httpClients.take(id)) client->abandon();
}
