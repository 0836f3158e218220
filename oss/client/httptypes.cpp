/*
 * Gives the text names of methods and schemes, the ASCII case-folding order behind header maps,
 * and the default in-memory body stream.
 */
#include "oss/client/httptypes.h"

#include <sstream>

namespace numbra::oss::client {

const char *MethodName(HttpMethod method) {
    static const char *const names[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "PATCH", "TRACE"};
    // The enum value indexes the table; a value outside 0..8, such as a cast 9, yields empty text.
    auto index = static_cast<unsigned>(method);
    return index < sizeof names / sizeof names[0] ? names[index] : "";
}

const char *SchemeName(Scheme scheme) { return scheme == Scheme::Https ? "https" : "http"; }

bool CaseInsensitiveLess::operator()(const std::string &a, const std::string &b) const {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        // Only A-Z are shifted by 32, so "Content-Type" equals "content-type" while bytes above
        // 127 compare unchanged.
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb) return ca < cb;
    }
    // With a shared prefix, the shorter name sorts first.
    return a.size() < b.size();
}

std::shared_ptr<std::iostream> DefaultIOStreamFactory() { return std::make_shared<std::stringstream>(); }

}  // namespace numbra::oss::client
