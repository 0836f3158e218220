#pragma once
#include <string>

namespace numbra::oss::client {

/// A signature algorithm.
class Signer {
public:
    /// Kind numbers of the known algorithms.
    enum Kind { HmacSha1 = 0 };

    virtual ~Signer();
    /// Signs data with the key; empty text when data is empty or the computation fails.
    virtual std::string Generate(const std::string &data, const std::string &key) const = 0;

    /// The algorithm's kind.
    Kind Type() const { return kind_; }
    /// The algorithm's name, e.g. "HMAC-SHA1".
    const std::string &Name() const { return name_; }
    /// The algorithm's version, e.g. "1.0".
    const std::string &Version() const { return version_; }

protected:
    /// For subclasses.
    Signer(Kind kind, const std::string &name, const std::string &version)
        : kind_(kind), name_(name), version_(version) {}

private:
    Kind kind_;
    std::string name_;
    std::string version_;
};

/// HMAC-SHA1 encoded in standard Base64 with padding (28 characters).
class HmacSha1Signer : public Signer {
public:
    HmacSha1Signer();
    ~HmacSha1Signer() override;
    /// See Signer::Generate.
    std::string Generate(const std::string &data, const std::string &key) const override;
};

}  // namespace numbra::oss::client
