#pragma once
// Test doubles and oracles shared by the client's tests.
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "oss/client/httpclient.h"
#include "oss/client/retrystrategy.h"
#include "tempdir.h"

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

/// Standard output of a shell command.
inline std::string RunCommand(const std::string &command) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

/// Base64 HMAC-SHA1 computed by the openssl command.
inline std::string OpensslHmacSha1(const std::string &text, const std::string &key) {
    numbra::test::TempDir dir;
    numbra::test::writeFile(dir.file("text"), text);
    numbra::test::writeFile(dir.file("key"), key);
    std::string out = RunCommand("openssl dgst -sha1 -hmac \"$(cat " + dir.file("key") + ")\" -binary " +
                                 dir.file("text") + " | base64");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace numbra::test
