/*
 * Stores and serialises record properties. Every setter goes through Put, which replaces any entry
 * of the same name, and only SetString checks its input before storing it. Because entries live in
 * a std::map, AppendJson writes them in byte order of the names, so the same properties always
 * give the same JSON text. MergeFrom copies entries straight into the map, bypassing Put and the
 * string checks.
 */
#include "analytics/client/objectnode.h"

#include <iostream>

#include "analytics/client/validators.h"

namespace numbra::analytics::client::utils {

namespace {
// The limit counts bytes, not characters, so a multibyte UTF-8 text reaches it with fewer code
// points.
constexpr size_t kMaxStringBytes = 8192;
}

void ObjectNode::Put(const std::string &name, ValueNode value) {
    // insert_or_assign means that setting "a" twice keeps only the second value.
    entries_.insert_or_assign(name, std::move(value));
}

void ObjectNode::SetNumber(const std::string &name, int32_t value) { Put(name, ValueNode::Int(value)); }

void ObjectNode::SetNumber(const std::string &name, int64_t value) { Put(name, ValueNode::Int(value)); }

void ObjectNode::SetNumber(const std::string &name, double value) { Put(name, ValueNode::Number(value)); }

bool ObjectNode::SetString(const std::string &name, const std::string &value) {
    if (value.size() > kMaxStringBytes) {
        std::cerr << "String property '" << name << "' is too long, value: " << value << std::endl;
        return false;
    }
    // Runs after the size check, so an overlong string is never scanned.
    if (!IsValidUtf8(value)) {
        std::cerr << "String property '" << name << "' is not valid UTF-8 string, value: " << value
                  << std::endl;
        return false;
    }
    Put(name, ValueNode::String(value));
    return true;
}

bool ObjectNode::SetString(const std::string &name, const char *value) {
    // A null pointer becomes "", which passes both checks and stores an empty STRING.
    return SetString(name, std::string(value ? value : ""));
}

void ObjectNode::SetBool(const std::string &name, bool value) { Put(name, ValueNode::Bool(value)); }

void ObjectNode::SetList(const std::string &name, const std::vector<std::string> &value) {
    Put(name, ValueNode::List(value));
}

void ObjectNode::SetDateTime(const std::string &name, int64_t seconds, int32_t milliseconds) {
    Put(name, ValueNode::DateTime(seconds, milliseconds));
}

void ObjectNode::SetObject(const std::string &name, const ObjectNode &value) {
    Put(name, ValueNode::Object(value));
}

void ObjectNode::Clear() { entries_.clear(); }

// For a map, erase returns 0 or 1.
bool ObjectNode::Remove(const std::string &name) { return entries_.erase(name) > 0; }

const ValueNode *ObjectNode::Find(const std::string &name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

void ObjectNode::MergeFrom(ObjectNode &target, const ObjectNode &source) {
    if (&target == &source) return;
    // On equal names the source's value replaces the target's; the target's other entries stay.
    for (const auto &[name, value] : source.entries_) target.entries_.insert_or_assign(name, value);
}

std::string ObjectNode::ToJson(const ObjectNode &object) {
    std::string out;
    AppendJson(object, out);
    return out;
}

void ObjectNode::AppendJson(const ObjectNode &object, std::string &out) {
    out.push_back('{');
    bool first = true;
    for (const auto &[name, value] : object.entries_) {
        if (!first) out.push_back(',');
        first = false;
        // Names are written as they are: valid property names never need escapes.
        out.push_back('"');
        out.append(name);
        out.append("\":");
        // The value writes its own JSON, and a nested OBJECT in turn calls back into this
        // function.
        value.AppendJson(out);
    }
    out.push_back('}');
}

}  // namespace numbra::analytics::client::utils
