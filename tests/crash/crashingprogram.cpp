// Test program: crashing_program DUMP_FOLDER LOG_FILE [USER_ID]
// Sets the crash handler up as the host does (log file, dump folder, upload
// keys from NUMBRA_OSS_KEY_ID and NUMBRA_OSS_KEY_SECRET, crash folder,
// optional user id) and dereferences a null pointer. Prints "crashing" just
// before the fault.
#include <QCoreApplication>
#include <cstdio>

#include "crash/breakpadhandler.h"

namespace {

// Read through a volatile so the compiler cannot see that it is null.
int *volatile nullTarget = nullptr;

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DUMP_FOLDER LOG_FILE [USER_ID]\n", argv[0]);
        return 2;
    }
    numbra::crash::BreakpadHandler *handler = numbra::crash::BreakpadHandler::instance();
    handler->setLogFile(QString::fromLocal8Bit(argv[2]));
    handler->setDumpPath(QString::fromLocal8Bit(argv[1]));
    handler->setUploadKeys(QString::fromLocal8Bit(qgetenv("NUMBRA_OSS_KEY_ID")),
                           QString::fromLocal8Bit(qgetenv("NUMBRA_OSS_KEY_SECRET")));
    handler->setCrashFolder(false);
    if (argc > 3) handler->setUserId(QString::fromLocal8Bit(argv[3]));
    std::printf("crashing\n");
    std::fflush(stdout);
    *nullTarget = 42;
    std::fprintf(stderr, "the null dereference did not crash\n");
    return 3;
}
