#pragma once
#include <memory>
#include <string>

#include "common/result.h"
#include "oss/client/httpmessage.h"
#include "oss/client/httprequest.h"

namespace numbra::oss::client {

/// The transport's answer to one HttpRequest.
class HttpResponse : public HttpMessage {
public:
    /// An answer to the given request, status 0 until the transport sets it.
    explicit HttpResponse(const std::shared_ptr<HttpRequest> &request);
    ~HttpResponse() override;

    /// The request this answers.
    const HttpRequest &Request() const { return *request_; }
    /// The request this answers, as shared pointer.
    const std::shared_ptr<HttpRequest> &RequestPtr() const { return request_; }

    /// The HTTP status of the answer (0 when none came), or 100001 after a
    /// CRC-64 mismatch. A failed transfer is told by TransportError().
    int StatusCode() const { return statusCode_; }
    /// Sets the status.
    void SetStatusCode(int code) { statusCode_ = code; }

    /// Text that explains a non-HTTP status.
    const std::string &StatusMsg() const { return statusMsg_; }
    /// Sets the status text.
    void SetStatusMsg(const std::string &message) { statusMsg_ = message; }

    /// True when the transfer itself failed (no complete HTTP exchange).
    bool HasTransportError() const { return transportError_.code != 0; }
    /// The transport's failure: libcurl's error number and its text.
    const Error &TransportError() const { return transportError_; }
    /// Records a failed transfer; the message also becomes the status text.
    void SetTransportError(int code, const std::string &message) {
        transportError_ = Error{code, message};
        statusMsg_ = message;
    }

    /// The status seen by error building and retry rules: the HTTP status, or
    /// 200000 + the transport's error number when the transfer failed.
    int OutcomeStatus() const { return HasTransportError() ? 200000 + transportError_.code : statusCode_; }

private:
    std::shared_ptr<HttpRequest> request_;
    int statusCode_ = 0;
    std::string statusMsg_;
    Error transportError_;
};

}  // namespace numbra::oss::client
