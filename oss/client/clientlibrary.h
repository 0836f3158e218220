#pragma once

namespace numbra::oss::client {

/// Starts the client library: reads "OSS_SDK_LOG_LEVEL" into the client log and
/// initialises libcurl globally. Calls are counted: only the first of several
/// outstanding calls does the work.
void InitClientLibrary();

/// Stops the client library when the last outstanding InitClientLibrary call is
/// matched: cleans libcurl's global state up and turns the log off. Does nothing
/// while the library is stopped.
void ShutdownClientLibrary();

/// True between the first InitClientLibrary and the matching last ShutdownClientLibrary.
bool IsClientLibraryStarted();

}  // namespace numbra::oss::client
