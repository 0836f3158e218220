/*
 * Gives property sets a SetObject override that drops nested objects.
 */
#include "analytics/client/propertiesnode.h"

namespace numbra::analytics::client {

void PropertiesNode::SetObject(const std::string &, const utils::ObjectNode &) {}

}  // namespace numbra::analytics::client
