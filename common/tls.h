#pragma once
// How every HTTPS client of the host checks its peers (header-only, Qt-free).
//
// Peers and host names are verified by default. NUMBRA_CA_FILE names a PEM
// bundle whose certificates are trusted in addition to the system's roots.
// NUMBRA_TLS_INSECURE=1 turns verification off altogether; it exists for
// debugging against hosts with broken certificates and is announced by one
// warning line at start.
//
// libcurl's CURLOPT_CAINFO replaces the system bundle instead of adding to it,
// so for libcurl the system bundle and the extra file are joined into one
// bundle in memory and handed over with CURLOPT_CAINFO_BLOB.
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>

namespace numbra::tls {

inline constexpr char kCaFileVariable[] = "NUMBRA_CA_FILE";
inline constexpr char kInsecureVariable[] = "NUMBRA_TLS_INSECURE";
inline constexpr char kInsecureWarning[] =
    "warning: NUMBRA_TLS_INSECURE=1: TLS certificates and host names are NOT verified";

/// True when NUMBRA_TLS_INSECURE is "1".
inline bool insecure() {
    const char *value = std::getenv(kInsecureVariable);
    return value && std::string(value) == "1";
}

/// The extra CA bundle's path ($NUMBRA_CA_FILE), empty when not set.
inline std::string extraCaFile() {
    const char *value = std::getenv(kCaFileVariable);
    return value ? std::string(value) : std::string();
}

/// The whole content of path; empty when it cannot be read.
inline std::string readWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/// libcurl's own default bundle path, else Debian's.
inline std::string systemCaBundlePath() {
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    if (info && info->cainfo && *info->cainfo) return info->cainfo;
    return "/etc/ssl/certs/ca-certificates.crt";
}

/// The system bundle followed by $NUMBRA_CA_FILE; empty when no extra file is
/// set. Made again only when the variable changes.
inline std::string combinedCaBundle() {
    static std::mutex lock;
    static std::string madeFor;
    static std::string bundle;
    const std::string extra = extraCaFile();
    std::lock_guard<std::mutex> guard(lock);
    if (extra.empty()) return {};
    if (extra != madeFor) {
        const std::string added = readWholeFile(extra);
        if (added.empty()) {
            std::fprintf(stderr, "warning: %s=%s cannot be read; only the system's roots are trusted\n",
                         kCaFileVariable, extra.c_str());
        }
        bundle = readWholeFile(systemCaBundlePath());
        if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
        bundle += added;
        madeFor = extra;
    }
    return bundle;
}

/// Verification on (peer and host name) with the combined roots, or off when
/// NUMBRA_TLS_INSECURE=1. The bundle is copied into the handle.
inline void applyToCurl(CURL *handle) {
    if (insecure()) {
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
        return;
    }
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string bundle = combinedCaBundle();
    if (bundle.empty()) return;
#if LIBCURL_VERSION_NUM >= 0x074d00
    curl_blob blob{const_cast<char *>(bundle.data()), bundle.size(), CURL_BLOB_COPY};
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
#else
    curl_easy_setopt(handle, CURLOPT_CAINFO, extraCaFile().c_str());
#endif
}

}  // namespace numbra::tls
