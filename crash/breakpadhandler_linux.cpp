// The exception handler on Linux. Breakpad calls the minidump callback inside
// the crashed thread's signal handler, where allocating, locking or talking to
// the network may hang or crash again. The callback therefore only writes its
// messages with write(2) and starts the helper program beside the executable,
// which uploads the dump from a fresh process; everything the helper needs is
// prepared before any crash.
#include <errno.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMutex>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "client/linux/handler/exception_handler.h"
#include "crash/breakpadhandler.h"
#include "crash/breakpadhandler_p.h"
#include "oss/ossupload.h"

namespace numbra::crash {
namespace {

// The longest the crashed process waits for the upload.
constexpr long kUploadBoundMs = 30000;
constexpr long kPollMs = 20;

// The helper's command line and environment. Never changed once published.
struct UploadCommand {
    std::string helper;
    std::string crashFolder;
    std::string userId;
    std::vector<std::string> environment;  // "NAME=value"
    std::vector<const char *> envp;        // into environment, null-terminated
};

std::atomic<const UploadCommand *> s_command{nullptr};
QMutex s_commandLock;
// Every command ever published stays alive: a crash on another thread may
// still be reading an older one. They change only with the keys or user id.
std::vector<std::unique_ptr<UploadCommand>> s_commands;

// ---- async-signal-safe from here on ---------------------------------------

size_t textLength(const char *text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

void writeAll(const char *text, size_t length) {
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, text, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void writeText(const char *text) { writeAll(text, textLength(text)); }

// Starts the helper for the dump; -1 when no process could be made.
pid_t startHelper(const UploadCommand &command, const char *dumpFile) {
    const char *argv[] = {command.helper.c_str(), dumpFile, command.crashFolder.c_str(), command.userId.c_str(),
                          nullptr};
    // A bare clone rather than fork(): the C library's fork runs fork handlers
    // and takes locks (the allocator's among them) that the crashed thread may
    // be holding.
    const long pid = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (pid == 0) {
        // The signal handler's mask would otherwise be inherited by the helper.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(argv[0], const_cast<char *const *>(argv), const_cast<char *const *>(command.envp.data()));
        _exit(127);
    }
    return static_cast<pid_t>(pid);
}

// Waits for the helper within the bound (killing it after that); true when it
// reported a successful upload.
bool waitForHelper(pid_t pid) {
    const timespec step{0, kPollMs * 1000 * 1000};
    int status = 0;
    for (long waited = 0;; waited += kPollMs) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended < 0 && errno != EINTR) return false;
        if (waited >= kUploadBoundMs) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        nanosleep(&step, nullptr);
    }
}

}  // namespace

struct BreakpadHandler::Private::PlatformHandler {
    explicit PlatformHandler(const std::string &folder)
        : descriptor(folder), handler(descriptor, nullptr, &PlatformHandler::onMinidump, nullptr, true, -1) {}

    // Runs in the crashed thread's signal handler.
    static bool onMinidump(const google_breakpad::MinidumpDescriptor &written, void *, bool succeeded) {
        const int savedErrno = errno;
        // The dump file is "<dump folder>/<minidump id>.dmp"; the message names
        // it without the extension.
        const char *dumpFile = written.path();
        const size_t length = textLength(dumpFile);
        writeText(succeeded ? "Succeed to write minidump" : "Failed to write minidump");
        writeText(", dump path: ");
        writeAll(dumpFile, length > 4 ? length - 4 : length);
        writeText("\n");

        const UploadCommand *command = s_command.load();
        if (succeeded && Private::live && command) {
            const pid_t helper = startHelper(*command, dumpFile);
            const bool uploaded = helper > 0 && waitForHelper(helper);
            writeText(uploaded ? "crash dump 上传成功\n" : "crash dump 上传失败\n");
        }
        errno = savedErrno;
        return succeeded;
    }

    google_breakpad::MinidumpDescriptor descriptor;
    google_breakpad::ExceptionHandler handler;
};

void BreakpadHandler::installHandler() {
    // A later folder replaces the earlier handler.
    delete d->handler;
    d->handler = new Private::PlatformHandler(d->dumpPath.toLocal8Bit().toStdString());
}

void BreakpadHandler::refreshUploadCommand() {
    auto command = std::make_unique<UploadCommand>();
    const QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    command->helper = (folder + "/" + QLatin1String(kUploaderName)).toLocal8Bit().toStdString();
    command->crashFolder = m_crashFolder.toStdString();
    command->userId = m_userId.toStdString();

    command->environment = {
        "NUMBRA_OSS_ENDPOINT=" + numbra::oss::configuredEndpoint(),
        "NUMBRA_OSS_BUCKET=" + numbra::oss::configuredBucket(),
        "NUMBRA_OSS_KEY_ID=" + m_keyId.toStdString(),
        "NUMBRA_OSS_KEY_SECRET=" + m_keySecret.toStdString(),
    };
    if (const char *level = std::getenv("OSS_SDK_LOG_LEVEL")) {
        command->environment.push_back(std::string("OSS_SDK_LOG_LEVEL=") + level);
    }
    for (const std::string &entry : command->environment) command->envp.push_back(entry.c_str());
    command->envp.push_back(nullptr);

    QMutexLocker lock(&s_commandLock);
    s_command.store(command.get());
    s_commands.push_back(std::move(command));
}

}  // namespace numbra::crash
