/*
 * Supplies the defaults that need code: the user agent and a DefaultRetryStrategy(3, 300).
 */
#include "oss/client/clientoptions.h"

#include "oss/client/defaultretrystrategy.h"

#ifndef NUMBRA_OSS_PLATFORM_NAME
// A build without a platform name reports Unknown in the user agent.
#define NUMBRA_OSS_PLATFORM_NAME "Unknown"
#endif

namespace numbra::oss::client {

std::string DefaultUserAgent() { return std::string("numbra-oss-cpp/1.9.0 (") + NUMBRA_OSS_PLATFORM_NAME + ")"; }

ClientOptions::ClientOptions()
    : userAgent(DefaultUserAgent()), retryStrategy(std::make_shared<DefaultRetryStrategy>(3, 300)) {}

}  // namespace numbra::oss::client
