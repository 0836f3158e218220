#pragma once
#include <memory>
#include <string>

#include "oss/client/httpmessage.h"
#include "oss/client/httprequest.h"

namespace oss {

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

    /// HTTP status, or 200000 + libcurl error number, or 100001 after a CRC-64 mismatch.
    int StatusCode() const { return statusCode_; }
    /// Sets the status.
    void SetStatusCode(int code) { statusCode_ = code; }

    /// Text that explains a non-HTTP status.
    const std::string &StatusMsg() const { return statusMsg_; }
    /// Sets the status text.
    void SetStatusMsg(const std::string &message) { statusMsg_ = message; }

private:
    std::shared_ptr<HttpRequest> request_;
    int statusCode_ = 0;
    std::string statusMsg_;
};

}  // namespace oss
