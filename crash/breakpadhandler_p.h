#pragma once
// The private record of BreakpadHandler, shared by its portable part and the
// platform's exception-handler part.
#include <QString>

#include "crash/breakpadhandler.h"

namespace numbra::crash {

struct BreakpadHandler::Private {
    /// The platform's exception handler; installed for the rest of the process.
    struct PlatformHandler;
    PlatformHandler *handler = nullptr;
    /// The accepted dump folder (absolute), null until accepted.
    QString dumpPath;
    /// The host's log file; empty when none was given.
    QString logFile;

    /// The instance while it exists; read by the crash path.
    static BreakpadHandler *live;
};

}  // namespace numbra::crash
