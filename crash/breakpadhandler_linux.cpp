// The exception handler on Linux. Breakpad calls the minidump callback inside
// the crashed thread's signal handler, where allocating, locking or talking to
// the network may hang or crash again. The callback therefore only writes
// with write(2): its message and the dump's object name beside the dump; then
// it starts the helper program beside the executable in a session of its own
// and returns at once, so the crashed process ends without waiting for the
// network. The helper uploads the dump and reports the outcome; a dump it
// could not send stays queued for the next start. Everything the helper needs
// is prepared before any crash.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMutex>
#include <QProcess>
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

// The helper's command line and environment. Never changed once published.
struct UploadCommand {
    std::string helper;
    std::string logFile;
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

void writeAll(int fd, const char *text, size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, text, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void writeText(int fd, const char *text) { writeAll(fd, text, textLength(text)); }

// One crash is handled at a time (Breakpad lets only the first crashing
// thread write a dump), so the path buffer can be static rather than on the
// small signal stack.
char s_nameFile[4096 + 16];

// Writes "<dump>.object" with the object name the helper gives the dump now,
// so that an upload at a later start uses the same name.
void recordObjectName(const UploadCommand &command, const char *dumpFile) {
    static const char kSuffix[] = ".object";
    const size_t length = textLength(dumpFile);
    if (length + sizeof kSuffix > sizeof s_nameFile) return;
    for (size_t i = 0; i < length; ++i) s_nameFile[i] = dumpFile[i];
    for (size_t i = 0; i < sizeof kSuffix; ++i) s_nameFile[length + i] = kSuffix[i];
    const int fd = open(s_nameFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    writeAll(fd, command.crashFolder.data(), command.crashFolder.size());
    if (command.userId.empty()) {
        const char *name = dumpFile;
        for (const char *p = dumpFile; *p; ++p) {
            if (*p == '/') name = p + 1;
        }
        writeText(fd, name);
    } else {
        writeAll(fd, command.userId.data(), command.userId.size());
        writeText(fd, ".dmp");
    }
    writeText(fd, "\n");
    close(fd);
}

// Reports a helper that could not be started, as the helper would report its
// failed upload.
void reportStartFailure(const UploadCommand &command) {
    static const char kLine[] = "crash dump 上传失败\n";
    if (!command.logFile.empty()) {
        const int fd = open(command.logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeAll(fd, kLine, sizeof kLine - 1);
            close(fd);
        }
    }
    writeAll(STDERR_FILENO, kLine, sizeof kLine - 1);
}

// Starts the helper for the dump as a grandchild in a session of its own, so
// that it outlives the crashed process and nothing waits for it. Waits only
// for the short-lived child in between, which leaves no zombie behind.
void startHelper(const UploadCommand &command, const char *dumpFile) {
    const char *argv[8];
    int argc = 0;
    argv[argc++] = command.helper.c_str();
    if (!command.logFile.empty()) {
        argv[argc++] = "--log";
        argv[argc++] = command.logFile.c_str();
    }
    argv[argc++] = dumpFile;
    argv[argc++] = command.crashFolder.c_str();
    argv[argc++] = command.userId.c_str();
    argv[argc] = nullptr;

    // Bare clones rather than fork(): the C library's fork runs fork handlers
    // and takes locks (the allocator's among them) that the crashed thread may
    // be holding.
    const long child = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (child < 0) {
        reportStartFailure(command);
        return;
    }
    if (child == 0) {
        const long grandchild = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
        if (grandchild == 0) {
            setsid();
            // The signal handler's mask would otherwise be inherited by the helper.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execve(argv[0], const_cast<char *const *>(argv), const_cast<char *const *>(command.envp.data()));
            reportStartFailure(command);
            _exit(127);
        }
        if (grandchild < 0) reportStartFailure(command);
        _exit(0);
    }
    int status = 0;
    while (waitpid(static_cast<pid_t>(child), &status, 0) < 0 && errno == EINTR) {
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
        writeText(STDERR_FILENO, succeeded ? "Succeed to write minidump" : "Failed to write minidump");
        writeText(STDERR_FILENO, ", dump path: ");
        writeAll(STDERR_FILENO, dumpFile, length > 4 ? length - 4 : length);
        writeText(STDERR_FILENO, "\n");

        const UploadCommand *command = s_command.load();
        if (succeeded && Private::live && command) {
            recordObjectName(*command, dumpFile);
            startHelper(*command, dumpFile);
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
    command->logFile = d->logFile.toLocal8Bit().toStdString();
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

void BreakpadHandler::startPendingUpload() {
    const UploadCommand *command = s_command.load();
    if (!command) return;
    QStringList arguments;
    if (!command->logFile.empty()) arguments << QStringLiteral("--log") << QString::fromStdString(command->logFile);
    arguments << QStringLiteral("--pending") << d->dumpPath << m_crashFolder;
    QProcessEnvironment environment;
    for (const std::string &entry : command->environment) {
        const size_t equals = entry.find('=');
        environment.insert(QString::fromStdString(entry.substr(0, equals)),
                           QString::fromStdString(entry.substr(equals + 1)));
    }
    // Detached: the helper's uploads never hold up start-up, and it carries on
    // if the host ends first.
    QProcess helper;
    helper.setProgram(QString::fromStdString(command->helper));
    helper.setArguments(arguments);
    helper.setProcessEnvironment(environment);
    if (!helper.startDetached()) {
        qDebug("Failed to start %s for the pending crash dumps", kUploaderName);
    }
}

}  // namespace numbra::crash
