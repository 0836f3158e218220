#pragma once
// The property set of an event, and of the super properties.
#include "analytics/client/objectnode.h"

namespace numbra::analytics::client {

/// An ObjectNode that can never hold a nested object: SetObject does nothing.
class PropertiesNode final : public utils::ObjectNode {
public:
    /// Does nothing: a property set holds no nested object.
    void SetObject(const std::string &name, const utils::ObjectNode &value) override;
};

}  // namespace numbra::analytics::client
