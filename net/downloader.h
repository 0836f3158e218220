#pragma once
// The one-at-a-time download queue behind ldutil.download().
//
// Items are fetched in request order, one active transfer at a time. Data is
// appended to the target file as it arrives (the reply's read buffer is
// bounded, so memory stays flat whatever the file's size). Progress, speed,
// failures and each item's outcome are the queue's own signals; the bridge
// turns them into what the front end sees. All queue state belongs to the
// thread the queue lives on (the GUI thread); enqueueFromAnyThread() is the
// entry for other threads.
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QUrl>

class QNetworkReply;

namespace numbra::net {

/// One queued request: what to fetch and where to put it.
struct DownloadItem {
    QUrl url;
    QString saveName;  ///< empty: the URL's file name
    QString savePath;  ///< empty: the application data folder
};

/// A speed in the unit it is reported in.
struct DownloadSpeed {
    double value = 0;
    QString unit;
    /// value in 'g' format, precision 6, followed by the unit ("1.5kB/s").
    QString text() const;
};

/// How one queued item ended.
struct DownloadOutcome {
    enum Status {
        Finished,    ///< stored with a success status
        Failed,      ///< not stored: the folder, the file or the transfer failed
        Cancelled,   ///< ended on request
        Redirected,  ///< the server answered with a redirect, which is not followed
    };
    Status status = Failed;
    QUrl url;
    /// The target file's path (empty when the item never got one).
    QString target;
    /// Why it failed: the text of the failing step.
    QString reason;
    /// The HTTP status of the answer, 0 when none came.
    int httpStatus = 0;
};

/// The file name a download without a save name is stored under: the last
/// path segment of the URL, fully decoded.
QString saveNameFromUrl(const QUrl &url);

class Downloader : public QObject {
    Q_OBJECT

public:
    explicit Downloader(QObject *parent = nullptr);
    ~Downloader() override;

    /// The folder items without a save path go to (the application data folder
    /// when not set).
    void setDataFolder(const QString &folder) { m_dataFolder = folder; }

    /// Appends an item; schedules its start when the queue is idle.
    /// Must be called on the queue's thread.
    void enqueue(const QUrl &url, const QString &saveName, const QString &savePath);
    /// Thread-safe: hands the request to the queue's thread (queued call) and
    /// enqueues it there; on the queue's thread it enqueues at once.
    void enqueueFromAnyThread(const QUrl &url, const QString &saveName, const QString &savePath);
    /// Removes the first queued item with this URL, then ends the active
    /// download if it has this URL. Must be called on the queue's thread.
    void cancel(const QUrl &url);

    /// Bytes per second received so far, in the unit it is reported in.
    static DownloadSpeed speedOf(qlonglong bytesReceived, qint64 elapsedMs);

    int completedCount() const { return m_completed; }
    int requestedCount() const { return m_requested; }
    int pendingCount() const { return m_queue.size(); }
    bool isActive() const { return m_reply != nullptr; }

    /// Upper bound of what an active reply may buffer before the file gets it.
    static constexpr qint64 kReadBufferSize = 1024 * 1024;

signals:
    /// The queue ran empty; the summary line has been printed.
    void finished();
    /// Bytes of the active transfer so far, and its total (−1 when unknown).
    void progress(qlonglong bytesReceived, qlonglong bytesTotal);
    /// The active transfer's average speed after a progress step.
    void speed(const DownloadSpeed &speed);
    /// The active reply finished (not sent for a cancelled item).
    void transferFinished();
    /// A failure the front end hears of as an error text.
    void errorReported(const QString &text);
    /// An item could not be started (its folder or file could not be made);
    /// reason is the failing step's text.
    void failed(const QString &reason);
    /// An item whose transfer started has ended; sent after the next item (if
    /// any) has been started.
    void itemEnded(const DownloadOutcome &outcome);

public slots:
    void startNextDownload();
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void downloadFinished();
    void downloadReadyRead();

private:
    enum class Ending { Normal, WriteFailed, Cancelled };

    bool startItem(const DownloadItem &item);
    /// Appends what the active reply holds; false when the file refused it.
    bool drainReply();
    void failWrite();
    void complete(Ending ending);
    void detachReply(QNetworkReply *reply);

    QNetworkAccessManager m_manager;
    QQueue<DownloadItem> m_queue;
    QNetworkReply *m_reply = nullptr;
    QFile m_output;
    QElapsedTimer m_clock;
    int m_completed = 0;
    int m_requested = 0;
    QString m_dataFolder;
    bool m_writeFailed = false;
};

}  // namespace numbra::net

Q_DECLARE_METATYPE(numbra::net::DownloadSpeed)
Q_DECLARE_METATYPE(numbra::net::DownloadOutcome)
