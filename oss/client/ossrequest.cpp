/*
 * Gives every request defaults that subclasses override: no extra headers or parameters, no
 * payload and no validation error. Headers and Parameters wrap the special hooks, and Body turns
 * the Payload hook into a stream.
 */
#include "oss/client/ossrequest.h"

#include <sstream>

namespace numbra::oss::client {

OssRequest::OssRequest() = default;

OssRequest::OssRequest(const std::string &bucket, const std::string &key) : bucket_(bucket), key_(key) {}

OssRequest::~OssRequest() = default;

HeaderCollection OssRequest::Headers() const {
    HeaderCollection headers = SpecialHeaders();
    // The default applies only when the special headers carry no Content-Type.
    if (headers.count("Content-Type") == 0) headers["Content-Type"] = "application/xml";
    return headers;
}

ParameterCollection OssRequest::Parameters() const { return SpecialParameters(); }

std::shared_ptr<std::iostream> OssRequest::Body() const {
    std::string payload = Payload();
    // An empty payload gives null, which BuildHttpRequest treats as a request without a body.
    if (payload.empty()) return nullptr;
    return std::make_shared<std::stringstream>(payload);
}

int OssRequest::Validate() const { return 0; }

std::string OssRequest::Payload() const { return std::string(); }

HeaderCollection OssRequest::SpecialHeaders() const { return HeaderCollection(); }

ParameterCollection OssRequest::SpecialParameters() const { return ParameterCollection(); }

}  // namespace numbra::oss::client
