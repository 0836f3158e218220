/*
 * Implements the client's text helpers: byte-wise percent coding, conversion between epoch seconds
 * and UTC calendar text through day counts since 1970, and Base64 and MD5 built on OpenSSL's EVP
 * calls. No state is kept between calls beyond constant tables.
 */
#include "oss/client/utils.h"

#include <openssl/evp.h>

#include <cstdio>
#include <istream>
#include <memory>

namespace numbra::oss::client {

namespace {

const char kHex[] = "0123456789ABCDEF";

bool IsUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Returns -1 for a non-hex character, which lets PercentDecode leave a malformed escape untouched.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day at the end of the year, so January and February
    // belong to the previous year.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t &y, unsigned &m, unsigned &d) {
    // Inverts DaysFromCivil step by step; for z = 0 it yields year 1970, month 1, day 1.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

}  // namespace

std::string PercentEncode(const std::string &text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        // Example: "a b/" becomes "a%20b%2F".
        if (IsUnreserved(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += "%20";
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string PercentDecode(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' needs two hex digits after it: "%4" and "%zz" are copied literally, while "%41"
        // gives "A".
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string HttpDate(int64_t t) {
    static const char *const days[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Floor division, so t = -1 is day -1 at second 86399, the last second before the epoch.
    int64_t dayNumber = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    int64_t secondOfDay = t - dayNumber * 86400;
    int64_t year;
    unsigned month, day;
    CivilFromDays(dayNumber, year, month, day);
    // Day 0 maps to index 0, "Thu"; the double modulo keeps negative day numbers within 0..6.
    int64_t weekday = ((dayNumber % 7) + 7) % 7;  // 1970-01-01 was a Thursday
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02u %s %04lld %02d:%02d:%02d GMT", days[weekday], day,
                  months[month - 1], static_cast<long long>(year), static_cast<int>(secondOfDay / 3600),
                  static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60));
    return buffer;
}

int64_t ParseIsoTime(const std::string &text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, fraction = 0;
    // All seven fields must convert, so text lacking the ".fff" part returns -1.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%dZ", &year, &month, &day, &hour, &minute, &second,
                    &fraction) != 7) {
        return -1;
    }
    // Only field ranges are checked; second 60 is accepted.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 60) {
        return -1;
    }
    int64_t t = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                hour * 3600 + minute * 60 + second;
    // Times before the epoch give -1, the same value as unreadable text.
    return t < 0 ? -1 : t;
}

std::string ToLower(const std::string &text) {
    std::string out = text;
    for (char &c : out) {
        // Adding 32 maps 'A'..'Z' to 'a'..'z'; every other byte, non-ASCII included, is left as it
        // is.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

std::string Trim(const std::string &text) {
    const char *space = " \t\r\n\f\v";
    auto begin = text.find_first_not_of(space);
    // Empty or all-blank text returns empty here, before any substr range is computed.
    if (begin == std::string::npos) return std::string();
    auto end = text.find_last_not_of(space);
    return text.substr(begin, end - begin + 1);
}

std::string Base64Encode(const unsigned char *data, size_t length) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes; e.g. 20 bytes need 28 + 1.
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&out[0]), data, static_cast<int>(length));
    // Drops the NUL; a non-positive count leaves empty text.
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

std::string ComputeContentMd5(std::istream &stream) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) return std::string();
    // tellg gives -1 when the stream is already failed; the position is then not restored.
    auto position = stream.tellg();
    char block[2048];
    // The last short read sets eof and fail while gcount still holds its bytes, so those bytes are
    // hashed before the loop stops.
    while (stream.good()) {
        stream.read(block, sizeof block);
        auto got = stream.gcount();
        if (got > 0) EVP_DigestUpdate(context.get(), block, static_cast<size_t>(got));
    }
    // Clearing first is needed because seekg does nothing on a stream whose failbit is set.
    stream.clear();
    if (position != std::streampos(-1)) stream.seekg(position);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return std::string();
    return Base64Encode(digest, length);
}

}  // namespace numbra::oss::client
