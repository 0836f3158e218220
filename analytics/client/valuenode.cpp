/*
 * Implements ValueNode, a tagged value whose kind_ says which payload field holds the value, and
 * writes it as JSON. The factories start from an INT of 0 and set one kind and its payload.
 * Copying makes a new nested ObjectNode, while moving leaves the source an INT of 0. AppendJson
 * switches on the kind and hands strings, doubles and DATETIME values to file-local helpers;
 * OBJECT values go through utils::ObjectNode::AppendJson.
 */
#include "analytics/client/valuenode.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "analytics/client/objectnode.h"

namespace numbra::analytics::client {

ValueNode::ValueNode() = default;
ValueNode::~ValueNode() = default;

// A unique_ptr cannot be copied, so a nested object is rebuilt from the source's; a null object
// stays null.
ValueNode::ValueNode(const ValueNode &other)
    : kind_(other.kind_),
      number_(other.number_),
      integer_(other.integer_),
      milliseconds_(other.milliseconds_),
      boolean_(other.boolean_),
      string_(other.string_),
      list_(other.list_),
      object_(other.object_ ? std::make_unique<utils::ObjectNode>(*other.object_) : nullptr) {}

ValueNode &ValueNode::operator=(const ValueNode &other) {
    if (this != &other) {
        // The copy is complete before anything in *this changes, so a throwing copy leaves this
        // value as it was.
        ValueNode copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Members first take their in-class defaults, and the move assignment then overwrites them from
// other.
ValueNode::ValueNode(ValueNode &&other) noexcept { *this = std::move(other); }

ValueNode &ValueNode::operator=(ValueNode &&other) noexcept {
    if (this != &other) {
        kind_ = other.kind_;
        number_ = other.number_;
        integer_ = other.integer_;
        milliseconds_ = other.milliseconds_;
        boolean_ = other.boolean_;
        string_ = std::move(other.string_);
        list_ = std::move(other.list_);
        object_ = std::move(other.object_);
        // Moving object_ already left other's pointer null, so the reset source is a plain INT of
        // 0.
        other.kind_ = INT;
        other.number_ = 0;
        other.integer_ = 0;
        other.milliseconds_ = 0;
        other.boolean_ = false;
        other.string_.clear();
        other.list_.clear();
    }
    return *this;
}

ValueNode ValueNode::Number(double value) {
    ValueNode v;
    v.kind_ = NUMBER;
    v.number_ = value;
    return v;
}

ValueNode ValueNode::Int(int64_t value) {
    ValueNode v;
    v.kind_ = INT;
    v.integer_ = value;
    return v;
}

ValueNode ValueNode::String(std::string value) {
    ValueNode v;
    v.kind_ = STRING;
    v.string_ = std::move(value);
    return v;
}

ValueNode ValueNode::List(std::vector<std::string> value) {
    ValueNode v;
    v.kind_ = LIST;
    v.list_ = std::move(value);
    return v;
}

ValueNode ValueNode::DateTime(int64_t seconds, int32_t milliseconds) {
    ValueNode v;
    v.kind_ = DATETIME;
    // DATETIME keeps its seconds in integer_, the same field INT uses, and seconds() reads them
    // from there.
    v.integer_ = seconds;
    v.milliseconds_ = milliseconds;
    return v;
}

ValueNode ValueNode::Bool(bool value) {
    ValueNode v;
    v.kind_ = BOOL;
    v.boolean_ = value;
    return v;
}

ValueNode ValueNode::Object(const utils::ObjectNode &value) {
    ValueNode v;
    v.kind_ = OBJECT;
    v.object_ = std::make_unique<utils::ObjectNode>(value);
    return v;
}

namespace {

// Escapes the quote, the backslash and five control characters, and copies every other byte
// unchanged, so multi-byte UTF-8 passes through intact.
void AppendQuoted(std::string &out, const std::string &text) {
    out.push_back('"');
    for (char c : text) {
        switch (c) {
        case '\b': out.append("\\b"); break;
        case '\t': out.append("\\t"); break;
        case '\n': out.append("\\n"); break;
        case '\f': out.append("\\f"); break;
        case '\r': out.append("\\r"); break;
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        default: out.push_back(c);
        }
    }
    out.push_back('"');
}

void AppendNumber(std::string &out, double value) {
    // A NaN or an infinity has no JSON form; one such value would make the
    // collector reject the whole batch again and again.
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    // Six significant digits as "%g" does, but always with a decimal point:
    // to_chars ignores the process locale.
    char buffer[64];
    // General format with precision 6: 1234567.0 becomes "1.23457e+06". Nothing is terminated;
    // result.ptr marks the end of the text.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    out.append(buffer, result.ptr);
}

void AppendDateTime(std::string &out, int64_t seconds, int32_t milliseconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    {
        // std::localtime shares one buffer on some C libraries.
        static std::mutex localtimeMutex;
        std::lock_guard<std::mutex> lock(localtimeMutex);
        // The result is copied while the lock is held. If localtime fails, local stays all zero
        // and prints as "1900-01-00 00:00:00".
        if (const std::tm *tm = std::localtime(&t)) local = *tm;
    }
    char buffer[80];
    // Writes a quoted "YYYY-MM-DD hh:mm:ss.mmm" string in the process's local time zone, with the
    // milliseconds padded to three digits.
    int n = std::snprintf(buffer, sizeof buffer, "\"%04d-%02d-%02d %02d:%02d:%02d.%03d\"",
                          local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec, static_cast<int>(milliseconds));
    // snprintf returns the length it would have written, so anything longer than 79 characters is
    // cut to what the buffer holds.
    if (n > 0) out.append(buffer, static_cast<size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

}  // namespace

void ValueNode::AppendJson(std::string &out) const {
    switch (kind_) {
    case NUMBER: AppendNumber(out, number_); break;
    case INT: out.append(std::to_string(integer_)); break;
    case STRING: AppendQuoted(out, string_); break;
    case LIST:
        out.push_back('[');
        for (size_t i = 0; i < list_.size(); ++i) {
            if (i) out.push_back(',');
            AppendQuoted(out, list_[i]);
        }
        out.push_back(']');
        break;
    case DATETIME: AppendDateTime(out, integer_, milliseconds_); break;
    case BOOL: out.append(boolean_ ? "true" : "false"); break;
    case OBJECT:
        // Writes an empty object when no nested object is held.
        if (object_) {
            utils::ObjectNode::AppendJson(*object_, out);
        } else {
            out.append("{}");
        }
        break;
    }
}

}  // namespace numbra::analytics::client
