/*
 * Keeps headers in a case-insensitive map, so adding, removing and looking up names ignore ASCII
 * case.
 */
#include "oss/client/httpmessage.h"

#include <iostream>

namespace numbra::oss::client {

HttpMessage::~HttpMessage() = default;

// The map's operator[] keeps the first spelling of an existing name, so a re-add only replaces the
// value.
void HttpMessage::AddHeader(const std::string &name, const std::string &value) { headers_[name] = value; }

void HttpMessage::RemoveHeader(const std::string &name) { headers_.erase(name); }

bool HttpMessage::HasHeader(const std::string &name) const { return headers_.count(name) != 0; }

std::string HttpMessage::Header(const std::string &name) const {
    auto it = headers_.find(name);
    return it == headers_.end() ? std::string() : it->second;
}

}  // namespace numbra::oss::client
