// numbra-crash-upload [--log LOG_FILE] DUMP_FILE CRASH_FOLDER USER_ID
// numbra-crash-upload [--log LOG_FILE] --pending DUMP_FOLDER CRASH_FOLDER
//
// The first form is started by the host's crash handler right after a
// minidump was written: it uploads DUMP_FILE as CRASH_FOLDER + USER_ID +
// ".dmp", or, with an empty USER_ID, as CRASH_FOLDER + the dump's file name.
// The second form is started by the host at start-up: it prunes the queue of
// pending dumps in DUMP_FOLDER and uploads the rest, oldest first, under the
// names recorded beside them. Either way a dump is deleted only once the store
// has confirmed it. Each outcome line goes to standard error and, with --log,
// is appended to LOG_FILE.
//
// The endpoint, bucket and keys come from the environment the host hands
// over (NUMBRA_OSS_ENDPOINT, NUMBRA_OSS_BUCKET, NUMBRA_OSS_KEY_ID,
// NUMBRA_OSS_KEY_SECRET). With no endpoint or no key nothing is sent and one
// line says so. Signed URLs are printed with their signature redacted.
//
// Exits 0 when every dump was stored (or none was pending), 1 when an upload
// failed, 2 on a wrong command line, 3 when no endpoint or key is configured.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "crash/pendingdumps.h"
#include "oss/ossupload.h"

namespace {

namespace fs = std::filesystem;

enum ExitCode { kStored = 0, kFailed = 1, kUsage = 2, kNotConfigured = 3 };

std::string environment(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

void writeAll(int fd, const std::string &text) {
    const char *data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= static_cast<size_t>(written);
    }
}

// The host's log and standard error. The host may have ended (and whoever
// read its output gone) long before an upload finishes, so a closed standard
// error must not end this program.
class Report {
public:
    explicit Report(std::string logFile) : m_logFile(std::move(logFile)) {}

    void operator()(const std::string &line) const {
        const std::string text = line + "\n";
        if (!m_logFile.empty()) {
            // One append per line: lines of the host and of other helpers
            // never interleave within a line.
            const int fd = open(m_logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0) {
                writeAll(fd, text);
                close(fd);
            }
        }
        writeAll(STDERR_FILENO, text);
    }

private:
    std::string m_logFile;
};

// Keeps helpers of one dump folder from sending the same dumps at once (a
// crash shortly after a start, or two starts in a row): the later one waits.
class FolderLock {
public:
    explicit FolderLock(const fs::path &folder) : m_fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (m_fd >= 0) {
            while (flock(m_fd, LOCK_EX) < 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock() {
        if (m_fd >= 0) close(m_fd);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    int m_fd;
};

numbra::crash::DumpUploader storeUploader(const std::string &endpoint, const Report &report) {
    return [endpoint, &report](const fs::path &dump, const std::string &objectName) {
        const auto result = numbra::oss::uploadFile(
            environment("NUMBRA_OSS_KEY_ID"), environment("NUMBRA_OSS_KEY_SECRET"), endpoint,
            numbra::oss::configuredBucket(), dump.string(), objectName, false,
            [](const numbra::oss::UploadResult &uploaded) {
                std::fprintf(stderr, "push speed =  \"%s\"\nurl =  \"%s\"\n", uploaded.speedText.c_str(),
                             numbra::oss::redactSecrets(uploaded.url).c_str());
            });
        if (result.ok() && !result.checksumConfirmed) {
            report("the store's answer for " + objectName + " carried no CRC-64: the upload is not confirmed");
        }
        return result.ok() && result.checksumConfirmed;
    };
}

int uploadOne(const std::string &endpoint, const Report &report, const fs::path &dump,
              const std::string &crashFolder, const std::string &userId) {
    if (endpoint.empty()) {
        report(std::string(numbra::crash::kUploadsOffLine) + "; the dump stays in " + dump.parent_path().string());
        return kNotConfigured;
    }
    const FolderLock lock(dump.parent_path());
    const std::string objectName = numbra::crash::defaultObjectName(crashFolder, userId, dump);
    return numbra::crash::uploadDump(dump, objectName, storeUploader(endpoint, report), report) ? kStored : kFailed;
}

int uploadQueue(const std::string &endpoint, const Report &report, const fs::path &folder,
                const std::string &crashFolder) {
    const FolderLock lock(folder);
    const auto now = fs::file_time_type::clock::now();
    const numbra::crash::DumpUploader upload = endpoint.empty() ? nullptr : storeUploader(endpoint, report);
    const auto outcome = numbra::crash::uploadPendingDumps(folder, crashFolder, now, upload, report);
    if (!upload) return kNotConfigured;
    return outcome.kept == 0 ? kStored : kFailed;
}

}  // namespace

int main(int argc, char **argv) {
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string logFile;
    if (args.size() >= 2 && args[0] == "--log") {
        logFile = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    const bool pending = !args.empty() && args[0] == "--pending";
    if (args.size() != 3) {
        std::fprintf(stderr,
                     "usage: %s [--log LOG_FILE] DUMP_FILE CRASH_FOLDER USER_ID\n"
                     "       %s [--log LOG_FILE] --pending DUMP_FOLDER CRASH_FOLDER\n",
                     argv[0], argv[0]);
        return kUsage;
    }
    const Report report(logFile);
    // The host hands over the endpoint it resolved; none (or no key) means
    // uploads are off and nothing is sent.
    std::string endpoint = environment("NUMBRA_OSS_ENDPOINT");
    if (!numbra::oss::missingConfiguration(environment("NUMBRA_OSS_KEY_ID"), environment("NUMBRA_OSS_KEY_SECRET"),
                                           endpoint, numbra::oss::configuredBucket())
             .empty()) {
        endpoint.clear();
    }
    if (pending) return uploadQueue(endpoint, report, args[1], args[2]);
    return uploadOne(endpoint, report, args[0], args[1], args[2]);
}
