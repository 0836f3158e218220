#pragma once
#include <memory>
#include <string>

#include "oss/client/clientoptions.h"
#include "oss/client/curlhandlepool.h"
#include "oss/client/httpclient.h"

namespace numbra::oss::client {

/// How much of an error document (an answer with a non-2xx status) is kept;
/// the rest is read and dropped.
inline constexpr size_t kMaxErrorBodySize = 64 * 1024;

class HttpResponse;

/// Adds a received header line ("Name: value", line break included) to the
/// response, the value trimmed of white space; false when the line has no ':'
/// (the status line, the empty line ending the headers).
bool AddResponseHeaderLine(HttpResponse &response, const std::string &line);

/// The libcurl transport: a handle pool, streamed request and response bodies,
/// running CRC-64 sums, progress reports and speed caps. libcurl failures are
/// kept as the response's transport error. One instance may serve several threads.
class CurlHttpClient : public HttpClient {
public:
    /// A transport configured from the options (pool size, time-outs, proxy, TLS, caps).
    explicit CurlHttpClient(const ClientOptions &options);
    ~CurlHttpClient() override;

    /// See HttpClient::MakeRequest. After any outcome the request body is back at its
    /// starting position; after a failure a partly written response body is rewound.
    std::shared_ptr<HttpResponse> MakeRequest(const std::shared_ptr<HttpRequest> &request) override;

    /// The handle pool (for diagnostics and tests).
    const CurlHandlePool &HandlePool() const { return *pool_; }

private:
    std::unique_ptr<CurlHandlePool> pool_;
    std::string userAgent_;
    Scheme proxyScheme_;
    std::string proxyHost_;
    unsigned proxyPort_;
    std::string proxyUserName_;
    std::string proxyPassword_;
    std::chrono::steady_clock::time_point deadline_;
    bool verifySSL_;
    std::string caPath_;
    std::string caFile_;
    std::string networkInterface_;
    std::shared_ptr<RateLimiter> sendRateLimiter_;
    std::shared_ptr<RateLimiter> recvRateLimiter_;
};

}  // namespace numbra::oss::client
