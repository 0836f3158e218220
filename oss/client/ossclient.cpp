/*
 * Forwards each call to a shared OssClientImpl, which does all the work. The key-based constructor
 * wraps the keys in a fixed credentials provider.
 */
#include "oss/client/ossclient.h"

namespace numbra::oss::client {

OssClient::OssClient(const std::string &endpoint, const std::string &accessKeyId,
                     const std::string &accessKeySecret, const ClientOptions &options)
    : OssClient(endpoint, std::make_shared<SimpleCredentialsProvider>(accessKeyId, accessKeySecret, ""), options) {}

OssClient::OssClient(const std::string &endpoint, const std::shared_ptr<CredentialsProvider> &credentialsProvider,
                     const ClientOptions &options)
    : client_(std::make_shared<OssClientImpl>(endpoint, credentialsProvider, options)) {}

OssClient::~OssClient() = default;

PutObjectOutcome OssClient::PutObject(const PutObjectRequest &request) const { return client_->PutObject(request); }

StringOutcome OssClient::MakeSignedUrl(const std::string &bucket, const std::string &key) const {
    return client_->MakeSignedUrl(bucket, key);
}

}  // namespace numbra::oss::client
