/*
 * Reads upload facts from the response headers, looking each one up by its exact name.
 */
#include "oss/client/serviceresult.h"

#include <cstdlib>

namespace numbra::oss::client {

std::string PutObjectResult::ETag() const {
    auto it = Headers().find("ETag");
    return it == Headers().end() ? std::string() : it->second;
}

uint64_t PutObjectResult::CRC64() const {
    auto it = Headers().find("x-oss-hash-crc64ecma");
    // Text without leading decimal digits also gives 0, like an absent header.
    return it == Headers().end() ? 0 : std::strtoull(it->second.c_str(), nullptr, 10);
}

}  // namespace numbra::oss::client
