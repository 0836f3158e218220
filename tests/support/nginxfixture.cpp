/*
 * Runs a private nginx for tests. start() makes the folders and the fixed file, optionally a
 * self-signed certificate through the openssl command, then tries fresh loopback ports:
 * writeConfig() writes nginx.conf for them and launch() forks the server. launch() polls until
 * every configured port accepts a connection or the child ends, and stop() ends the child with
 * SIGTERM, then SIGKILL. writeConfig() reads port_, httpsPort_ and docRoot_, so start() sets them
 * before writing the configuration.
 */
#include "nginxfixture.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace numbra::test {
namespace {

// A port that was free a moment ago; nginx may still lose it to someone else,
// in which case start() tries again with new ones.
int freePort() {
    // Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back; 0
    // is returned when any step fails.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

bool accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// Uses the monotonic clock, so wall-clock changes do not stretch the waits: from 2 s 900 ms to 3 s
// 100 ms gives 1000 + (100 - 900) = 200.
long elapsedMs(const timespec &since) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since.tv_sec) * 1000 + (now.tv_nsec - since.tv_nsec) / 1000000;
}

std::string nginxBinary() {
    if (access("/usr/sbin/nginx", X_OK) == 0) return "/usr/sbin/nginx";
    return "nginx";
}

}  // namespace

NginxFixture::~NginxFixture() { stop(); }

std::string NginxFixture::accessLog() const { return readFile(dir_.path() + "/logs/access.log"); }

std::string NginxFixture::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string NginxFixture::httpsUrl(const std::string &path) const {
    return "https://127.0.0.1:" + std::to_string(httpsPort_) + path;
}

bool NginxFixture::addFile(const std::string &name, const std::string &bytes) const {
    return writeFile(docRoot_ + "/" + name, bytes);
}

// Each byte is bits 16 to 23 of a state that advances once per byte from a start derived from
// seed, so the same size and seed always give the same bytes.
std::string NginxFixture::patternBytes(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    unsigned x = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = static_cast<char>(x >> 16);
    }
    return out;
}

bool NginxFixture::writeConfig(bool withTls) {
    const std::string p = dir_.path();
    std::string user;
    if (geteuid() == 0) {
        // Workers would otherwise run as nobody, who cannot read the temp folder.
        const passwd *pw = getpwuid(geteuid());
        const group *gr = getgrgid(getegid());
        if (pw && gr) user = std::string("user ") + pw->pw_name + " " + gr->gr_name + ";\n";
    }
    std::string conf = user +
        "master_process off;\n"
        "worker_processes 1;\n"
        "events { worker_connections 256; }\n"
        "http {\n"
        "  log_format transfers '$request_uri $status \"$http_range\" \"$http_if_range\" $body_bytes_sent';\n"
        "  access_log " + p + "/logs/access.log transfers;\n"
        "  client_body_temp_path " + p + "/tmp/body;\n"
        "  proxy_temp_path " + p + "/tmp/proxy;\n"
        "  fastcgi_temp_path " + p + "/tmp/fastcgi;\n"
        "  uwsgi_temp_path " + p + "/tmp/uwsgi;\n"
        "  scgi_temp_path " + p + "/tmp/scgi;\n"
        "  default_type application/octet-stream;\n"
        "  sendfile on;\n"
        "  server {\n"
        "    listen 127.0.0.1:" + std::to_string(port_) + ";\n";
    // The https listener and certificate lines appear only with withTls; start() has already
    // written the certificate files.
    if (withTls)
        conf += "    listen 127.0.0.1:" + std::to_string(httpsPort_) + " ssl;\n"
                "    ssl_certificate " + p + "/cert.pem;\n"
                "    ssl_certificate_key " + p + "/key.pem;\n";
    // /redirect returns 418, which error_page turns into a 302 served by the internal
    // /_redirect_body location, with the fixed body and the Location header; /slow/ serves the
    // document root at slowRate() bytes per second.
    conf +=
        "    root " + docRoot_ + ";\n"
        "    location = /notfound { return 404 \"nothing here\\n\"; }\n"
        "    location = /redirect { error_page 418 =302 /_redirect_body; return 418; }\n"
        "    location = /_redirect_body {\n"
        "      internal;\n"
        "      alias " + p + "/fixed/redirect-body.txt;\n"
        "      add_header Location /small.bin always;\n"
        "    }\n"
        "    location /slow/ { alias " + docRoot_ + "/; limit_rate " + std::to_string(slowRate()) + "; }\n"
        "  }\n"
        "}\n";
    return writeFile(p + "/nginx.conf", conf);
}

