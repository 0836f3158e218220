// The object-storage part of the bridge's surface.
#include <QDebug>

#include "bridge/ldutil.h"
#include "crash/breakpadhandler.h"
#include "oss/ossupload.h"

using namespace numbra;

QPair<QString, QString> LDUtil::ossKeys() const {
    QMutexLocker lock(&m_keyLock);
    return {m_ossKeyId, m_ossKeySecret};
}

void LDUtil::setOssKey(QString id, QString secret) {
    {
        QMutexLocker lock(&m_keyLock);
        if (!id.isEmpty()) m_ossKeyId = id;
        if (!secret.isEmpty()) m_ossKeySecret = secret;
    }
    // A crash uploads with the keys of the moment; the crash path cannot ask
    // for them any more, so it is handed them now.
    const QPair<QString, QString> keys = ossKeys();
    crash::BreakpadHandler::instance()->setUploadKeys(keys.first, keys.second);
}

void LDUtil::reportUpload(const oss::UploadResult &result, bool isSave) {
    if (!result.ok()) return;
    const QString speed = QString::fromStdString(result.speedText);
    const QString url = QString::fromStdString(result.url);
    if (!isSave) qDebug() << "push speed = " << speed;
    qDebug() << "url = " << QString::fromStdString(oss::redactSecrets(result.url));
    if (isSave) {
        emit saveOSSAvatarUrl(url);
    } else {
        // Hands itself to the main thread when called from elsewhere.
        invokeRootOnNetWorkDetection(QStringLiteral("push_oss"), speed);
    }
}

bool LDUtil::pushToOSS(QString filePath, QString fileNameMd5, bool isSave) {
    const QPair<QString, QString> keys = ossKeys();
    const oss::UploadResult result =
        oss::uploadFile(keys.first.toStdString(), keys.second.toStdString(), oss::configuredEndpoint(),
                        oss::configuredBucket(), filePath.toStdString(), fileNameMd5.toStdString(), isSave);
    reportUpload(result, isSave);
    return result.ok();
}

bool LDUtil::pullFromOSS() { return false; }
