#pragma once
// Naming rules, URL composition and the canonical string of request signing.
#include <string>

#include "oss/client/httptypes.h"

namespace numbra::oss::client {

/// True when the endpoint's host is not empty and made only of ASCII letters, digits, "-", "." and "_".
bool IsValidEndpoint(const std::string &endpoint);

/// True for 3 to 63 lower-case letters, digits and "-", starting and ending with a letter or digit.
bool IsValidBucketName(const std::string &bucket);

/// True for 1 to 1023 bytes not starting with "/" or "\".
bool IsValidObjectKey(const std::string &key);

/// True when the host is a dotted-quad IPv4 address.
bool IsIpv4Host(const std::string &host);

/// scheme "://" authority of requests to the bucket: the bucket goes in front of the host
/// unless it is empty, the endpoint is a CNAME or the host is an IPv4 address.
std::string HostPart(const std::string &endpoint, const std::string &bucket, bool isCname);

/// "/" [bucket "/" for IPv4 endpoints] PercentEncode(key).
std::string PathPart(const std::string &endpoint, const std::string &bucket, const std::string &key);

/// "name=value" pairs in byte order, percent-encoded, joined with "&"; "=value" left out for empty values.
std::string QueryText(const ParameterCollection &parameters);

/// True when a query parameter takes part in the signature.
bool IsSubResource(const std::string &name);

/// The text that is signed: method, Content-MD5, Content-Type, date, "x-oss-" headers
/// (those with empty values are left out, as the transport does not send them),
/// resource and signed sub-resources, as lines.
std::string CanonicalString(const std::string &method, const std::string &resource, const std::string &date,
                            const HeaderCollection &headers, const ParameterCollection &parameters);

}  // namespace numbra::oss::client
