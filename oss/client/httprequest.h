#pragma once
#include <cstdint>

#include "oss/client/httpmessage.h"
#include "oss/client/urlparts.h"

namespace numbra::oss::client {

/// A prepared HTTP request as the transport sends it.
class HttpRequest : public HttpMessage {
public:
    /// A request with the given method, an empty URL and the default response-stream factory.
    explicit HttpRequest(HttpMethod method = HttpMethod::Get);
    ~HttpRequest() override;

    /// The HTTP method.
    HttpMethod Method() const { return method_; }
    /// Changes the HTTP method.
    void SetMethod(HttpMethod method) { method_ = method; }

    /// The target URL.
    const UrlParts &Url() const { return url_; }
    /// Sets the target URL.
    void SetUrl(const UrlParts &url) { url_ = url; }

    /// Makes the stream that receives a successful response's body.
    const IOStreamFactory &ResponseStreamFactory() const { return responseStreamFactory_; }
    /// Replaces the response-stream factory; an empty function restores the default.
    void SetResponseStreamFactory(const IOStreamFactory &factory);

    /// Progress callback and its user data (both optional).
    const TransferProgress &Progress() const { return progress_; }
    /// Sets the progress callback and its user data.
    void SetProgress(const TransferProgress &progress) { progress_ = progress; }

    /// Whether the transport keeps a CRC-64 of the transferred body.
    bool CheckCrc64() const { return checkCrc64_; }
    /// Asks the transport to keep (or not) a CRC-64 of the transferred body.
    void SetCheckCrc64(bool check) { checkCrc64_ = check; }

    /// CRC-64 of the bytes sent (POST, PUT) or received (other methods); 0 before the transfer.
    uint64_t Crc64Result() const { return crc64Result_; }
    /// Records the transfer's CRC-64.
    void SetCrc64Result(uint64_t crc) { crc64Result_ = crc; }

    /// Bytes moved in both directions by the last transfer.
    int64_t TransferredBytes() const { return transferredBytes_; }
    /// Records the number of bytes moved.
    void SetTransferredBytes(int64_t bytes) { transferredBytes_ = bytes; }

private:
    HttpMethod method_;
    UrlParts url_;
    IOStreamFactory responseStreamFactory_;
    TransferProgress progress_;
    bool checkCrc64_ = false;
    uint64_t crc64Result_ = 0;
    int64_t transferredBytes_ = 0;
};

}  // namespace numbra::oss::client
