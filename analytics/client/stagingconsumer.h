#pragma once
// The bounded record queue, its staging file and the batched sending.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/client/batchsender.h"
#include "analytics/client/objectnode.h"

namespace numbra::analytics::client {

/// Keeps the JSON text of records in a queue bounded by a record limit, keeps
/// unsent records in a staging file from one run to the next, and sends the
/// queue in batches when asked to flush. Every operation may be called from
/// any thread. Locks are always taken in the order sending, then records.
class StagingConsumer {
public:
    /// Records per batch of Flush.
    static constexpr size_t kBatchSize = 30;

    /// A store for the collector URL and staging file. The staging file is not
    /// touched until the first flush or Close.
    StagingConsumer(std::string server_url, std::string staging_file_path, uint32_t record_limit);
    /// Closes the store if Close has not run yet.
    ~StagingConsumer();
    StagingConsumer(const StagingConsumer &) = delete;
    StagingConsumer &operator=(const StagingConsumer &) = delete;

    /// Queues the JSON text of one record. When the queue then holds more than
    /// the record limit, the oldest record is dropped.
    void Send(const utils::ObjectNode &record);
    /// Sends the whole queue, oldest first, in batches of 30; stops at the first
    /// failed batch (which is put back) and returns false then.
    bool Flush();
    /// Sends one batch of at most part_size records. A failed batch is put back
    /// at the front unless drop_failed_records is set, as far as the record
    /// limit leaves room: the newest records of the batch win.
    bool FlushPart(size_t part_size, bool drop_failed_records);
    /// Brings the staging file's records in front of the queue (as many of the
    /// newest as the limit leaves room for). The file keeps them until the
    /// collector has accepted them: each accepted batch rewrites it (through a
    /// temporary file and a rename) with the staged records still unsent, so a
    /// process killed at any moment loses none. Runs once, or on every call in
    /// file-backed mode, which empties the file here.
    void LoadStagedRecords();
    /// File-backed mode only: appends the queue to the staging file and empties
    /// the queue.
    void SaveStagedRecords();
    /// Empties the queue and the staging file.
    void ClearRecords();
    /// Progress messages on standard output (off by default).
    void EnableLog(bool enable);
    /// The file-backed mode (off by default).
    void EnableFileStaging(bool enable);
    /// Stores the cookie sent with every batch, percent-encoded first if asked.
    void SetCookie(const std::string &cookie, bool encode);
    /// The stored cookie, percent-decoded if asked.
    std::string GetCookie(bool decode) const;
    /// Writes the queue to the staging file (replacing it only once the new
    /// content is completely written) and ends the store: later calls do
    /// nothing and flushes return false. Waits for a batch in flight. Returns
    /// false when the staging file could not be written.
    bool Close();

    /// A copy of the queued JSON texts, oldest first.
    std::vector<std::string> QueuedRecords() const;
    /// The number of queued records.
    size_t QueueSize() const;
    /// The record limit.
    uint32_t record_limit() const { return record_limit_; }

private:
    void LoadLocked(bool truncate_file);
    size_t FreeSlotsLocked() const;

    std::string cookie_;
    std::atomic<bool> log_{false};
    mutable std::recursive_mutex records_mutex_;
    std::mutex sending_mutex_;
    std::deque<std::string> queue_;
    const std::string staging_file_path_;
    const uint32_t record_limit_;
    bool load_pending_ = true;
    /// Staged records at the front of the queue that the file still holds.
    size_t staged_in_queue_ = 0;
    bool file_staging_ = false;
    bool closed_ = false;
    std::unique_ptr<BatchSender> sender_;
};

}  // namespace numbra::analytics::client
