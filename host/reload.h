#pragma once
// Replacing the front end while the host runs.
class QQmlApplicationEngine;

namespace numbra::host::reload {

/// Swaps "ui.rcc" and loads the main QML file again into the same engine.
void restart(QQmlApplicationEngine *engine);

/// Ends the event loop; a new copy of the host starts once this one has
/// released its single-instance segment (see startAfterShutdownIfRequested).
void restart2();

/// Called at the very end of shutdown: starts the new copy that restart2 asked for.
void startAfterShutdownIfRequested();

}  // namespace numbra::host::reload
