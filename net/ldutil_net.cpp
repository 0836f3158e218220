// The download queue and HTTP request part of the bridge's surface.
#include <QDebug>
#include <QException>
#include <QUrl>

#include "bridge/ldutil.h"
#include "net/ldhttpclient.h"

void LDUtil::download(QString url, QString saveName, QString savePath) {
    try {
        qDebug() << "download file:" << url;
        // May be called from a worker thread: the queue takes it on its own.
        m_downloader.enqueueFromAnyThread(QUrl(url, QUrl::TolerantMode), saveName, savePath);
    } catch (const QException &e) {
        invokeRootOnLdError(QString::fromUtf8(e.what()));
    }
}

void LDUtil::cancelDownload(QString url) {
    try {
        qDebug() << "cancel download file:" << url;
        m_downloader.cancel(QUrl(url, QUrl::TolerantMode));
    } catch (const QException &e) {
        invokeRootOnLdError(QString::fromUtf8(e.what()));
    }
}

int LDUtil::httpGet(QString url, QVariantList headers) {
    try {
        auto *client = new LDHttpClient(this);
        client->get(url, headers);
        m_httpClients.insert(client->id(), client);
        return client->id();
    } catch (const QException &e) {
        invokeRootOnLdError(QString::fromUtf8(e.what()));
        return -1;
    }
}

int LDUtil::httpPost(QString url, QVariantList headers, QByteArray data) {
    try {
        auto *client = new LDHttpClient(this);
        client->post(url, headers, data);
        m_httpClients.insert(client->id(), client);
        return client->id();
    } catch (const QException &e) {
        invokeRootOnLdError(QString::fromUtf8(e.what()));
        return -1;
    }
}

void LDUtil::deleteHttpClient(int id) {
    // Deferred: QML may call this from onGetResponse, inside the client's own
    // completion.
    if (LDHttpClient *client = m_httpClients.take(id)) client->abandon();
}
