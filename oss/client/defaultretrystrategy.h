#pragma once
#include "oss/client/retrystrategy.h"

namespace numbra::oss::client {

/// Retries transient failures (5xx but 599, clock skew, some transport errors) up to
/// maxRetries times, waiting scaleFactorMs × 2^attempts between attempts.
class DefaultRetryStrategy : public RetryStrategy {
public:
    /// By default 3 retries with waits of 300, 600 and 1200 ms.
    explicit DefaultRetryStrategy(long maxRetries = 3, long scaleFactorMs = 300)
        : maxRetries_(maxRetries), scaleFactorMs_(scaleFactorMs) {}
    /// See RetryStrategy::ShouldRetry.
    bool ShouldRetry(const ClientError &error, long attempts) const override;
    /// See RetryStrategy::DelayMs.
    long DelayMs(const ClientError &error, long attempts) const override;

private:
    long maxRetries_;
    long scaleFactorMs_;
};

}  // namespace numbra::oss::client
