#include "oss/client/clientlibrary.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "oss/client/clientlog.h"
#include "oss/client/utils.h"

namespace numbra::oss::client {

namespace {

// Uploads may start and stop the library from several threads (user action, network
// probe, crash handler); a use count keeps libcurl's global state alive while any of
// them is still in flight.
std::mutex g_libraryMutex;
int g_users = 0;

void ConfigureLogFromEnvironment() {
    ClientLog::Reset();
    const char *value = std::getenv("OSS_SDK_LOG_LEVEL");
    if (!value) return;
    const std::string name = ToLower(Trim(value));
    for (int level = 0; level <= static_cast<int>(LogLevel::All); ++level) {
        if (name == ClientLog::LevelName(static_cast<LogLevel>(level))) {
            ClientLog::Set(static_cast<LogLevel>(level), ClientLog::StandardErrorSink);
            return;
        }
    }
}

}  // namespace

void InitClientLibrary() {
    std::lock_guard<std::mutex> lock(g_libraryMutex);
    if (g_users++ > 0) return;
    ConfigureLogFromEnvironment();
    curl_global_init(CURL_GLOBAL_ALL);
}

void ShutdownClientLibrary() {
    std::lock_guard<std::mutex> lock(g_libraryMutex);
    if (g_users == 0) return;
    if (--g_users > 0) return;
    curl_global_cleanup();
    ClientLog::Reset();
}

bool IsClientLibraryStarted() {
    std::lock_guard<std::mutex> lock(g_libraryMutex);
    return g_users > 0;
}

}  // namespace numbra::oss::client
