#pragma once
// The local collector (tests/servers/collector.py) and its control endpoints.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testserver.h"

namespace numbra::test {

class Collector {
public:
    /// Starts the collector; extra arguments go to collector.py.
    bool start(const std::vector<std::string> &args = {});
    /// The batch URL (any path outside /_control is a batch endpoint).
    std::string url(const std::string &path = "/sa") const { return server_.baseUrl() + path; }
    const std::string &error() const { return server_.error(); }

    /// Appends answers ("200", "500", "close", "delay:4", "hold:500", ...) to the script.
    void script(const std::vector<std::string> &answers);
    /// The answer used when the script is empty.
    void setDefault(const std::string &answer);
    /// Forgets batches and script; the default becomes "200".
    void reset();
    /// Blocks until a batch is held by a "hold:" answer; false on time-out.
    bool waitHeld(int timeoutSeconds = 20);
    /// Lets held batches answer.
    void release();
    /// Blocks until at least count batches arrived; false on time-out.
    bool waitBatches(size_t count, int timeoutSeconds = 60);
    /// Every batch received so far.
    nlohmann::json batches();
    /// The records of accepted batches, in arrival order.
    nlohmann::json records();

private:
    std::string call(const std::string &method, const std::string &path, const std::string &body = {},
                     long *status = nullptr);
    TestServer server_;
};

/// The JSON texts of records as one array, as a batch carries them.
std::string jsonArray(const std::vector<std::string> &records);

}  // namespace numbra::test
