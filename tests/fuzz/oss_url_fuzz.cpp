// URLs as configured endpoints: parsed, composed again, and the composed
// text parsed once more.
#include <string>

#include "oss/client/urlparts.h"

using numbra::oss::client::UrlParts;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const UrlParts parts = UrlParts::Parse(text);
    const std::string composed = parts.ToString();
    if (composed.empty()) return 0;
    const UrlParts again = UrlParts::Parse(composed);
    (void)again.ToString();
    return 0;
}
