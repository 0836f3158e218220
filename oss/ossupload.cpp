#include "oss/ossupload.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "oss/client/clientlibrary.h"
#include "oss/client/ossclient.h"
#include "oss/client/redact.h"

namespace numbra::oss {

#ifndef NUMBRA_DEFAULT_OSS_ENDPOINT
#define NUMBRA_DEFAULT_OSS_ENDPOINT ""
#endif
#ifndef NUMBRA_DEFAULT_OSS_BUCKET
#define NUMBRA_DEFAULT_OSS_BUCKET ""
#endif

const char kDefaultEndpoint[] = NUMBRA_DEFAULT_OSS_ENDPOINT;
const char kDefaultBucket[] = NUMBRA_DEFAULT_OSS_BUCKET;

namespace {

std::string environmentOr(const char *name, const char *fallback) {
    const char *value = std::getenv(name);
    return value && *value ? std::string(value) : std::string(fallback);
}

long long nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Keeps the client library started for one upload. The library counts its
// starts, so overlapping uploads on other threads keep it alive until the
// last of them ends.
class LibraryUse {
public:
    LibraryUse() { client::InitClientLibrary(); }
    ~LibraryUse() { client::ShutdownClientLibrary(); }
    LibraryUse(const LibraryUse &) = delete;
    LibraryUse &operator=(const LibraryUse &) = delete;
};

}  // namespace

long long configuredDeadlineMs() {
    const char *value = std::getenv("NUMBRA_OSS_DEADLINE_MS");
    if (value && *value) {
        char *end = nullptr;
        const long long parsed = std::strtoll(value, &end, 10);
        if (end && *end == '\0' && parsed > 0) return parsed;
    }
    return kDefaultDeadlineMs;
}

std::string missingConfiguration(const std::string &keyId, const std::string &keySecret,
                                 const std::string &endpoint, const std::string &bucket) {
    if (endpoint.empty()) return "no object-store endpoint is configured (NUMBRA_OSS_ENDPOINT)";
    if (bucket.empty()) return "no object-store bucket is configured (NUMBRA_OSS_BUCKET)";
    if (keyId.empty() || keySecret.empty())
        return "no object-store key is configured (NUMBRA_OSS_KEY_ID and NUMBRA_OSS_KEY_SECRET, or setOssKey)";
    return {};
}

std::string configuredEndpoint() { return environmentOr("NUMBRA_OSS_ENDPOINT", kDefaultEndpoint); }
std::string configuredBucket() { return environmentOr("NUMBRA_OSS_BUCKET", kDefaultBucket); }

namespace {

// The value with two decimals as the GUI toolkit's number formatting writes it
// (QString::number(value, 'f', 2)): an exact half is rounded up, where to_chars
// rounds it to even (90.625 gives 90.63, not 90.62). At two decimals the only
// exact halves are odd multiples of 1/8. to_chars ignores the process locale,
// which the toolkit sets from the user's settings (a decimal comma would break
// the report).
std::string fixedTwoDecimals(double value) {
    const double eighths = value * 8;
    if (value >= 0 && eighths == std::floor(eighths) && std::fmod(eighths, 2.0) == 1.0) {
        const unsigned long long cents = (static_cast<unsigned long long>(eighths) * 25 + 1) / 2;
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%02llu", cents % 100);
        return std::to_string(cents / 100) + fraction;
    }
    char number[64];
    auto end = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, 2);
    return std::string(number, end.ptr);
}

}  // namespace

std::string redactSecrets(const std::string &text) { return client::RedactSecrets(text); }

std::string speedText(double sizeBytes, double elapsedMs) {
    const double speed = sizeBytes / 1024.0 / (std::max(elapsedMs, 1.0) / 1000.0);
    return fixedTwoDecimals(speed) + "kB/s";
}

UploadResult uploadFile(const std::string &keyId, const std::string &keySecret, const std::string &endpoint,
                        const std::string &bucket, const std::string &filePath, const std::string &key,
                        bool isSave, const std::function<void(const UploadResult &)> &onUploaded) {
    UploadResult result;
    const std::string missing = missingConfiguration(keyId, keySecret, endpoint, bucket);
    if (!missing.empty()) {
        // Refused before the client exists: no request, no name look-up.
        std::printf("PutObject fail,code:%s,message:%s,requestId:\n", kNotConfiguredCode, missing.c_str());
        std::fflush(stdout);
        result.result = Result::failure(kUploadNotConfigured, missing);
        result.errorCode = kNotConfiguredCode;
        return result;
    }
    const long long start = nowMs();
    LibraryUse library;
    {
        client::ClientOptions options;
        options.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(configuredDeadlineMs());
        client::OssClient client(endpoint, keyId, keySecret, options);
        // A file that cannot be opened leaves the stream failed; the request's
        // validation refuses it before anything is sent.
        auto content = std::make_shared<std::fstream>(filePath, std::ios::in | std::ios::binary);
        // Some systems open a folder as if it were a file; its "length" would then be
        // sent as Content-Length with nothing behind it. Treat it as unopenable.
        std::error_code folderError;
        if (std::filesystem::is_directory(filePath, folderError)) content->setstate(std::ios::failbit);
        const auto outcome = client.PutObject(client::PutObjectRequest(bucket, key, content));
        if (!outcome.IsSuccess()) {
            const auto &error = outcome.Error();
            std::printf("PutObject fail,code:%s,message:%s,requestId:%s\n", error.Code().c_str(),
                        error.Message().c_str(), error.RequestId().c_str());
            std::fflush(stdout);
            result.result = Result::failure(kUploadFailed, error.Message());
            result.errorCode = error.Code();
            result.requestId = error.RequestId();
            return result;
        }
        result.result = Result::success();
        result.checksumConfirmed = outcome.Result().Headers().count("x-oss-hash-crc64ecma") > 0;
        if (!isSave) {
            std::error_code error;
            const auto size = std::filesystem::file_size(filePath, error);
            result.speedText = speedText(error ? 0.0 : static_cast<double>(size), static_cast<double>(nowMs() - start));
        }
        const auto url = client.MakeSignedUrl(bucket, key);
        if (url.IsSuccess()) result.url = url.Result();
        if (onUploaded) onUploaded(result);
    }  // the client and its connections go before the library stops
    return result;
}

}  // namespace numbra::oss
