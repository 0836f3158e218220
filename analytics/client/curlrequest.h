#pragma once
// One POST over a libcurl easy handle.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/curlholder.h"

namespace numbra::analytics::client {

/// The user agent of every request the analytics client makes.
extern const char kUserAgent[];

/// How much of an answer with a non-2xx status is kept (64 KiB); the rest of
/// it is read and dropped.
inline constexpr size_t kMaxErrorBodySize = 64 * 1024;

/// The outcome of one request.
struct PostResponse {
    /// The HTTP status, or -1 when the transfer itself failed.
    long status = -1;
    /// The response body, or libcurl's error text when the transfer failed.
    std::string body;
    /// The response headers (a repeated name keeps the last value; a line
    /// without a colon, such as the status line, is stored with "present").
    std::map<std::string, std::string> headers;
};

/// Stores one received header line (line break included) in the response's
/// headers: name and value trimmed, or the whole line with "present" when it
/// has no colon; blank lines are skipped.
void AddHeaderLine(PostResponse &response, const std::string &line);

/// One libcurl easy handle prepared for one request; owns the handle.
/// libcurl's process-wide initialisation is the program's job, not this class's.
class CurlRequest {
public:
    /// Creates the handle; valid() tells whether libcurl gave one.
    explicit CurlRequest(std::string base_url = {});
    ~CurlRequest();
    CurlRequest(const CurlRequest &) = delete;
    CurlRequest &operator=(const CurlRequest &) = delete;

    /// True when the handle exists.
    bool valid() const { return static_cast<bool>(handle_); }

    /// Adds or replaces an extra request header (sent in name order).
    void SetHeader(const std::string &name, const std::string &value) { headers_[name] = value; }
    /// Limit for the whole transfer in seconds; 0 means none.
    void SetTimeout(long seconds) { timeout_seconds_ = seconds; }
    /// Whether redirects are followed, and how many at most (-1: no limit).
    void SetFollowRedirects(bool follow, long max_redirects = -1) {
        follow_redirects_ = follow;
        max_redirects_ = max_redirects;
    }
    /// Whether libcurl may not use signals even without a timeout.
    void SetNoSignal(bool no_signal) { no_signal_ = no_signal; }

    /// POSTs body to base URL + path and waits for the answer.
    PostResponse Post(const std::string &path, const std::string &body);

private:
    CurlHandle handle_;
    std::string base_url_;
    std::map<std::string, std::string> headers_;
    long timeout_seconds_ = 0;
    bool follow_redirects_ = false;
    long max_redirects_ = -1;
    bool no_signal_ = false;
};

/// One complete POST on a fresh handle: an empty content_type leaves libcurl's
/// form default; headers are added as they are; no redirect is followed.
PostResponse PostForm(const std::string &url, const std::string &content_type, const std::string &body,
                      long timeout_seconds, const std::vector<std::pair<std::string, std::string>> &headers);

}  // namespace numbra::analytics::client
