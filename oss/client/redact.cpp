/*
 * Removes credential values from text meant for logs, using two case-insensitive regular
 * expressions that are built once.
 */
#include "oss/client/redact.h"

#include <regex>

namespace numbra::oss::client {

std::string RedactSecrets(const std::string &text) {
    static const std::regex header(R"((^|[\r\n])(authorization[ \t]*:[ \t]*)[^\r\n]*)",
                                   std::regex::icase | std::regex::ECMAScript);
    static const std::regex parameter(R"(([?&](?:signature|ossaccesskeyid|security-token)=)[^&#\s"']*)",
                                      std::regex::icase | std::regex::ECMAScript);
    // The header pass keeps the line start and "Authorization:" and replaces the rest of that
    // line. The parameter pass turns "?Signature=abc&x=1" into "?Signature=<redacted>&x=1".
    std::string out = std::regex_replace(text, header, std::string("$1$2") + kRedacted);
    return std::regex_replace(out, parameter, std::string("$1") + kRedacted);
}

}  // namespace numbra::oss::client
