#pragma once
// Test doubles and oracles shared by the client's tests.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "oss/client/httpclient.h"
#include "oss/client/retrystrategy.h"

namespace numbra::test {

/// A transport that records each prepared request and answers with `answer`
/// (status 200 and no headers when unset).
class RecordingTransport : public numbra::oss::client::HttpClient {
public:
    std::shared_ptr<numbra::oss::client::HttpResponse> MakeRequest(const std::shared_ptr<numbra::oss::client::HttpRequest> &request) override {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(request);
        auto response = std::make_shared<numbra::oss::client::HttpResponse>(request);
        response->SetStatusCode(200);
        if (answer) answer(requests.size(), *response);
        return response;
    }
    std::mutex mutex;
    std::vector<std::shared_ptr<numbra::oss::client::HttpRequest>> requests;
    std::function<void(size_t attempt, numbra::oss::client::HttpResponse &response)> answer;
};

/// Wraps a strategy and records what the retry loop asked of it.
class RecordingRetryStrategy : public numbra::oss::client::RetryStrategy {
public:
    explicit RecordingRetryStrategy(std::shared_ptr<numbra::oss::client::RetryStrategy> inner) : inner_(std::move(inner)) {}
    bool ShouldRetry(const numbra::oss::client::ClientError &error, long attempts) const override {
        bool retry = inner_->ShouldRetry(error, attempts);
        asked.push_back({error.Status(), attempts, retry});
        return retry;
    }
    long DelayMs(const numbra::oss::client::ClientError &error, long attempts) const override {
        long delay = inner_->DelayMs(error, attempts);
        delays.push_back(delay);
        return delay;
    }
    struct Question {
        int status;
        long attempts;
        bool retry;
    };
    mutable std::vector<Question> asked;
    mutable std::vector<long> delays;

private:
    std::shared_ptr<numbra::oss::client::RetryStrategy> inner_;
};

}  // namespace numbra::test
