/*
 * Input checks for the analytics client: property names, identifiers, property sets and UTF-8
 * text. Each check writes its failure reason to standard error and returns false. CheckProperties
 * runs AssertKey on every property name and also checks the kinds of two reserved names.
 * IsValidUtf8 walks the text one sequence at a time through Utf8SequenceLength, which holds the
 * byte-range table.
 */
#include "analytics/client/validators.h"

#include <iostream>

namespace numbra::analytics::client {

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Takes unsigned char so that bytes from 0x80 up compare as 128 to 255 rather than as negative
// values.
bool InRange(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

// The length of the acceptable sequence starting at text[i], or 0.
size_t Utf8SequenceLength(const std::string &text, size_t i) {
    auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    // Callers pass i < text.size(), so rest is at least 1 and counts text[i] itself; the rest >= n
    // tests keep every tail read inside the string.
    size_t rest = text.size() - i;
    unsigned char b0 = at(i);
    // Tab, line feed, carriage return and printable ASCII are one byte; any other control byte and
    // 0x7F fall through to the final 0.
    if (b0 == 0x09 || b0 == 0x0A || b0 == 0x0D || InRange(b0, 0x20, 0x7E)) return 1;
    auto tail = [&](size_t k) { return InRange(at(i + k), 0x80, 0xBF); };
    // 0xC0 and 0xC1 are left out because they could only start overlong forms; "é" as C3 A9 gives
    // 2.
    if (InRange(b0, 0xC2, 0xDF)) return rest >= 2 && tail(1) ? 2 : 0;
    // After E0 the second byte must be A0 to BF, which rejects overlong three-byte forms.
    if (b0 == 0xE0) return rest >= 3 && InRange(at(i + 1), 0xA0, 0xBF) && tail(2) ? 3 : 0;
    if (InRange(b0, 0xE1, 0xEC) || InRange(b0, 0xEE, 0xEF)) return rest >= 3 && tail(1) && tail(2) ? 3 : 0;
    // After ED the second byte is capped at 9F, which rejects the surrogates U+D800 to U+DFFF.
    if (b0 == 0xED) return rest >= 3 && InRange(at(i + 1), 0x80, 0x9F) && tail(2) ? 3 : 0;
    // F0 needs 90 or above to reject overlong four-byte forms; F4 below caps code points at
    // U+10FFFF.
    if (b0 == 0xF0) return rest >= 4 && InRange(at(i + 1), 0x90, 0xBF) && tail(2) && tail(3) ? 4 : 0;
    if (InRange(b0, 0xF1, 0xF3)) return rest >= 4 && tail(1) && tail(2) && tail(3) ? 4 : 0;
    if (b0 == 0xF4) return rest >= 4 && InRange(at(i + 1), 0x80, 0x8F) && tail(2) && tail(3) ? 4 : 0;
    // Stray continuation bytes (0x80 to 0xBF) and lead bytes F5 to FF land here.
    return 0;
}

}  // namespace

bool AssertKey(const std::string &label, const std::string &key) {
    if (key.empty() || key.size() > 100) {
        std::cerr << "The " << label << " is empty or too long, max length is 100" << std::flush;
        return false;
    }
    // A digit may not come first, so "1abc" fails while "$time" and "_x9" pass; any byte above
    // 0x7F fails.
    bool valid = IsLetter(key[0]) || key[0] == '$' || key[0] == '_';
    for (size_t i = 1; valid && i < key.size(); ++i) {
        char c = key[i];
        valid = IsLetter(c) || IsDigit(c) || c == '$' || c == '_';
    }
    if (!valid) {
        std::cerr << "The " << label << " need to be a valid variable name." << std::flush;
        return false;
    }
    return true;
}

bool AssertId(const std::string &label, const std::string &id) {
    if (id.empty()) {
        std::cerr << "The " << label << " is empty." << std::endl;
        return false;
    }
    // Length is in bytes: 255 passes and 256 fails.
    if (id.size() >= 256) {
        std::cerr << "The " << label << " is too long, max length is 255." << std::endl;
        return false;
    }
    return true;
}

bool CheckProperties(const utils::ObjectNode &properties) {
    for (const auto &[name, value] : properties.entries()) {
        if (!AssertKey("Property Key", name)) return false;
        if (name == "$time" && value.kind() != ValueNode::DATETIME) {
            std::cerr << "The property '$time' should be DateTime type." << std::flush;
            return false;
        }
        if (name == "$project" && value.kind() != ValueNode::STRING) {
            std::cerr << "The property '$project' should be String type." << std::flush;
            return false;
        }
    }
    return true;
}

bool IsValidUtf8(const std::string &text) {
    size_t i = 0;
    while (i < text.size()) {
        size_t n = Utf8SequenceLength(text, i);
        // One bad sequence rejects the whole string; an empty string passes.
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace numbra::analytics::client
