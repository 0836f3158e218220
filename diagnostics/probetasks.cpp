/*
 * Runs the network checks on a thread pool owned by this object. interfaceList and pingSeries
 * queue their work and block on the result. startStorageProbe returns at once and reports through
 * storageProbeFinished from a pool thread.
 */
#include "diagnostics/probetasks.h"

#include <QtConcurrent/QtConcurrentRun>

#include "diagnostics/icmpprobe.h"
#include "diagnostics/networkdiagnostics.h"

namespace numbra::diagnostics {

// Registration lets storageProbeFinished carry an UploadResult across a queued connection.
ProbeTasks::ProbeTasks(QObject *parent) : QObject(parent) { qRegisterMetaType<oss::UploadResult>(); }

ProbeTasks::~ProbeTasks() { waitForDone(); }

void ProbeTasks::waitForDone() { m_pool.waitForDone(); }

QString ProbeTasks::interfaceList() {
    // result() blocks the calling thread until the pool has run the task.
    return QtConcurrent::run(&m_pool, [] { return interfaceListText(machineInterfaces()); }).result();
}

QString ProbeTasks::pingSeries(int count, const QString &destination) {
    return QtConcurrent::run(&m_pool, [count, destination] { return IcmpProbe::series(count, destination); })
        .result();
}

void ProbeTasks::startStorageProbe(const StorageProbeRequest &request) {
    // The request is captured by copy, so the caller's object may go away at once.
    QtConcurrent::run(&m_pool, [this, request] {
        // The destructor waits for this task, so the object is alive here.
        const oss::UploadResult result =
            oss::uploadFile(request.keyId, request.keySecret, request.endpoint, request.bucket, request.filePath,
                            request.objectName, false);
        emit storageProbeFinished(result);
    });
}

}  // namespace numbra::diagnostics
