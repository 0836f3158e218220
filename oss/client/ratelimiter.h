#pragma once

namespace numbra::oss::client {

/// A transfer speed cap, asked again during the transfer so that it can change.
class RateLimiter {
public:
    virtual ~RateLimiter() = default;
    /// The allowed rate in kilobytes per second.
    virtual int Rate() const = 0;
};

}  // namespace numbra::oss::client
