#pragma once
#include <memory>
#include <string>

#include "oss/client/clientoptions.h"
#include "oss/client/credentials.h"
#include "oss/client/ossclientimpl.h"
#include "oss/client/putobjectrequest.h"

namespace numbra::oss::client {

/// The object-storage client. Synchronous: every operation runs on the calling thread
/// and returns an Outcome; nothing is thrown.
///
///     client::InitClientLibrary();
///     {
///         client::ClientOptions options;
///         client::OssClient client("https://storage.example", keyId, keySecret, options);
///         auto file = std::make_shared<std::fstream>(path, std::ios::in | std::ios::binary);
///         auto outcome = client.PutObject(client::PutObjectRequest("bucket", "dir/name.png", file));
///         if (outcome.IsSuccess()) url = client.MakeSignedUrl("bucket", "dir/name.png").Result();
///         else log(outcome.Error().Code(), outcome.Error().Message(), outcome.Error().RequestId());
///     }  // release the client (and its curl handles) before:
///     client::ShutdownClientLibrary();
class OssClient {
public:
    /// A client with fixed keys and an empty security token.
    OssClient(const std::string &endpoint, const std::string &accessKeyId, const std::string &accessKeySecret,
              const ClientOptions &options);
    /// A client whose keys come from the provider.
    OssClient(const std::string &endpoint, const std::shared_ptr<CredentialsProvider> &credentialsProvider,
              const ClientOptions &options);
    ~OssClient();

    /// Uploads one object.
    PutObjectOutcome PutObject(const PutObjectRequest &request) const;
    /// A GET URL of the object signed for 900 seconds; fails with "ValidateError" for bad names.
    StringOutcome MakeSignedUrl(const std::string &bucket, const std::string &key) const;

    /// The implementation (for tests and diagnostics).
    const std::shared_ptr<OssClientImpl> &Impl() const { return client_; }

private:
    std::shared_ptr<OssClientImpl> client_;
};

}  // namespace numbra::oss::client
