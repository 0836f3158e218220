/*
 * New requests start with the default in-memory response-stream factory.
 */
#include "oss/client/httprequest.h"

namespace numbra::oss::client {

HttpRequest::HttpRequest(HttpMethod method) : method_(method), responseStreamFactory_(DefaultIOStreamFactory) {}

HttpRequest::~HttpRequest() = default;

void HttpRequest::SetResponseStreamFactory(const IOStreamFactory &factory) {
    // An empty factory falls back to the default, so ResponseStreamFactory never hands out an
    // empty function.
    responseStreamFactory_ = factory ? factory : IOStreamFactory(DefaultIOStreamFactory);
}

}  // namespace numbra::oss::client
