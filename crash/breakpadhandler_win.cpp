// The exception handler on Windows. Breakpad writes the minidump from its own
// handler thread while the crashed thread waits. The crashed process does not
// wait for the network: the callback records the dump's object name beside it
// and leaves the dump queued; the next start uploads the queue in the
// background, in process.
#include <QDebug>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "client/windows/handler/exception_handler.h"
#include "crash/breakpadhandler.h"
#include "crash/breakpadhandler_p.h"
#include "crash/pendingdumps.h"
#include "oss/ossupload.h"

namespace numbra::crash {

struct BreakpadHandler::Private::PlatformHandler {
    explicit PlatformHandler(const std::wstring &folder)
        : handler(folder, nullptr, &PlatformHandler::onMinidump, nullptr,
                  google_breakpad::ExceptionHandler::HANDLER_ALL, MiniDumpNormal,
                  static_cast<const wchar_t *>(nullptr), nullptr) {}

    static bool onMinidump(const wchar_t *dumpPath, const wchar_t *minidumpId, void *, EXCEPTION_POINTERS *,
                           MDRawAssertionInfo *, bool succeeded) {
        const QString folder = QString::fromWCharArray(dumpPath);
        const QString id = QString::fromWCharArray(minidumpId);
        const QString path = folder + "/" + id;
        qDebug("%s, dump path: %s\n", succeeded ? "Succeed to write minidump" : "Failed to write minidump",
               path.toLocal8Bit().constData());
        BreakpadHandler *live = Private::live;
        if (succeeded && live) {
            const std::filesystem::path dump = (path + ".dmp").toStdWString();
            numbra::crash::writeObjectName(
                dump, numbra::crash::defaultObjectName(live->crashFolder().toStdString(),
                                                       live->userId().toStdString(), dump));
            qDebug("crash dump queued for upload at the next start");
        }
        return succeeded;
    }

    google_breakpad::ExceptionHandler handler;
};

void BreakpadHandler::installHandler() {
    delete d->handler;
    d->handler = new Private::PlatformHandler(d->dumpPath.toStdWString());
}

// The queue pass reads the keys and names when it starts.
void BreakpadHandler::refreshUploadCommand() {}

namespace {

// What one background pass over the queue needs, copied at its start.
struct QueuePass {
    std::string keyId;
    std::string keySecret;
    std::string endpoint;
    std::string bucket;
    std::filesystem::path folder;
    std::filesystem::path logFile;
    std::string crashFolder;

    void run() const {
        const numbra::crash::LineSink report = [this](const std::string &line) {
            if (!logFile.empty()) {
                std::ofstream log(logFile, std::ios::app);
                log << line << '\n';
            }
            std::fprintf(stderr, "%s\n", line.c_str());
        };
        numbra::crash::DumpUploader upload;
        if (!endpoint.empty()) {
            upload = [this](const std::filesystem::path &dump, const std::string &objectName) {
                const auto result = numbra::oss::uploadFile(keyId, keySecret, endpoint, bucket, dump.string(),
                                                                objectName, false);
                return result.ok() && result.checksumConfirmed;
            };
        }
        numbra::crash::uploadPendingDumps(folder, crashFolder, std::filesystem::file_time_type::clock::now(), upload,
                                          report);
    }

    static DWORD WINAPI threadMain(LPVOID parameter) {
        std::unique_ptr<QueuePass> pass(static_cast<QueuePass *>(parameter));
        pass->run();
        return 0;
    }
};

}  // namespace

void BreakpadHandler::startPendingUpload() {
    const QPair<QString, QString> keys = uploadKeys();
    auto pass = std::make_unique<QueuePass>();
    pass->keyId = keys.first.toStdString();
    pass->keySecret = keys.second.toStdString();
    pass->endpoint = numbra::oss::configuredEndpoint();
    pass->bucket = numbra::oss::configuredBucket();
    pass->folder = d->dumpPath.toStdWString();
    pass->logFile = d->logFile.toStdWString();
    pass->crashFolder = m_crashFolder.toStdString();
    // The pass uses no toolkit object, so it may outlive the application
    // object; a dump is deleted only once stored, so a process that ends in
    // the middle of the pass loses nothing.
    const HANDLE thread = CreateThread(nullptr, 0, &QueuePass::threadMain, pass.get(), 0, nullptr);
    if (!thread) {
        qDebug("Failed to start the upload of the pending crash dumps");
        return;
    }
    pass.release();
    CloseHandle(thread);
}

}  // namespace numbra::crash
