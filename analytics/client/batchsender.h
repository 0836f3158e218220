#pragma once
// Encodes and posts one batch of records to the collector.
#include <string>
#include <utility>
#include <vector>

namespace numbra::analytics::client {

/// Posts batches to one collector URL, used exactly as configured.
class BatchSender {
public:
    /// A sender for the complete collector URL.
    explicit BatchSender(std::string server_url) : server_url_(std::move(server_url)) {}

    /// Encodes the JSON array text and POSTs it with the given extra headers
    /// within 3 seconds. True only when the collector answers status 200;
    /// otherwise "Analytics SDK send failed: " and the answer (or libcurl's
    /// error text) go to standard error.
    bool Send(const std::string &json_array_text,
              const std::vector<std::pair<std::string, std::string>> &headers) const;

    /// The collector URL.
    const std::string &server_url() const { return server_url_; }

private:
    std::string server_url_;
};

}  // namespace numbra::analytics::client
