#pragma once
#include <map>
#include <string>

#include "oss/client/httptypes.h"

namespace numbra::oss::client {

/// Standard HTTP headers of an object and its user metadata ("x-oss-meta-" + name).
class ObjectMetaData {
public:
    /// Standard headers such as Content-Type or Cache-Control.
    HeaderCollection &HttpMetaData() { return httpMetaData_; }
    /// Standard headers such as Content-Type or Cache-Control.
    const HeaderCollection &HttpMetaData() const { return httpMetaData_; }
    /// User metadata by name (without the "x-oss-meta-" prefix).
    HeaderCollection &UserMetaData() { return userMetaData_; }
    /// User metadata by name (without the "x-oss-meta-" prefix).
    const HeaderCollection &UserMetaData() const { return userMetaData_; }

    /// Sets the Content-Type header.
    void SetContentType(const std::string &type) { httpMetaData_["Content-Type"] = type; }
    /// The Content-Type header; empty when unset.
    std::string ContentType() const;

    /// Standard headers plus each user entry as "x-oss-meta-" + name.
    HeaderCollection ToHeaderCollection() const;

private:
    HeaderCollection httpMetaData_;
    HeaderCollection userMetaData_;
};

}  // namespace numbra::oss::client
