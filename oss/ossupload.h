#pragma once
// The one upload routine behind the bridge's pushToOSS and the crash-dump
// helper program: a local file becomes one object of the configured bucket.
// Qt-free, so that the helper can run it in a fresh process after a crash.
#include <functional>
#include <string>

#include "common/result.h"

namespace numbra::oss {

/// Where uploads go when nothing else is configured: the build configuration's
/// NUMBRA_OSS_ENDPOINT and NUMBRA_OSS_BUCKET, empty by default.
extern const char kDefaultEndpoint[];
extern const char kDefaultBucket[];

/// The endpoint: $NUMBRA_OSS_ENDPOINT when set and not empty, else kDefaultEndpoint.
std::string configuredEndpoint();
/// The bucket: $NUMBRA_OSS_BUCKET when set and not empty, else kDefaultBucket.
std::string configuredBucket();

/// Overall limit of one upload, retries and their pauses included, unless
/// $NUMBRA_OSS_DEADLINE_MS (milliseconds, > 0) says otherwise.
inline constexpr long long kDefaultDeadlineMs = 60000;
/// The deadline in force: $NUMBRA_OSS_DEADLINE_MS when valid, else kDefaultDeadlineMs.
long long configuredDeadlineMs();

/// The reason an upload with these settings cannot be made (the first missing
/// one of endpoint, bucket, key), empty when all are there.
std::string missingConfiguration(const std::string &keyId, const std::string &keySecret,
                                 const std::string &endpoint, const std::string &bucket);

/// Codes of a failed upload's Result.
enum UploadError {
    kUploadFailed = 1,          ///< refused by request validation, the transport or the store
    kUploadNotConfigured = 2,   ///< no endpoint, bucket or key: nothing was sent
};
/// The error code of an upload refused for missing settings.
inline constexpr char kNotConfiguredCode[] = "NotConfigured";

struct UploadResult {
    /// Success, or the failure: an UploadError code and the service's or the
    /// client library's message.
    Result result = Result::failure(kUploadFailed, "not attempted");
    /// The service's error code ("NoSuchBucket", "ClientError:200028"), empty on success.
    std::string errorCode;
    /// The request id the service gave the failed request, if any.
    std::string requestId;
    bool ok() const { return result.ok(); }
    /// The success answer carried the store's CRC-64 of the object, which
    /// matched the bytes sent (a mismatch is a failed upload). Without it the
    /// store's copy is unconfirmed.
    bool checksumConfirmed = false;
    /// "<kB per second with two decimals>kB/s" after a successful upload with
    /// isSave false; empty otherwise.
    std::string speedText;
    /// A signed GET URL of the new object (empty when it could not be made).
    std::string url;
};

/// Uploads filePath as the object `key` (taken exactly as given, its extension
/// decides the content type) with CRC-64 verification, then signs a GET URL.
/// Starts the client library for the duration of the call; calls may overlap
/// on any number of threads. Without endpoint, bucket or key it fails at once
/// (kUploadNotConfigured) and nothing is sent. The whole upload, retries
/// included, ends by configuredDeadlineMs(). On failure writes
/// "PutObject fail,code:<c>,message:<m>,requestId:<r>" to standard output and
/// returns the same facts in the result.
/// onUploaded runs after a successful upload, before the client is released
/// and the library stopped.
UploadResult uploadFile(const std::string &keyId, const std::string &keySecret, const std::string &endpoint,
                        const std::string &bucket, const std::string &filePath, const std::string &key,
                        bool isSave, const std::function<void(const UploadResult &)> &onUploaded = {});

/// text with Authorization values and the Signature, OSSAccessKeyId and
/// security-token of signed URLs replaced by "<redacted>" (for log lines; the
/// object name stays).
std::string redactSecrets(const std::string &text);

/// The speed text for size bytes sent in elapsedMs milliseconds (at least 1 ms
/// is assumed, so a transfer faster than the clock's resolution stays finite).
std::string speedText(double sizeBytes, double elapsedMs);

}  // namespace numbra::oss
