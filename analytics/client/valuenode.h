#pragma once
// One typed value of an analytics property.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace numbra::analytics::client {

namespace utils {
class ObjectNode;
}

/// A typed property value. It is a plain value: copying it copies the payload,
/// including a nested object.
class ValueNode {
public:
    /// The kinds a value can have; the number of a kind is part of the model.
    enum Kind { NUMBER = 0, INT = 1, STRING = 2, LIST = 3, DATETIME = 4, BOOL = 5, OBJECT = 6 };

    /// An INT of 0.
    ValueNode();
    ~ValueNode();
    /// Deep copy (a nested object is copied too).
    ValueNode(const ValueNode &other);
    /// Deep copy assignment.
    ValueNode &operator=(const ValueNode &other);
    /// Moves the payload; the source is left an INT of 0.
    ValueNode(ValueNode &&other) noexcept;
    /// Move assignment; the source is left an INT of 0.
    ValueNode &operator=(ValueNode &&other) noexcept;

    /// A NUMBER (double).
    static ValueNode Number(double value);
    /// An INT (64-bit; 32-bit integers are widened by the caller's conversion).
    static ValueNode Int(int64_t value);
    /// A STRING; the bytes are taken as they are, validation is the setter's job.
    static ValueNode String(std::string value);
    /// A LIST of strings.
    static ValueNode List(std::vector<std::string> value);
    /// A DATETIME: seconds since the Unix epoch plus a millisecond part.
    static ValueNode DateTime(int64_t seconds, int32_t milliseconds);
    /// A BOOL.
    static ValueNode Bool(bool value);
    /// An OBJECT holding a copy of the given object.
    static ValueNode Object(const utils::ObjectNode &value);

    /// The kind of this value.
    Kind kind() const { return kind_; }
    /// The NUMBER payload (0 for other kinds).
    double number() const { return number_; }
    /// The INT payload (0 for other kinds).
    int64_t integer() const { return integer_; }
    /// The STRING payload (empty for other kinds).
    const std::string &string() const { return string_; }
    /// The LIST payload (empty for other kinds).
    const std::vector<std::string> &list() const { return list_; }
    /// The DATETIME seconds (0 for other kinds).
    int64_t seconds() const { return integer_; }
    /// The DATETIME milliseconds (0 for other kinds).
    int32_t milliseconds() const { return milliseconds_; }
    /// The BOOL payload (false for other kinds).
    bool boolean() const { return boolean_; }
    /// The nested object of an OBJECT, or nullptr for other kinds.
    const utils::ObjectNode *object() const { return object_.get(); }

    /// Appends the JSON text of this value to out.
    void AppendJson(std::string &out) const;

private:
    Kind kind_ = INT;
    double number_ = 0;
    int64_t integer_ = 0;  // INT payload, or DATETIME seconds
    int32_t milliseconds_ = 0;
    bool boolean_ = false;
    std::string string_;
    std::vector<std::string> list_;
    std::unique_ptr<utils::ObjectNode> object_;
};

}  // namespace numbra::analytics::client
