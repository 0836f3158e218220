#pragma once
#include <string>

namespace numbra::oss::client {

/// Access key id, access key secret and security token.
class Credentials {
public:
    /// Credentials from the three texts (the token may be empty).
    Credentials(const std::string &accessKeyId, const std::string &accessKeySecret,
                const std::string &securityToken = std::string())
        : accessKeyId_(accessKeyId), accessKeySecret_(accessKeySecret), securityToken_(securityToken) {}

    /// The access key id.
    const std::string &AccessKeyId() const { return accessKeyId_; }
    /// The access key secret.
    const std::string &AccessKeySecret() const { return accessKeySecret_; }
    /// The security token; empty for long-term keys.
    const std::string &SecurityToken() const { return securityToken_; }

private:
    std::string accessKeyId_;
    std::string accessKeySecret_;
    std::string securityToken_;
};

/// Supplies the current credentials.
class CredentialsProvider {
public:
    virtual ~CredentialsProvider() = default;
    /// The credentials to sign the next request with.
    virtual Credentials GetCredentials() = 0;
};

/// Always supplies the same credentials.
class SimpleCredentialsProvider : public CredentialsProvider {
public:
    /// Holds the given credentials.
    explicit SimpleCredentialsProvider(const Credentials &credentials) : credentials_(credentials) {}
    /// Holds the given texts as credentials.
    SimpleCredentialsProvider(const std::string &accessKeyId, const std::string &accessKeySecret,
                              const std::string &securityToken = std::string())
        : credentials_(accessKeyId, accessKeySecret, securityToken) {}
    /// See CredentialsProvider::GetCredentials.
    Credentials GetCredentials() override { return credentials_; }

private:
    Credentials credentials_;
};

}  // namespace numbra::oss::client
