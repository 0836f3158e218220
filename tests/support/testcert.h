#pragma once
// A self-signed certificate for 127.0.0.1, made by the openssl command, and
// the environment that makes the local Python servers serve HTTPS with it.
#include <cstdlib>
#include <string>

namespace numbra::test {

struct TestCertificate {
    std::string certificate;  ///< PEM; also the CA that signed it
    std::string key;          ///< PEM

    /// Writes folder/cert.pem and folder/key.pem; false when openssl failed.
    bool make(const std::string &folder) {
        certificate = folder + "/cert.pem";
        key = folder + "/key.pem";
        const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                                    " -keyout '" + key + "' -out '" + certificate +
                                    "' -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
                                    " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
};

/// While it lives, Python servers started from tests/servers serve HTTPS with
/// the certificate.
class TlsServerEnvironment {
public:
    explicit TlsServerEnvironment(const TestCertificate &certificate) {
        setenv("LOCALSERVER_TLS_CERT", certificate.certificate.c_str(), 1);
        setenv("LOCALSERVER_TLS_KEY", certificate.key.c_str(), 1);
    }
    ~TlsServerEnvironment() {
        unsetenv("LOCALSERVER_TLS_CERT");
        unsetenv("LOCALSERVER_TLS_KEY");
    }
    TlsServerEnvironment(const TlsServerEnvironment &) = delete;
    TlsServerEnvironment &operator=(const TlsServerEnvironment &) = delete;
};

}  // namespace numbra::test
