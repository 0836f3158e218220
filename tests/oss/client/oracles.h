#pragma once
// Answers from implementations no one here wrote, for the client's tests to
// compare with. On Linux they come from command-line tools (openssl, base64,
// date, xz: oracles_posix.cpp); on Windows from the system's own libraries
// where it has one (oracles_win.cpp).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace numbra::test {

/// Base64 of the HMAC-SHA1 of text under key (Linux: `openssl dgst` and
/// `base64`; Windows: CNG and CryptBinaryToString).
std::string HmacSha1Base64(const std::string &text, const std::string &key);

/// The HTTP date ("Thu, 01 Jan 1970 00:00:00 GMT") of each instant, in seconds
/// since 1970 (Linux: `date -u`; Windows: WinHttpTimeFromSystemTime).
std::vector<std::string> HttpDates(const std::vector<int64_t> &instants);

/// The CRC-64 that xz stores for bytes (`xz -C crc64`); empty where xz does not
/// run (Windows, which has no CRC-64 of its own either).
std::optional<uint64_t> XzCrc64(const std::string &bytes);

}  // namespace numbra::test
