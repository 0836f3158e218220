#pragma once
#include <string>

namespace numbra::oss::client {

/// The content type for an object key, chosen from the key's last (or, failing that,
/// second-to-last) extension; "application/octet-stream" when neither is known.
std::string MimeTypeForKey(const std::string &key);

/// Number of rows of the extension table (for tests of the table itself).
size_t MimeTypeTableSize();

}  // namespace numbra::oss::client
