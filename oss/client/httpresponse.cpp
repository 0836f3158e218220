/*
 * Each response holds a shared pointer to the request it answers.
 */
#include "oss/client/httpresponse.h"

namespace numbra::oss::client {

HttpResponse::HttpResponse(const std::shared_ptr<HttpRequest> &request) : request_(request) {}

HttpResponse::~HttpResponse() = default;

}  // namespace numbra::oss::client
