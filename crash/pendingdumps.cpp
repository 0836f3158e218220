/*
 * Keeps the queue of crash dumps in a dump folder. scanPendingDumps lists the "*.dmp" files,
 * deletes those too old or beyond the newest allowed, drops orphaned ".object" name files and
 * returns the rest oldest first. uploadPendingDumps then sends each dump under the name
 * objectNameOf reads back, through the caller's uploader. uploadDump deletes a dump only after
 * that uploader returns true. Uploader and report sink are passed in, so the same pass serves an
 * in-process thread and a separate helper program.
 */
#include "crash/pendingdumps.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace numbra::crash {

// Reported by uploadDump after each attempt; the Linux crash path writes the same failure text
// when its helper cannot start.
const char kUploadedLine[] = "crash dump 上传成功";
const char kUploadFailedLine[] = "crash dump 上传失败";
const char kUploadsOffLine[] =
    "crash dump upload off: no object-store endpoint or key is configured (NUMBRA_OSS_ENDPOINT, "
    "NUMBRA_OSS_KEY_ID, NUMBRA_OSS_KEY_SECRET)";

namespace fs = std::filesystem;

namespace {

const char kDumpExtension[] = ".dmp";
const char kObjectNameSuffix[] = ".object";
// The store's limit for object names.
constexpr std::size_t kMaxObjectName = 1023;

bool endsWith(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A recorded name is used only when it looks like one the crash handler
// writes; anything else (a torn write, a stray file) falls back to the
// dump's own name rather than sending the dump somewhere odd.
bool usableObjectName(const std::string &name) {
    // Example: "crash_Numbra/u1.dmp" passes, "crash_Numbra/u1" fails for lacking ".dmp", and
    // "/u1.dmp" fails for its leading slash.
    if (name.empty() || name.size() > kMaxObjectName || !endsWith(name, kDumpExtension)) return false;
    if (name.front() == '/' || name.front() == '\\') return false;
    // Any control byte, such as a "\r" left inside the name, rejects it.
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

std::string describe(Expiry why) {
    return why == Expiry::TooOld ? "written more than 30 days ago" : "beyond the 10 newest";
}

}  // namespace

// Example: "crash_Numbra/" with user "u1" gives "crash_Numbra/u1.dmp"; with an empty user and dump
// ".../abc.dmp" it gives "crash_Numbra/abc.dmp".
std::string defaultObjectName(const std::string &crashFolder, const std::string &userId, const fs::path &dump) {
    return crashFolder + (userId.empty() ? dump.filename().string() : userId + kDumpExtension);
}

fs::path objectNameFile(const fs::path &dump) {
    fs::path file = dump;
    // Appends rather than replaces the extension: "a.dmp" becomes "a.dmp.object", which the scan
    // undoes with replace_extension.
    file += kObjectNameSuffix;
    return file;
}

bool writeObjectName(const fs::path &dump, const std::string &objectName) {
    std::ofstream out(objectNameFile(dump), std::ios::binary | std::ios::trunc);
    out << objectName << '\n';
    // Closing flushes, so fail() also reports a flush that did not complete.
    out.close();
    return !out.fail();
}

std::string objectNameOf(const fs::path &dump, const std::string &crashFolder) {
    std::ifstream in(objectNameFile(dump), std::ios::binary);
    std::string name;
    if (in) {
        // One name of the longest allowed size plus "\r\n" still leaves one spare byte, so a
        // longer file reads as over the limit and is rejected instead of being cut to a plausible
        // name.
        char buffer[kMaxObjectName + 3];
        in.read(buffer, sizeof buffer);
        name.assign(buffer, static_cast<std::size_t>(in.gcount()));
        if (endsWith(name, "\n")) name.pop_back();
        if (endsWith(name, "\r")) name.pop_back();
    }
    // The fallback passes no user id, so the dump's own file name is used.
    return usableObjectName(name) ? name : defaultObjectName(crashFolder, {}, dump);
}

bool removeDump(const fs::path &dump) {
    // The dump goes first: a dump left without its name file would later be
    // sent a second time under another name.
    std::error_code error;
    fs::remove(dump, error);
    if (error) return false;
    // A name file that cannot be removed is left; a later scan deletes it once its dump is gone.
    fs::remove(objectNameFile(dump), error);
    return true;
}

QueueScan scanPendingDumps(const fs::path &folder, fs::file_time_type now) {
    struct Entry {
        fs::path file;
        fs::file_time_type written;
    };
    std::vector<Entry> dumps;
    std::vector<fs::path> nameFiles;
    std::error_code error;
    // An error opening or advancing the listing ends the loop with the entries gathered so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const std::string name = it->path().filename().string();
        if (endsWith(name, kDumpExtension)) {
            std::error_code timeError;
            const fs::file_time_type written = it->last_write_time(timeError);
            // A dump whose write time cannot be read is neither sent nor pruned on this pass.
            if (!timeError) dumps.push_back({it->path(), written});
        } else if (endsWith(name, std::string(kDumpExtension) + kObjectNameSuffix)) {
            nameFiles.push_back(it->path());
        }
    }

    // Newest first; equal times by name, so the order never depends on the
    // order the folder lists its entries in.
    std::sort(dumps.begin(), dumps.end(), [](const Entry &a, const Entry &b) {
        return a.written != b.written ? a.written > b.written : a.file > b.file;
    });
    QueueScan scan;
    const fs::file_time_type oldest = now - kMaxPendingAge;
    for (const Entry &entry : dumps) {
        if (entry.written < oldest) {
            scan.expired.emplace_back(entry.file, Expiry::TooOld);
        } else if (scan.pending.size() >= kMaxPendingDumps) {
            scan.expired.emplace_back(entry.file, Expiry::BeyondNewest);
        } else {
            scan.pending.push_back(entry.file);
        }
    }
    // Reversed so that uploads go oldest first.
    std::reverse(scan.pending.begin(), scan.pending.end());
    // Expired dumps are reported even when their deletion failed.
    for (const auto &expired : scan.expired) removeDump(expired.first);

    for (const fs::path &nameFile : nameFiles) {
        fs::path dump = nameFile;
        dump.replace_extension();
        std::error_code existsError;
        // The name file goes only when the dump is known to be absent; an error checking keeps it.
        if (!fs::exists(dump, existsError) && !existsError) fs::remove(nameFile, existsError);
    }
    return scan;
}

bool uploadDump(const fs::path &dump, const std::string &objectName, const DumpUploader &upload,
                const LineSink &report) {
    report("uploading crash dump " + dump.string() + " as " + objectName);
    const bool stored = upload(dump, objectName);
    // A stored dump that cannot be deleted still counts as stored, and stays in the folder for the
    // next pass.
    if (stored && !removeDump(dump)) report("crash dump " + dump.string() + " was stored but could not be deleted");
    report(stored ? kUploadedLine : kUploadFailedLine);
    return stored;
}

QueueOutcome uploadPendingDumps(const fs::path &folder, const std::string &crashFolder, fs::file_time_type now,
                                const DumpUploader &upload, const LineSink &report) {
    const QueueScan scan = scanPendingDumps(folder, now);
    QueueOutcome outcome;
    outcome.expired = scan.expired.size();
    for (const auto &expired : scan.expired) {
        report("crash dump " + expired.first.string() + " left the queue unsent (" + describe(expired.second) + ")");
    }
    // Pruning has already happened; without an uploader every remaining dump counts as kept.
    if (!upload) {
        outcome.kept = scan.pending.size();
        if (outcome.kept > 0) {
            report(std::string(kUploadsOffLine) + "; " + std::to_string(outcome.kept) +
                   " pending dump(s) stay in " + folder.string());
        }
        return outcome;
    }
    for (const fs::path &dump : scan.pending) {
        // A failed upload only raises kept; the loop goes on with the next dump.
        if (uploadDump(dump, objectNameOf(dump, crashFolder), upload, report)) {
            ++outcome.uploaded;
        } else {
            ++outcome.kept;
        }
    }
    return outcome;
}

}  // namespace numbra::crash
