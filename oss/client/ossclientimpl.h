#pragma once
#include <memory>
#include <string>

#include "oss/client/client.h"
#include "oss/client/credentials.h"
#include "oss/client/executor.h"
#include "oss/client/ossrequest.h"
#include "oss/client/putobjectrequest.h"
#include "oss/client/serviceresult.h"
#include "oss/client/signer.h"

namespace numbra::oss::client {

/// Outcome of an operation with the generic result.
using OssOutcome = Outcome<ServiceError, ServiceResult>;
/// Outcome of PutObject.
using PutObjectOutcome = Outcome<ServiceError, PutObjectResult>;
/// Outcome whose result is text, such as a pre-signed URL.
using StringOutcome = Outcome<ServiceError, std::string>;

/// The object-storage client proper: request preparation and signing, the operations
/// and the CRC-64 check of answers.
class OssClientImpl : public Client {
public:
    /// A client for the endpoint, signing with the provider's credentials.
    OssClientImpl(const std::string &endpoint, const std::shared_ptr<CredentialsProvider> &credentialsProvider,
                  const ClientOptions &options);
    ~OssClientImpl() override;

    /// Uploads one object (PUT); verified with CRC-64 when the options allow it.
    PutObjectOutcome PutObject(const PutObjectRequest &request);
    /// A GET URL of the object, signed and valid for 900 seconds from the local clock.
    StringOutcome MakeSignedUrl(const std::string &bucket, const std::string &key) const;

    /// Validates, attempts with retries and converts the answer.
    OssOutcome MakeRequest(const OssRequest &request, HttpMethod method);

    /// See Client::BuildHttpRequest.
    std::shared_ptr<HttpRequest> BuildHttpRequest(const std::string &endpoint, const ServiceRequest &request,
                                                  HttpMethod method) const override;
    /// Client::HasResponseError plus the CRC-64 comparison and the 203 callback rule.
    bool HasResponseError(const std::shared_ptr<HttpResponse> &response) const override;

    /// The endpoint as given.
    const std::string &Endpoint() const { return endpoint_; }
    /// Whether the endpoint passed its check at construction.
    bool IsValidEndpoint() const { return isValidEndpoint_; }

private:
    void AddSignInfo(const std::shared_ptr<HttpRequest> &httpRequest, const OssRequest &request) const;

    std::string endpoint_;
    std::shared_ptr<CredentialsProvider> credentialsProvider_;
    std::shared_ptr<Signer> signer_;
    std::shared_ptr<Executor> executor_;
    bool isValidEndpoint_;
};

}  // namespace numbra::oss::client
