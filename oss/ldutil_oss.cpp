// The object-storage part of the bridge's surface.
#include <QDebug>

#include "bridge/ldutil.h"
#include "crash/breakpadhandler.h"
#include "oss/ossupload.h"

void LDUtil::setOssKey(QString id, QString secret) {
    {
        QMutexLocker lock(&m_keyLock);
        if (!id.isEmpty()) m_ossKeyId = id;
        if (!secret.isEmpty()) m_ossKeySecret = secret;
    }
    // A crash uploads with the keys of the moment; the crash path cannot ask
    // for them any more, so it is handed them now.
    BreakpadHandler::instance()->refreshUploadCommand();
}

bool LDUtil::pushToOSS(QString filePath, QString fileNameMd5, bool isSave) {
    const QPair<QString, QString> keys = ossKeys();
    const auto result = numbra::storage::uploadFile(
        keys.first.toStdString(), keys.second.toStdString(), numbra::storage::configuredEndpoint(),
        numbra::storage::configuredBucket(), filePath.toStdString(), fileNameMd5.toStdString(), isSave,
        [&](const numbra::storage::UploadResult &uploaded) {
            const QString speed = QString::fromStdString(uploaded.speedText);
            const QString url = QString::fromStdString(uploaded.url);
            if (!isSave) qDebug() << "push speed = " << speed;
            qDebug() << "url = " << url;
            if (isSave) {
                emit saveOSSAvatarUrl(url);
            } else if (LDUtil *bridge = LDUtil::instance()) {
                // Hands itself to the main thread when called from elsewhere.
                bridge->invokeRootOnNetWorkDetection(QStringLiteral("push_oss"), speed);
            }
        });
    return result.ok;
}

bool LDUtil::pullFromOSS() { return false; }
