#pragma once
// Replacing the front end while the host runs.
#include <QString>
#include <functional>

class QObject;
class QQmlApplicationEngine;

namespace numbra::host::reload {

/// Swaps "ui.rcc" and loads the main QML file again into the same engine.
void restart(QQmlApplicationEngine *engine);

/// Ends the event loop; a new copy of the host starts once this one has
/// released its single-instance segment (see startAfterShutdownIfRequested).
void restart2();

/// The name of the file whose appearance asks a debug host to reload.
inline constexpr char kReloadRequestFile[] = "reload.request";

/// Live reload for front-end development (debug hosts only; the caller
/// decides): watches folder for a file named kReloadRequestFile. Each time
/// one appears it is removed and onRequest runs on the main thread. A request
/// left over from an earlier run is removed without a reload. The watch lives
/// as long as owner.
void watchReloadRequests(const QString &folder, QObject *owner, std::function<void()> onRequest);

/// Called at the very end of shutdown: starts the new copy that restart2 asked for.
void startAfterShutdownIfRequested();

}  // namespace numbra::host::reload
