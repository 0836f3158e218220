#pragma once
// The one upload routine behind the bridge's pushToOSS and the crash-dump
// helper program: a local file becomes one object of the configured bucket.
// Qt-free, so that the helper can run it in a fresh process after a crash.
#include <functional>
#include <string>

namespace numbra::storage {

/// Where uploads go when nothing else is configured.
extern const char kDefaultEndpoint[];
extern const char kDefaultBucket[];

/// The endpoint: $NUMBRA_OSS_ENDPOINT when set and not empty, else kDefaultEndpoint.
std::string configuredEndpoint();
/// The bucket: $NUMBRA_OSS_BUCKET when set and not empty, else kDefaultBucket.
std::string configuredBucket();

struct UploadResult {
    bool ok = false;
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
/// on any number of threads. On failure writes
/// "PutObject fail,code:<c>,message:<m>,requestId:<r>" to standard output.
/// onUploaded runs after a successful upload, before the client is released
/// and the library stopped.
UploadResult uploadFile(const std::string &keyId, const std::string &keySecret, const std::string &endpoint,
                        const std::string &bucket, const std::string &filePath, const std::string &key,
                        bool isSave, const std::function<void(const UploadResult &)> &onUploaded = {});

/// The speed text for size bytes sent in elapsedMs milliseconds (at least 1 ms
/// is assumed, so a transfer faster than the clock's resolution stays finite).
std::string speedText(double sizeBytes, double elapsedMs);

}  // namespace numbra::storage
