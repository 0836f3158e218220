#include "oss/client/defaultretrystrategy.h"

namespace numbra::oss::client {

bool DefaultRetryStrategy::ShouldRetry(const ClientError &error, long attempts) const {
    if (attempts >= maxRetries_) return false;
    const int status = error.Status();
    if (status == 403 && error.Message().find("RequestTimeTooSkewed") != std::string::npos) return true;
    if (status >= 500 && status <= 598) return true;
    switch (status) {
    case 200007:  // could not connect
    case 200018:  // partial file
    case 200023:  // write error
    case 200028:  // operation timed out
    case 200052:  // got nothing
    case 200055:  // send error
    case 200056:  // receive error
        return true;
    default:
        return false;
    }
}

long DefaultRetryStrategy::DelayMs(const ClientError &, long attempts) const {
    if (attempts < 0) attempts = 0;
    if (attempts > 20) attempts = 20;
    return scaleFactorMs_ * (1L << attempts);
}

}  // namespace numbra::oss::client
