#pragma once
#include "oss/client/servicerequest.h"

namespace numbra::oss::client {

/// A request addressed to a bucket (and, for object requests, a key).
class OssRequest : public ServiceRequest {
public:
    OssRequest();
    /// A request for the bucket and key.
    OssRequest(const std::string &bucket, const std::string &key);
    ~OssRequest() override;

    /// Special headers plus Content-Type "application/xml" when they have none.
    HeaderCollection Headers() const override;
    /// The special parameters.
    ParameterCollection Parameters() const override;
    /// An in-memory stream holding the payload; null when the payload is empty.
    std::shared_ptr<std::iostream> Body() const override;
    /// 0.
    int Validate() const override;
    /// Empty.
    std::string Payload() const override;
    /// None.
    HeaderCollection SpecialHeaders() const override;
    /// None.
    ParameterCollection SpecialParameters() const override;

    /// The bucket.
    const std::string &Bucket() const { return bucket_; }
    /// The object key, empty for bucket requests.
    const std::string &Key() const { return key_; }

protected:
    std::string bucket_;  ///< target bucket
    std::string key_;     ///< target object key
};

/// A request that addresses one object.
class OssObjectRequest : public OssRequest {
public:
    /// A request for the object key in the bucket.
    OssObjectRequest(const std::string &bucket, const std::string &key) : OssRequest(bucket, key) {}
};

}  // namespace numbra::oss::client
