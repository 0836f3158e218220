#pragma once
// The host's entry: start-up, event loop and shutdown.

namespace numbra::app {

/// Runs the host; returns the event loop's status (−1 when the main QML file
/// cannot be loaded, 0 for a second instance).
int runHost(int argc, char **argv);

}  // namespace numbra::app
