// The network diagnostics part of the bridge's surface. The interface scan and
// the ping series run on the global thread pool while the caller waits; the
// download and storage probes run there detached.
#include <QDateTime>
#include <QDebug>
#include <QException>
#include <QtConcurrent/QtConcurrentRun>

#include "bridge/ldutil.h"
#include "net/icmpprobe.h"
#include "net/networkdiagnostics.h"
#include "net/postdetection.h"

namespace {

/// Reports an exception the way every diagnostics guard does.
void reportGuarded(LDUtil *util, const QException &e) {
    const QString text = QString::fromUtf8(e.what());
    util->invokeRootOnLdError(text);
    qDebug() << text;
}

}  // namespace

QString LDUtil::getNetworkInfo() {
    try {
        // An exception of the task reaches this thread through result().
        return QtConcurrent::run([] {
                   return numbra::diagnostics::interfaceListText(numbra::diagnostics::machineInterfaces());
               })
            .result();
    } catch (const QException &e) {
        reportGuarded(this, e);
        return QString();
    }
}

void LDUtil::pingDetection(int count, QString destIp) {
    try {
        const QString text = QtConcurrent::run([count, destIp] { return IcmpProbe::series(count, destIp); }).result();
        invokeRootOnNetWorkDetection(QStringLiteral("ping"), text);
    } catch (const QException &e) {
        reportGuarded(this, e);
    }
}

void LDUtil::downloadDetection(QString url, QString saveName) {
    try {
        // download() hands the request over to the queue's own thread.
        QtConcurrent::run([this, url, saveName] { download(url, saveName, getWritablePath() + QStringLiteral("/")); });
    } catch (const QException &e) {
        reportGuarded(this, e);
    }
}

void LDUtil::pushOssDetection(QString uid, QString ossFolder) {
    try {
        QtConcurrent::run([this, uid, ossFolder] {
            const QString file = getWritablePath() + QStringLiteral("/") + ossFolder + QStringLiteral(".png");
            const QString object = ossFolder + QStringLiteral("/") + uid + QStringLiteral("_") +
                                   QString::number(QDateTime::currentMSecsSinceEpoch());
            // The upload makes its own "push_oss" report.
            pushToOSS(file, object, false);
        });
    } catch (const QException &e) {
        reportGuarded(this, e);
    }
}

QString LDUtil::getLocalIP() { return numbra::diagnostics::firstLocalIPv4(QNetworkInterface::allAddresses()); }

void LDUtil::postDetection() {
    const QString url = numbra::diagnostics::probeEndpointUrl();
    const QString filePath = getWritablePath() + QStringLiteral("/") + numbra::diagnostics::probeFileName();
    qDebug() << "postDetection filePath = " << filePath;
    auto *probe = new PostDetection;
    probe->setUrl(url);
    probe->setPostFilePath(filePath);
    // Once sent, the probe releases itself after the answer.
    if (!probe->upload()) delete probe;
}
