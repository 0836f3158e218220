#include "oss/client/httpresponse.h"

namespace oss {

HttpResponse::HttpResponse(const std::shared_ptr<HttpRequest> &request) : request_(request) {}

HttpResponse::~HttpResponse() = default;

}  // namespace oss
