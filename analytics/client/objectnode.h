#pragma once
// The property map that every analytics record is built from.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "analytics/client/valuenode.h"

namespace numbra::analytics::client::utils {

/// A map from property name to value, kept in byte order of the names; that
/// order is the order of the JSON text. It has exactly one virtual operation,
/// SetObject, and deliberately no virtual destructor: it is used by value.
class ObjectNode {
public:
    /// The entries, in byte order of the names.
    using Entries = std::map<std::string, ValueNode>;

    /// Stores an INT (the 32-bit value widened), replacing an entry of that name.
    void SetNumber(const std::string &name, int32_t value);
    /// Stores an INT, replacing an entry of that name.
    void SetNumber(const std::string &name, int64_t value);
    /// Stores a NUMBER, replacing an entry of that name.
    void SetNumber(const std::string &name, double value);
    /// Stores a STRING when the value is at most 8192 bytes of acceptable UTF-8;
    /// otherwise writes the reason to standard error, leaves the object as it
    /// was and returns false.
    bool SetString(const std::string &name, const std::string &value);
    /// As SetString(name, std::string(value)); a null pointer counts as "".
    bool SetString(const std::string &name, const char *value);
    /// Stores a BOOL, replacing an entry of that name.
    void SetBool(const std::string &name, bool value);
    /// Stores a copy of the list (its elements are not validated).
    void SetList(const std::string &name, const std::vector<std::string> &value);
    /// Stores a DATETIME: seconds since the Unix epoch and milliseconds.
    void SetDateTime(const std::string &name, int64_t seconds, int32_t milliseconds);
    /// Stores a copy of the object as a nested OBJECT.
    virtual void SetObject(const std::string &name, const ObjectNode &value);

    /// Removes every entry.
    void Clear();
    /// Removes one entry; returns whether it was present.
    bool Remove(const std::string &name);
    /// The entry of that name, or nullptr.
    const ValueNode *Find(const std::string &name) const;
    /// All entries in key order.
    const Entries &entries() const { return entries_; }
    /// True when the object has no entry.
    bool empty() const { return entries_.empty(); }

    /// Copies every entry of source into target; the source wins on equal
    /// names. Nothing is validated.
    static void MergeFrom(ObjectNode &target, const ObjectNode &source);
    /// The JSON text of the object: no white space, entries in key order.
    static std::string ToJson(const ObjectNode &object);
    /// Appends the JSON text of the object to out.
    static void AppendJson(const ObjectNode &object, std::string &out);

protected:
    /// Stores a value without any check.
    void Put(const std::string &name, ValueNode value);

private:
    Entries entries_;
};

}  // namespace numbra::analytics::client::utils
