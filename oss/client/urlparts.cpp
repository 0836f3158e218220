/*
 * Splits URL text into UrlParts and joins them back. Parse first cuts the fragment and query off
 * the right end, then the scheme off the left, then splits authority from path, so each later
 * search sees only what is left.
 */
#include "oss/client/urlparts.h"

#include "oss/client/utils.h"

namespace numbra::oss::client {

UrlParts UrlParts::Parse(const std::string &text) {
    UrlParts url;
    std::string rest = text;

    // The fragment is cut first so that a '?' or '/' after '#' stays in the fragment.
    auto fragmentAt = rest.find('#');
    if (fragmentAt != std::string::npos) {
        url.Fragment = rest.substr(fragmentAt + 1);
        rest.resize(fragmentAt);
    }
    auto queryAt = rest.find('?');
    if (queryAt != std::string::npos) {
        url.Query = rest.substr(queryAt + 1);
        rest.resize(queryAt);
    }
    auto schemeEnd = rest.find("://");
    if (schemeEnd != std::string::npos) {
        url.Scheme = ToLower(rest.substr(0, schemeEnd));
        rest.erase(0, schemeEnd + 3);
    }
    auto pathAt = rest.find('/');
    std::string authority = rest.substr(0, pathAt);
    if (pathAt != std::string::npos) url.Path = rest.substr(pathAt);

    // The last '@' ends the user part, so an '@' inside a password stays in the password.
    auto at = authority.rfind('@');
    if (at != std::string::npos) {
        std::string user = authority.substr(0, at);
        authority.erase(0, at + 1);
        auto colon = user.find(':');
        url.UserName = user.substr(0, colon);
        if (colon != std::string::npos) url.Password = user.substr(colon + 1);
    }
    auto colon = authority.rfind(':');
    if (colon != std::string::npos) {
        std::string port = authority.substr(colon + 1);
        // Only one to five digits count as a port: "[::1]" keeps its colons in Host, while "h:"
        // just loses the trailing colon and Port stays -1.
        bool digits = !port.empty() && port.size() <= 5;
        for (char c : port) digits = digits && c >= '0' && c <= '9';
        if (digits) {
            url.Port = std::stoi(port);
            authority.resize(colon);
        } else if (port.empty()) {
            authority.resize(colon);
        }
    }
    url.Host = ToLower(authority);
    return url;
}

std::string UrlParts::ToString() const {
    if (Host.empty()) return std::string();
    std::string text = Scheme + "://";
    if (!UserName.empty() || !Password.empty()) {
        text += UserName;
        if (!Password.empty()) text += ":" + Password;
        text += "@";
    }
    text += Host;
    if (Port != -1) text += ":" + std::to_string(Port);
    // Parse always leaves a path starting with '/', so an empty Path only arises when set
    // directly; it is written as "/".
    text += Path.empty() ? std::string("/") : Path;
    if (!Query.empty()) text += "?" + Query;
    if (!Fragment.empty()) text += "#" + Fragment;
    return text;
}

}  // namespace numbra::oss::client
