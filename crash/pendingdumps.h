#pragma once
// The queue of crash dumps that still wait for their upload. A dump stays in
// the dump folder until the object store has confirmed it; beside it lies
// "<dump>.object", the object name it was given when it was written, so that
// a later upload stores it under the same name whatever the user id is by
// then. Qt-free: the crash-upload helper program runs it in a fresh process.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace numbra::crash {

/// At most this many dumps stay queued: the newest ones.
constexpr std::size_t kMaxPendingDumps = 10;
/// Dumps written longer ago than this leave the queue unsent.
constexpr std::chrono::hours kMaxPendingAge{24 * 30};

/// The object name of a dump as the crash handler gives it: crashFolder +
/// userId + ".dmp", or crashFolder + the dump's file name when userId is empty.
std::string defaultObjectName(const std::string &crashFolder, const std::string &userId,
                              const std::filesystem::path &dump);

/// "<dump>.object": the file that records a dump's object name.
std::filesystem::path objectNameFile(const std::filesystem::path &dump);
/// Records the object name beside the dump; false when it cannot be written.
bool writeObjectName(const std::filesystem::path &dump, const std::string &objectName);
/// The recorded object name, or crashFolder + the dump's file name when none
/// (or nothing usable) was recorded.
std::string objectNameOf(const std::filesystem::path &dump, const std::string &crashFolder);
/// Deletes the dump, then its object-name file; false when the dump stays.
bool removeDump(const std::filesystem::path &dump);

/// Why a dump left the queue without being sent.
enum class Expiry { TooOld, BeyondNewest };

struct QueueScan {
    /// The dumps to send, oldest first.
    std::vector<std::filesystem::path> pending;
    /// The dumps deleted unsent, with the reason.
    std::vector<std::pair<std::filesystem::path, Expiry>> expired;
};

/// Lists the "*.dmp" files of folder, deletes those written before
/// now - kMaxPendingAge and all but the kMaxPendingDumps newest of the rest,
/// and returns the remaining ones oldest first. Object-name files whose dump
/// is gone are deleted too; other files are never touched. A folder that
/// cannot be read gives an empty scan.
QueueScan scanPendingDumps(const std::filesystem::path &folder, std::filesystem::file_time_type now);

/// Sends one dump as objectName; true only once the store has confirmed it
/// (a success answer whose CRC-64 matched the bytes sent).
using DumpUploader = std::function<bool(const std::filesystem::path &dump, const std::string &objectName)>;
/// Receives the lines a queue pass reports.
using LineSink = std::function<void(const std::string &line)>;

/// "crash dump 上传成功" / "crash dump 上传失败": the outcome line of one upload.
extern const char kUploadedLine[];
extern const char kUploadFailedLine[];

/// The start of the one line that says nothing is sent because no endpoint
/// (or no key) is configured.
extern const char kUploadsOffLine[];

/// Uploads one dump, deleting it (and its object-name file) once stored.
/// Reports the outcome line; true when stored.
bool uploadDump(const std::filesystem::path &dump, const std::string &objectName, const DumpUploader &upload,
                const LineSink &report);

struct QueueOutcome {
    std::size_t uploaded = 0;
    /// Dumps still queued after the pass (failed or not sent).
    std::size_t kept = 0;
    std::size_t expired = 0;
};

/// One pass over the queue: scans (and prunes) folder, then uploads the
/// pending dumps oldest first under their recorded names. A failed upload
/// keeps its dump for the next pass and does not stop the others. With an
/// empty uploader (no endpoint configured) nothing is sent: the pass prunes
/// and, when dumps stay queued, says so in one kUploadsOffLine line.
QueueOutcome uploadPendingDumps(const std::filesystem::path &folder, const std::string &crashFolder,
                                std::filesystem::file_time_type now, const DumpUploader &upload,
                                const LineSink &report);

}  // namespace numbra::crash
