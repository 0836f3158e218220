#include "oss/client/curlhandlepool.h"

#include <curl/curl.h>

#include <algorithm>

namespace numbra::oss::client {

CurlHandlePool::CurlHandlePool(unsigned maxHandles, long requestTimeoutMs, long connectTimeoutMs)
    : maxHandles_(maxHandles), requestTimeoutMs_(requestTimeoutMs), connectTimeoutMs_(connectTimeoutMs) {}

CurlHandlePool::~CurlHandlePool() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopped_ = true;
    available_.notify_all();
    available_.wait(lock, [this] { return idle_.size() >= created_ && waiting_ == 0; });
    for (void *handle : idle_) curl_easy_cleanup(handle);
    idle_.clear();
}

void *CurlHandlePool::Acquire() {
    bool mustGrow;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mustGrow = idle_.empty() && !stopped_;
    }
    if (mustGrow) Grow();

    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    // With no handle at all, none can ever be returned: give up instead of waiting for ever.
    available_.wait(lock, [this] { return !idle_.empty() || stopped_ || created_ == 0; });
    --waiting_;
    if (stopped_ || idle_.empty()) {
        available_.notify_all();  // the destructor may be waiting for the waiters to leave
        return nullptr;
    }
    void *handle = idle_.back();
    idle_.pop_back();
    return handle;
}

void CurlHandlePool::Release(void *handle, bool failed) {
    if (!handle) return;
    curl_easy_reset(handle);
    if (failed) {
        // A failed transfer may leave its connection in a doubtful state: start afresh.
        if (CURL *fresh = curl_easy_init()) {
            curl_easy_cleanup(handle);
            handle = fresh;
        }
    }
    SetDefaultOptions(handle);
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(handle);
    if (stopped_) {
        available_.notify_all();
    } else {
        available_.notify_one();
    }
}

void CurlHandlePool::Grow() {
    std::lock_guard<std::mutex> growth(growthMutex_);
    unsigned created;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        created = created_;
    }
    if (created >= maxHandles_) return;
    const unsigned count = std::min(maxHandles_ - created, 2 * std::max(created, 1u));
    for (unsigned i = 0; i < count; ++i) {
        CURL *handle = curl_easy_init();
        if (!handle) break;
        SetDefaultOptions(handle);
        std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(handle);
        ++created_;
        available_.notify_one();
    }
    // Wake waiters that must learn that no handle could be made at all.
    std::lock_guard<std::mutex> lock(mutex_);
    if (created_ == 0) available_.notify_all();
}

void CurlHandlePool::SetDefaultOptions(void *handle) const {
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 0L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs_);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Whole seconds; a time-out below one second still gets a check (0 would turn it off).
    const long lowSpeedTime = requestTimeoutMs_ > 0 ? std::max(1L, requestTimeoutMs_ / 1000) : 0L;
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, lowSpeedTime);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
}

unsigned CurlHandlePool::Created() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return created_;
}

size_t CurlHandlePool::Idle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return idle_.size();
}

size_t CurlHandlePool::Waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
}

}  // namespace numbra::oss::client
