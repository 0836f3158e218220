#pragma once
// Pure text helpers of the object-storage client.
#include <cstdint>
#include <iosfwd>
#include <string>

namespace numbra::oss::client {

/// Percent-encodes every byte except ASCII letters, digits and "-._~"; a space becomes "%20".
std::string PercentEncode(const std::string &text);

/// Undoes PercentEncode (and any other %XX escapes); malformed escapes are kept as they are.
std::string PercentDecode(const std::string &text);

/// The HTTP date of t seconds since the epoch, e.g. "Thu, 01 Jan 1970 00:00:00 GMT",
/// in English whatever the process locale.
std::string HttpDate(int64_t secondsSinceEpoch);

/// Seconds since the epoch of a UTC time "YYYY-MM-DDThh:mm:ss.fffZ" (the fraction is
/// required and dropped); -1 when the text does not match or lies before the epoch.
int64_t ParseIsoTime(const std::string &text);

/// ASCII lower-case copy.
std::string ToLower(const std::string &text);

/// Copy without white space at both ends.
std::string Trim(const std::string &text);

/// Standard Base64 with padding.
std::string Base64Encode(const unsigned char *data, size_t length);

/// Base64 of the MD5 digest of the bytes from the stream's read position to its end.
/// The stream state is cleared and the position restored afterwards.
std::string ComputeContentMd5(std::istream &stream);

}  // namespace numbra::oss::client
