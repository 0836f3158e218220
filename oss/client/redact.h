#pragma once
// Log lines never carry what lets someone act as the key holder: the
// Authorization header's value and the signature of a signed URL.
#include <string>

namespace numbra::oss::client {

/// What stands in place of a removed secret.
inline constexpr char kRedacted[] = "<redacted>";

/// text with the value of every "Authorization:" header line, and the value of
/// every Signature, OSSAccessKeyId and security-token query parameter, replaced
/// by kRedacted (names compared without regard to case). Everything else, the
/// object name included, stays.
std::string RedactSecrets(const std::string &text);

}  // namespace numbra::oss::client
