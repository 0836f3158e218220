#pragma once
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace numbra::oss::client {

/// A bounded pool of libcurl easy handles (kept as void* so that callers need no
/// libcurl headers). Grows on demand by 2, then to 6, then to the maximum; hands out
/// the most recently returned handle first; drained at destruction.
class CurlHandlePool {
public:
    /// A pool of at most maxHandles handles; the timeouts go into each handle's defaults.
    CurlHandlePool(unsigned maxHandles, long requestTimeoutMs, long connectTimeoutMs);
    /// Stops the pool, waits until every handle is back and cleans them up.
    ~CurlHandlePool();
    CurlHandlePool(const CurlHandlePool &) = delete;
    CurlHandlePool &operator=(const CurlHandlePool &) = delete;

    /// A handle with the default options, waiting while all are in use. Null at once
    /// when the pool is stopped, or when no handle exists and none can be made.
    void *Acquire();
    /// Returns a handle: it is reset (replaced by a fresh one after a failed transfer,
    /// when one can be made) and given the default options again.
    void Release(void *handle, bool failed);

    /// Handles made so far.
    unsigned Created() const;
    /// Handles waiting in the pool.
    size_t Idle() const;
    /// Threads waiting in Acquire for a handle.
    size_t Waiting() const;

private:
    void Grow();
    void SetDefaultOptions(void *handle) const;

    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::mutex growthMutex_;
    std::vector<void *> idle_;
    bool stopped_ = false;
    unsigned maxHandles_;
    long requestTimeoutMs_;
    long connectTimeoutMs_;
    unsigned created_ = 0;
    size_t waiting_ = 0;
};

}  // namespace numbra::oss::client
