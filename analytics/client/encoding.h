#pragma once
// The encodings of a batch body: gzip, Base64 and percent-encoding.
#include <string>

namespace numbra::analytics::client {

/// The form body of one batch: "data_list=" + UrlEncode(Base64Encode(gzip
/// level 9 of text)) + "&gzip=1". Returns false (body untouched) when the
/// compression fails.
bool EncodeBody(const std::string &text, std::string &body);

/// One complete gzip member of data, deflated at the given level (0-9).
/// Returns false with a message on standard error when zlib fails.
bool GzipCompress(const std::string &data, int level, std::string &out);

/// Standard Base64 with '=' padding and no line breaks.
std::string Base64Encode(const std::string &bytes);

/// Percent-encoding: letters, digits and "-_.~" stay, every other byte becomes
/// '%' and two upper-case hexadecimal digits.
std::string UrlEncode(const std::string &text);

/// The reverse of UrlEncode, where '+' also stands for a space. A '%' not
/// followed by two hexadecimal digits is kept as it is.
std::string UrlDecode(const std::string &text);

}  // namespace numbra::analytics::client
