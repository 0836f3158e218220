// The network diagnostics part of the bridge's surface. The interface scan and
// the ping series run on the checks' own pool while the caller waits; the
// storage probe runs there in the background and reports back here.
#include <QDateTime>
#include <QDebug>

#include "bridge/ldutil.h"
#include "diagnostics/networkdiagnostics.h"
#include "diagnostics/postdetection.h"
#include "diagnostics/probetasks.h"
#include "oss/ossupload.h"

using namespace numbra;

QString LDUtil::getNetworkInfo() { return m_probes->interfaceList(); }

void LDUtil::pingDetection(int count, QString destIp) {
    invokeRootOnNetWorkDetection(QStringLiteral("ping"), m_probes->pingSeries(count, destIp));
}

void LDUtil::downloadDetection(QString url, QString saveName) {
    download(url, saveName, getWritablePath() + QStringLiteral("/"));
}

void LDUtil::pushOssDetection(QString uid, QString ossFolder) {
    const QString file = getWritablePath() + QStringLiteral("/") + ossFolder + QStringLiteral(".png");
    const QString object = ossFolder + QStringLiteral("/") + uid + QStringLiteral("_") +
                           QString::number(QDateTime::currentMSecsSinceEpoch());
    const QPair<QString, QString> keys = ossKeys();
    // The upload makes its own "push_oss" report when it has succeeded.
    m_probes->startStorageProbe(diagnostics::StorageProbeRequest{
        keys.first.toStdString(), keys.second.toStdString(), oss::configuredEndpoint(), oss::configuredBucket(),
        file.toStdString(), object.toStdString()});
}

QString LDUtil::getLocalIP() { return diagnostics::firstLocalIPv4(QNetworkInterface::allAddresses()); }

void LDUtil::postDetection() {
    const QString url = diagnostics::probeEndpointUrl();
    if (url.isEmpty()) {
        // Nothing is sent, not even a name look-up.
        qWarning("postDetection: no upload-probe endpoint is configured (NUMBRA_PROBE_URL); nothing is sent");
        return;
    }
    const QString filePath = getWritablePath() + QStringLiteral("/") + diagnostics::probeFileName();
    qDebug() << "postDetection filePath = " << filePath;
    // The probe releases itself once done; until then the bridge owns it.
    auto *probe = new diagnostics::PostDetection(this);
    probe->setUrl(url);
    probe->setPostFilePath(filePath);
    probe->upload();
}
