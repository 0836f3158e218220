/*
 * Checks endpoint, bucket and key names, builds the host, path and query of request URLs, and
 * builds the canonical string that is signed. HostPart and PathPart share the IPv4 rule: for an
 * IPv4 endpoint the bucket moves from the host into the path. CanonicalString uses the
 * sub-resource set to pick which query parameters are signed, while QueryText sends all of them.
 */
#include "oss/client/ossutils.h"

#include <regex>
#include <set>

#include "oss/client/urlparts.h"
#include "oss/client/utils.h"

namespace numbra::oss::client {

namespace {

const std::set<std::string> &SubResourceSet() {
    // A function-local static, built once on first use; a parameter outside this set is sent but
    // not signed.
    static const std::set<std::string> names{
        "acl", "location", "bucketInfo", "stat", "referer", "cors", "website", "restore", "logging", "symlink",
        "qos", "uploadId", "uploads", "partNumber", "response-content-type", "response-content-language",
        "response-expires", "response-cache-control", "response-content-disposition", "response-content-encoding",
        "append", "position", "lifecycle", "delete", "live", "status", "comp", "vod", "startTime", "endTime",
        "x-oss-process", "security-token", "objectMeta", "callback", "callback-var", "tagging", "policy",
        "requestPayment", "x-oss-traffic-limit", "encryption", "qosInfo", "versioning", "versionId", "versions",
        "x-oss-request-payer", "sequential", "inventory", "inventoryId", "continuation-token", "worm", "wormId",
        "wormExtend"};
    return names;
}

// User info appears when either the name or the password is set, and the password only when it is
// not empty. A Port of -1 leaves the port out; e.g. host "h" with port 8080 gives "h:8080".
std::string Authority(const UrlParts &url) {
    std::string text;
    if (!url.UserName.empty() || !url.Password.empty()) {
        text += url.UserName;
        if (!url.Password.empty()) text += ":" + url.Password;
        text += "@";
    }
    text += url.Host;
    if (url.Port != -1) text += ":" + std::to_string(url.Port);
    return text;
}

}  // namespace

bool IsValidEndpoint(const std::string &endpoint) {
    const std::string host = UrlParts::Parse(endpoint).Host;
    if (host.empty()) return false;
    for (unsigned char c : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool IsValidBucketName(const std::string &bucket) {
    // E.g. "ab" fails, because the middle part needs at least one character; "a-b" passes.
    static const std::regex rule("^[a-z0-9][a-z0-9\\-]{1,61}[a-z0-9]$");
    return !bucket.empty() && std::regex_match(bucket, rule);
}

bool IsValidObjectKey(const std::string &key) {
    // The size counts bytes, so each byte of a multibyte UTF-8 character counts.
    return !key.empty() && key.size() <= 1023 && key[0] != '/' && key[0] != '\\';
}

bool IsIpv4Host(const std::string &host) {
    // regex_match needs the whole host to match, so "1.2.3.4.5" and names fail. Each part is 0 to
    // 255 without leading zeros, so "01" fails.
    static const std::regex rule(
        "((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])\\.){3}(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])");
    return std::regex_match(host, rule);
}

std::string HostPart(const std::string &endpoint, const std::string &bucket, bool isCname) {
    UrlParts url = UrlParts::Parse(endpoint);
    // An endpoint without a scheme gets http.
    if (url.Scheme.empty()) url.Scheme = "http";
    if (!bucket.empty() && !isCname && !IsIpv4Host(url.Host)) url.Host = ToLower(bucket + "." + url.Host);
    return url.Scheme + "://" + Authority(url);
}

std::string PathPart(const std::string &endpoint, const std::string &bucket, const std::string &key) {
    std::string path = "/";
    if (IsIpv4Host(UrlParts::Parse(endpoint).Host)) path += bucket + "/";
    return path + PercentEncode(key);
}

std::string QueryText(const ParameterCollection &parameters) {
    std::string text;
    for (const auto &parameter : parameters) {
        // Every pair is led by "&", and the first one is cut at the end: {"a":"1","b":""} gives
        // "a=1&b", and an empty collection gives "".
        text += "&" + PercentEncode(parameter.first);
        if (!parameter.second.empty()) text += "=" + PercentEncode(parameter.second);
    }
    return text.empty() ? text : text.substr(1);
}

bool IsSubResource(const std::string &name) { return SubResourceSet().count(name) != 0; }

std::string CanonicalString(const std::string &method, const std::string &resource, const std::string &date,
                            const HeaderCollection &headers, const ParameterCollection &parameters) {
    // The first lines are the method, Content-MD5, Content-Type and the date, each ended by a
    // newline even when empty.
    std::string text = method + "\n";
    auto md5 = headers.find("Content-MD5");
    if (md5 != headers.end()) text += md5->second;
    text += "\n";
    auto type = headers.find("Content-Type");
    if (type != headers.end()) text += type->second;
    text += "\n";
    text += date + "\n";
    for (const auto &header : headers) {
        // The transport does not send headers with empty values; signing them would
        // describe a request other than the one the server receives.
        if (header.second.empty()) continue;
        // Names are lowered and trimmed before the prefix test, so "X-OSS-Meta-A" counts; values
        // are trimmed too.
        std::string name = Trim(ToLower(header.first));
        if (name.compare(0, 6, "x-oss-") == 0) text += name + ":" + Trim(header.second) + "\n";
    }
    // E.g. PUT with type "image/png", date D, token header T, resource "/bkt/a.png" and parameter
    // acl gives "PUT\n\nimage/png\nD\nx-oss-security-token:T\n/bkt/a.png?acl".
    text += resource;
    char separator = '?';
    for (const auto &parameter : parameters) {
        // Only sub-resources are appended, raw and without encoding; the first gets "?" and later
        // ones "&".
        if (!IsSubResource(parameter.first)) continue;
        text += separator;
        separator = '&';
        text += parameter.first;
        if (!parameter.second.empty()) text += "=" + parameter.second;
    }
    return text;
}

}  // namespace numbra::oss::client
