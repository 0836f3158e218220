// The download queue and HTTP request part of the bridge's surface.
#include "bridge/ldutil.h"
#include "net/ldhttpclient.h"

void LDUtil::download(QString, QString, QString) {}
void LDUtil::cancelDownload(QString) {}
int LDUtil::httpGet(QString, QVariantList) { return -1; }
int LDUtil::httpPost(QString, QVariantList, QByteArray) { return -1; }
void LDUtil::deleteHttpClient(int id) {
    if (LDHttpClient *client = m_httpClients.take(id)) delete client;
}
