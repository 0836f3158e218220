/*
 * Implements HMAC-SHA1 signing with OpenSSL's HMAC call and encodes the digest with Base64Encode
 * from utils.
 */
#include "oss/client/signer.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "oss/client/utils.h"

namespace numbra::oss::client {

Signer::~Signer() = default;

HmacSha1Signer::HmacSha1Signer() : Signer(HmacSha1, "HMAC-SHA1", "1.0") {}

HmacSha1Signer::~HmacSha1Signer() = default;

std::string HmacSha1Signer::Generate(const std::string &data, const std::string &key) const {
    // Empty data signs to empty text, the same result as a failed computation.
    if (data.empty()) return std::string();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char *>(data.data()),
              data.size(), digest, &length)) {
        return std::string();
    }
    // The 20-byte SHA-1 digest becomes 28 Base64 characters.
    return Base64Encode(digest, length);
}

}  // namespace numbra::oss::client
