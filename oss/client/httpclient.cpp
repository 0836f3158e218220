#include "oss/client/httpclient.h"

#include <chrono>

namespace numbra::oss::client {

HttpClient::HttpClient() = default;

HttpClient::~HttpClient() = default;

void HttpClient::WaitForRetry(long milliseconds) const {
    if (milliseconds <= 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(requestLock_);
    // Nothing signals the variable; the loop only absorbs spurious wake-ups.
    while (requestSignal_.wait_until(lock, deadline) != std::cv_status::timeout) {
    }
}

}  // namespace numbra::oss::client
