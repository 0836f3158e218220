#include "oss/client/servicerequest.h"

namespace oss {

ServiceRequest::ServiceRequest() : responseStreamFactory_(DefaultIOStreamFactory) {}

ServiceRequest::~ServiceRequest() = default;

}  // namespace oss