bool NginxFixture::start(bool withTls) {
    // Stopping first means a second start() replaces a running server instead of leaving it
    // behind.
    stop();
    const std::string p = dir_.path();
    docRoot_ = p + "/www";
    std::error_code ec;
    // Folder errors are not checked here; a missing /fixed folder makes the write below fail.
    for (const char *sub : {"/www", "/tmp", "/fixed", "/logs"}) std::filesystem::create_directories(p + sub, ec);
    if (!writeFile(p + "/fixed/redirect-body.txt", "moved body\n")) {
        error_ = "cannot write into " + p;
        return false;
    }
    if (withTls) {
        const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                                " -keyout '" + p + "/key.pem' -out '" + p + "/cert.pem' -days 2"
                                " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >'" + p + "/logs/openssl.out' 2>&1";
        // A nonzero result means openssl failed or could not run; its output went to
        // logs/openssl.out for the message.
        if (std::system(cmd.c_str()) != 0) {
            error_ = "openssl could not make a certificate: " + readFile(p + "/logs/openssl.out");
            return false;
        }
    }
    // Up to five tries. A try whose ports came back 0 or equal launches nothing, and only a
    // failure that mentions the address being in use leads to another try.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freePort();
        httpsPort_ = withTls ? freePort() : 0;
        if (port_ == 0 || (withTls && (httpsPort_ == 0 || httpsPort_ == port_))) continue;
        if (!writeConfig(withTls)) {
            error_ = "cannot write the configuration";
            return false;
        }
        if (launch()) return true;
        // Lost a port to someone else: try again with new ones.
        if (error_.find("Address already in use") == std::string::npos) return false;
    }
    return false;
}

bool NginxFixture::launch() {
    const std::string p = dir_.path();
    const std::string log = p + "/logs/error.log";
    // Removing the old error log keeps earlier launches' lines out of this launch's failure
    // message.
    std::filesystem::remove(log);
    const std::string binary = nginxBinary();
    const std::string conf = p + "/nginx.conf";
    // With "daemon off" and "master_process off", nginx stays in the forked process, so pid_ is
    // the server and waitpid sees it end.
    const std::string globals = "daemon off; pid " + p + "/logs/nginx.pid;";
    pid_t pid = fork();
    if (pid < 0) {
        error_ = "fork failed";
        return false;
    }
    if (pid == 0) {
        // Never outlive the test process, even when it crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        int out = open((p + "/logs/nginx.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        execlp(binary.c_str(), "nginx", "-c", conf.c_str(), "-p", (p + "/").c_str(), "-e", log.c_str(), "-g",
               globals.c_str(), static_cast<char *>(nullptr));
        // Reached only when exec fails; the parent then sees the child end and reports the logs.
        _exit(127);
    }
    pid_ = pid;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    // Polls every 10 ms for up to 15 s. A child that has ended is reaped and reported; otherwise
    // success needs each configured port to accept (httpsPort_ 0 means there is no https port).
    while (elapsedMs(start) < 15000) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "nginx ended: " + readFile(log) + readFile(p + "/logs/nginx.out");
            return false;
        }
        if (accepts(port_) && (httpsPort_ == 0 || accepts(httpsPort_))) return true;
        usleep(10000);
    }
    error_ = "nginx did not accept connections: " + readFile(log);
    stop();
    return false;
}

void NginxFixture::stop() {
    // Sends SIGTERM, then polls up to 250 times 20 ms apart (about 5 s) before SIGKILL and a
    // blocking wait.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 250; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        usleep(20000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace numbra::test
