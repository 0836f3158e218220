#pragma once
#include <string>

namespace numbra::oss::client {

/// The error an operation returns: code, message, request id and host id.
class ServiceError {
public:
    ServiceError() = default;
    /// An error with a code and a message.
    ServiceError(const std::string &code, const std::string &message) : code_(code), message_(message) {}

    /// For example "ValidateError", "AccessDenied", "ClientError:200028", "ServerError:404".
    const std::string &Code() const { return code_; }
    /// Sets the code.
    void SetCode(const std::string &code) { code_ = code; }
    /// Human-readable explanation.
    const std::string &Message() const { return message_; }
    /// Sets the message.
    void SetMessage(const std::string &message) { message_ = message; }
    /// The server's request id, from the error document or the "x-oss-request-id" header.
    const std::string &RequestId() const { return requestId_; }
    /// Sets the request id.
    void SetRequestId(const std::string &id) { requestId_ = id; }
    /// The server's host id from the error document.
    const std::string &HostId() const { return hostId_; }
    /// Sets the host id.
    void SetHostId(const std::string &id) { hostId_ = id; }

private:
    std::string code_;
    std::string message_;
    std::string requestId_;
    std::string hostId_;
};

}  // namespace numbra::oss::client
