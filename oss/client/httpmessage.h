#pragma once
#include <iosfwd>
#include <memory>
#include <string>

#include "oss/client/httptypes.h"

namespace numbra::oss::client {

/// Headers and a shared body stream: what requests and responses have in common.
class HttpMessage {
public:
    virtual ~HttpMessage();

    /// Adds a header, replacing one of the same name (names compare without case).
    void AddHeader(const std::string &name, const std::string &value);
    /// Removes a header when present.
    void RemoveHeader(const std::string &name);
    /// True when a header of that name exists.
    bool HasHeader(const std::string &name) const;
    /// The value of a header; empty text when absent.
    std::string Header(const std::string &name) const;
    /// All headers in lower-case alphabetical order of their names.
    const HeaderCollection &Headers() const { return headers_; }

    /// Attaches the body stream (may be null).
    void SetBody(const std::shared_ptr<std::iostream> &body) { body_ = body; }
    /// The body stream; null when there is none.
    const std::shared_ptr<std::iostream> &Body() const { return body_; }

private:
    HeaderCollection headers_;
    std::shared_ptr<std::iostream> body_;
};

}  // namespace numbra::oss::client
