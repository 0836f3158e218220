#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "oss/client/executor.h"
#include "oss/client/httptypes.h"
#include "oss/client/ratelimiter.h"
#include "oss/client/retrystrategy.h"

namespace numbra::oss::client {

class HttpClient;

/// Client configuration; copied into every client when it is built.
struct ClientOptions {
    /// All fields at their defaults (see each field).
    ClientOptions();

    /// User-Agent header and transport user agent: "numbra-oss-cpp/1.9.0 (<platform>)".
    std::string userAgent;
    /// Not consulted by the operations; an endpoint without a scheme is always "http".
    Scheme scheme = Scheme::Http;
    /// Upper bound of the transport's handle pool.
    unsigned maxConnections = 16;
    /// The transfer fails when below 1 byte per second for this long (whole seconds, at least 1).
    long requestTimeoutMs = 10000;
    /// Connection time-out.
    long connectTimeoutMs = 5000;
    /// Overall limit of one operation, retries and their pauses included: no
    /// attempt runs or starts past it. The default (the clock's epoch) sets none.
    std::chrono::steady_clock::time_point deadline{};
    /// Retry policy; null means no retries. Default: DefaultRetryStrategy(3, 300).
    std::shared_ptr<RetryStrategy> retryStrategy;
    /// Scheme of the proxy (used only with a proxy host).
    Scheme proxyScheme = Scheme::Http;
    /// Proxy host; no proxy when empty.
    std::string proxyHost;
    /// Proxy port.
    unsigned proxyPort = 0;
    /// Proxy user name.
    std::string proxyUserName;
    /// Proxy password.
    std::string proxyPassword;
    /// Verify TLS peers and host names.
    bool verifySSL = true;
    /// Certificate folder for the transport, when set.
    std::string caPath;
    /// Certificate bundle for the transport, when set.
    std::string caFile;
    /// The endpoint is a custom domain bound to one bucket: the bucket is not put in front of the host.
    bool isCname = false;
    /// Verify requests that ask for it with CRC-64.
    bool enableCrc64 = true;
    /// Learn the clock offset from "RequestTimeTooSkewed" answers.
    bool enableDateSkewAdjustment = true;
    /// Upload speed cap, may be null.
    std::shared_ptr<RateLimiter> sendRateLimiter;
    /// Download speed cap, may be null.
    std::shared_ptr<RateLimiter> recvRateLimiter;
    /// Outgoing network interface, when set.
    std::string networkInterface;
    /// Executor of asynchronous operations; a ThreadExecutor when null.
    std::shared_ptr<Executor> executor;
    /// Transport; a CurlHttpClient built from these options when null.
    std::shared_ptr<HttpClient> httpClient;
};

/// The default user agent of this build.
std::string DefaultUserAgent();

}  // namespace numbra::oss::client
