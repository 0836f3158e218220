#pragma once
// The one-at-a-time download queue behind ldutil.download().
#include <QObject>

class LDUtil;

class Downloader : public QObject {
    Q_OBJECT

public:
    explicit Downloader(QObject *parent = nullptr);

    /// The bridge that receives the download signals and root callbacks.
    void setUtil(LDUtil *util) { m_util = util; }

signals:
    void finished();

public slots:
    void startNextDownload();
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void downloadFinished();
    void downloadReadyRead();

private:
    LDUtil *m_util = nullptr;
};
