#pragma once
#include <string>

#include "oss/client/httptypes.h"

namespace numbra::oss::client {

/// A failed HTTP exchange as the transport and the response check saw it.
class ClientError {
public:
    ClientError() = default;
    /// An error with a status, code and message and no headers.
    ClientError(int status, const std::string &code, const std::string &message)
        : status_(status), code_(code), message_(message) {}

    /// HTTP status, or 200000 + libcurl error number after a failed transfer, or
    /// 100001 (CRC-64 mismatch), or 0.
    int Status() const { return status_; }
    /// Sets the status.
    void SetStatus(int status) { status_ = status; }
    /// "ServerError:<status>", "ClientError:<status>" or "NullptrError".
    const std::string &Code() const { return code_; }
    /// Sets the code.
    void SetCode(const std::string &code) { code_ = code; }
    /// The response body (server errors) or the status text (client errors).
    const std::string &Message() const { return message_; }
    /// Sets the message.
    void SetMessage(const std::string &message) { message_ = message; }
    /// The response headers.
    const HeaderCollection &Headers() const { return headers_; }
    /// Sets the response headers.
    void SetHeaders(const HeaderCollection &headers) { headers_ = headers; }

private:
    int status_ = 0;
    std::string code_;
    std::string message_;
    HeaderCollection headers_;
};

}  // namespace numbra::oss::client
