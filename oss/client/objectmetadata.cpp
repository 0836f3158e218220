/*
 * Keeps standard headers and user metadata apart, then merges them into one header set for
 * sending, with a prefix on each user name.
 */
#include "oss/client/objectmetadata.h"

namespace numbra::oss::client {

std::string ObjectMetaData::ContentType() const {
    auto it = httpMetaData_.find("Content-Type");
    return it == httpMetaData_.end() ? std::string() : it->second;
}

HeaderCollection ObjectMetaData::ToHeaderCollection() const {
    HeaderCollection headers = httpMetaData_;
    // E.g. user entry "owner" becomes "x-oss-meta-owner"; it overwrites a standard entry of the
    // same full name.
    for (const auto &entry : userMetaData_) headers["x-oss-meta-" + entry.first] = entry.second;
    return headers;
}

}  // namespace numbra::oss::client
