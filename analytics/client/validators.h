#pragma once
// Checks of property names, identifiers, property sets and string values.
// Each writes its reason to standard error and returns false on failure.
#include <string>

#include "analytics/client/objectnode.h"

namespace numbra::analytics::client {

/// The property-name rule (property names, event names, item types): 1 to 100
/// bytes, the first an ASCII letter, '$' or '_', the others also digits.
bool AssertKey(const std::string &label, const std::string &key);

/// The identifier rule (distinct ids, original ids, item ids): 1 to 255 bytes.
bool AssertId(const std::string &label, const std::string &id);

/// AssertKey("Property Key", ...) on every name in key order, plus the kinds of
/// "$time" (DATETIME) and "$project" (STRING); stops at the first failure.
bool CheckProperties(const utils::ObjectNode &properties);

/// Well-formed UTF-8 without overlong forms or surrogates, where the only
/// control characters allowed are tab, line feed and carriage return.
bool IsValidUtf8(const std::string &text);

}  // namespace numbra::analytics::client
