#pragma once
#include "oss/client/clienterror.h"

namespace numbra::oss::client {

/// Decides whether a failed attempt is repeated and how long to wait first.
class RetryStrategy {
public:
    virtual ~RetryStrategy() = default;
    /// True when the request should be attempted again after `attempts` retries so far.
    virtual bool ShouldRetry(const ClientError &error, long attempts) const = 0;
    /// Milliseconds to wait before the next attempt after `attempts` retries so far.
    virtual long DelayMs(const ClientError &error, long attempts) const = 0;
};

}  // namespace numbra::oss::client
