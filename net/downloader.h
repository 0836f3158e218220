#pragma once
// The one-at-a-time download queue behind ldutil.download().
//
// Items are fetched in request order, one active transfer at a time. Data is
// appended to "<target>.part" as it arrives (the reply's read buffer is
// bounded, so memory stays flat whatever the file's size); only a transfer
// that completed with a success status replaces the target, so a failed,
// cancelled, redirected or refused transfer leaves an earlier copy as it was.
// The ".part" of an unfinished transfer is kept with the answer's validator
// (ETag, else Last-Modified) in "<target>.part.meta"; queued again for the
// same target, the URL is asked for the rest with Range and If-Range. A
// transfer that receives nothing for transferTimeoutMs() fails. Progress, speed,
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

/// A transfer that receives nothing for this long fails (30 s unless
/// NUMBRA_TRANSFER_TIMEOUT_MS gives other milliseconds).
constexpr int kDefaultTransferTimeoutMs = 30000;
int transferTimeoutMs();

/// One queued request: what to fetch and where to put it.
struct DownloadItem {
    QUrl url;
    QString saveName;  ///< empty: the URL's file name
    QString savePath;  ///< empty: the application data folder
};

/// The file name an item without a save name is stored under: the last part of
/// the URL's decoded file name split at '/', '\\' and ':', without control
/// characters; empty when that leaves nothing or only dots (the item then
/// fails to open its file). It never leaves the target folder, on any platform.
QString saveNameFromUrl(const QUrl &url);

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

    /// The file an unfinished transfer to target is received into.
    static QString partPath(const QString &target) { return target + QStringLiteral(".part"); }

signals:
    /// The queue ran empty; the summary line has been printed.
    void finished();
    /// Bytes of the active transfer so far, and its total (−1 when unknown).
    void progress(qlonglong bytesReceived, qlonglong bytesTotal);
    /// The active transfer's average speed after a progress step.
    void speed(const DownloadSpeed &speed);
    /// The active transfer's answer has begun, with this HTTP status.
    void answerArrived(int httpStatus);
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
    void headersArrived();

private:
    enum class Ending { Normal, WriteFailed, Cancelled };

    bool startItem(const DownloadItem &item);
    /// Decides from the answer's status what happens to its body; false when
    /// the body is not the file's content.
    bool acceptBody();
    /// Moves the completed ".part" over the target; false when it cannot.
    bool replaceTarget();
    void forgetPart();
    /// Appends what the active reply holds; false when the file refused it.
    bool drainReply();
    void failWrite();
    void complete(Ending ending);
    void detachReply(QNetworkReply *reply);

    QNetworkAccessManager m_manager;
    QQueue<DownloadItem> m_queue;
    QNetworkReply *m_reply = nullptr;
    QFile m_output;        ///< the ".part" file
    QString m_target;      ///< where the completed file goes
    qint64 m_resumeFrom = 0;  ///< bytes of the ".part" asked to be continued
    bool m_direct = false;    ///< the target is a device, written without a ".part"
    enum class Body { Undecided, Accepted, Refused } m_body = Body::Undecided;
    QElapsedTimer m_clock;
    int m_completed = 0;
    int m_requested = 0;
    QString m_dataFolder;
    bool m_writeFailed = false;
};

}  // namespace numbra::net

Q_DECLARE_METATYPE(numbra::net::DownloadSpeed)
Q_DECLARE_METATYPE(numbra::net::DownloadOutcome)
