/*
 * Constructs every request with the default response-stream factory; SetResponseStreamFactory may
 * replace it.
 */
#include "oss/client/servicerequest.h"

namespace numbra::oss::client {

ServiceRequest::ServiceRequest() : responseStreamFactory_(DefaultIOStreamFactory) {}

ServiceRequest::~ServiceRequest() = default;

}  // namespace numbra::oss::client
