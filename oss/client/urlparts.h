#pragma once
#include <string>

namespace numbra::oss::client {

/// A URL split into its parts. Scheme and host are stored lower-cased.
struct UrlParts {
    std::string Scheme;    ///< "http", "https", or empty when the text had no "://"
    std::string UserName;  ///< user name of the authority, usually empty
    std::string Password;  ///< password of the authority, usually empty
    std::string Host;      ///< host name or address
    std::string Path = "/";///< path, "/" when the text had none
    int Port = -1;         ///< port, -1 when absent
    std::string Query;     ///< text after "?" without the "?"
    std::string Fragment;  ///< text after "#" without the "#"

    /// Parses scheme "://" [user [":" password] "@"] host [":" port] path "?" query "#" fragment.
    static UrlParts Parse(const std::string &text);
    /// The text form; empty when there is no host.
    std::string ToString() const;
};

}  // namespace numbra::oss::client
