// The exception handler on Windows. Breakpad writes the minidump from its own
// handler thread while the crashed thread waits, so the callback may use the
// toolkit and upload the dump in process.
#include <QDebug>
#include <QString>

#include "client/windows/handler/exception_handler.h"
#include "crash/breakpadhandler.h"
#include "crash/breakpadhandler_p.h"
#include "oss/ossupload.h"

namespace numbra::crash {
namespace {

void uploadDump(BreakpadHandler *handler, bool succeeded, const QString &dumpFolder, const QString &minidumpId) {
    if (!succeeded) return;
    const QString userId = handler->userId();
    const QString objectName = handler->crashFolder() + (userId.isEmpty() ? minidumpId : userId) + ".dmp";
    const QString localFile = dumpFolder + "/" + minidumpId + ".dmp";
    const auto keys = handler->uploadKeys();
    const bool uploaded = oss::uploadFile(keys.first.toStdString(), keys.second.toStdString(),
                                          oss::configuredEndpoint(), oss::configuredBucket(),
                                          localFile.toStdString(), objectName.toStdString(), false)
                              .ok();
    qDebug() << (uploaded ? "crash dump 上传成功" : "crash dump 上传失败");
}

}  // namespace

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
        if (BreakpadHandler *live = Private::live) uploadDump(live, succeeded, folder, id);
        return succeeded;
    }

    google_breakpad::ExceptionHandler handler;
};

void BreakpadHandler::installHandler() {
    delete d->handler;
    d->handler = new Private::PlatformHandler(d->dumpPath.toStdWString());
}

// The upload reads the current user id and keys at crash time.
void BreakpadHandler::refreshUploadCommand() {}

}  // namespace numbra::crash
