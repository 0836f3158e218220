#pragma once
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "oss/client/httptypes.h"

namespace numbra::oss::client {

/// What a successful request returns: response headers, body and request id.
class ServiceResult {
public:
    ServiceResult() = default;
    /// A result from the response's parts.
    ServiceResult(const HeaderCollection &headers, const std::shared_ptr<std::iostream> &payload,
                  const std::string &requestId)
        : headers_(headers), payload_(payload), requestId_(requestId) {}

    /// The response headers.
    const HeaderCollection &Headers() const { return headers_; }
    /// The response body stream (may be empty).
    const std::shared_ptr<std::iostream> &Payload() const { return payload_; }
    /// The "x-oss-request-id" header.
    const std::string &RequestId() const { return requestId_; }

private:
    HeaderCollection headers_;
    std::shared_ptr<std::iostream> payload_;
    std::string requestId_;
};

/// The result of PutObject.
class PutObjectResult : public ServiceResult {
public:
    PutObjectResult() = default;
    /// Built from the generic result of the upload.
    explicit PutObjectResult(const ServiceResult &result) : ServiceResult(result) {}
    /// The ETag header.
    std::string ETag() const;
    /// The "x-oss-hash-crc64ecma" header as number; 0 when absent.
    uint64_t CRC64() const;
};

}  // namespace numbra::oss::client
