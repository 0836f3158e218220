#pragma once
// A private nginx (Debian nginx-light) on 127.0.0.1 for network tests and
// benchmarks, started with a generated configuration in a temporary prefix.
//
// Plain HTTP (url()) serves the document root (docRoot(), files may be added
// at any time with addFile()) and these fixed answers:
//   /notfound         404 with the body "nothing here\n"
//   /redirect         302, Location: /small.bin (relative), body "moved body\n"
//   /slow/<file>      <file> from the document root, throttled to slowRate()
//                     bytes per second
// HTTPS (httpsUrl()) serves the same document root with a self-signed
// certificate for 127.0.0.1 made by the openssl command at start; caFile() is
// that certificate, for NUMBRA_CA_FILE.
// Each fixture starts its own server; it is stopped on destruction.
#include <string>

#include "tempdir.h"

namespace numbra::test {

class NginxFixture {
public:
    NginxFixture() = default;
    ~NginxFixture();
    NginxFixture(const NginxFixture &) = delete;
    NginxFixture &operator=(const NginxFixture &) = delete;

    /// Writes the configuration, makes the certificate, starts nginx and waits
    /// until both ports accept connections. False (with error()) on failure.
    /// withTls = false skips the certificate and the https server.
    bool start(bool withTls = true);
    void stop();

    int port() const { return port_; }
    int httpsPort() const { return httpsPort_; }
    /// "http://127.0.0.1:<port>" + path (path starts with "/").
    std::string url(const std::string &path) const;
    /// One line per answered request: "<uri> <status> "<Range>" "<If-Range>" <body bytes>".
    std::string accessLog() const;
    std::string httpsUrl(const std::string &path) const;

    const std::string &docRoot() const { return docRoot_; }
    /// The server's certificate (PEM), which is its own CA.
    std::string caFile() const { return dir_.path() + "/cert.pem"; }
    /// Writes docRoot()/name; false when it cannot be written.
    bool addFile(const std::string &name, const std::string &bytes) const;
    /// A file of size bytes of varied (non-repeating within 256) content.
    static std::string patternBytes(std::size_t size, unsigned seed = 0);

    static constexpr int slowRate() { return 32 * 1024; }
    const std::string &error() const { return error_; }

private:
    bool writeConfig(bool withTls);
    bool launch();

    TempDir dir_;
    std::string docRoot_;
    std::string error_;
    int pid_ = -1;
    int port_ = 0;
    int httpsPort_ = 0;
};

}  // namespace numbra::test
