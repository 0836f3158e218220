#include "analytics/client/propertiesnode.h"

namespace analytics {

void PropertiesNode::SetObject(const std::string &, const utils::ObjectNode &) {}

}  // namespace analytics
