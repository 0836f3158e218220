#pragma once
// The background work of the network checks. Every task runs on a thread pool
// that this object owns; the destructor waits for the tasks still running, so
// no task outlives the object whose signal it reports through. Tasks capture
// only values.
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <string>

#include "oss/ossupload.h"

namespace numbra::diagnostics {

/// What the storage probe uploads and with which credentials.
struct StorageProbeRequest {
    std::string keyId;
    std::string keySecret;
    std::string endpoint;
    std::string bucket;
    std::string filePath;
    std::string objectName;
};

class ProbeTasks : public QObject {
    Q_OBJECT

public:
    explicit ProbeTasks(QObject *parent = nullptr);
    /// Waits for every task still running.
    ~ProbeTasks() override;

    /// The interface list text, made on the pool while the caller waits.
    QString interfaceList();
    /// The ping series text of min(count, kMaxSeriesCount = 100) probes of
    /// destination, made on the pool while the caller waits.
    QString pingSeries(int count, const QString &destination);
    /// Uploads the probe file in the background; storageProbeFinished follows.
    void startStorageProbe(const StorageProbeRequest &request);

    /// Blocks until every task started so far has ended.
    void waitForDone();

signals:
    /// The storage probe's outcome, emitted on the pool's thread (connect with
    /// a queued or automatic connection).
    void storageProbeFinished(const numbra::oss::UploadResult &result);

private:
    QThreadPool m_pool;
};

}  // namespace numbra::diagnostics

Q_DECLARE_METATYPE(numbra::oss::UploadResult)
