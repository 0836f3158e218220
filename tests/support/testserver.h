#pragma once
// Starts a local test server as a child process and learns its port.
//
// The server is any command that binds 127.0.0.1 on port 0 and prints one line
// "PORT <n>" on its standard output once it listens. Everything it prints after
// that line is ignored. The server is stopped (SIGTERM, then SIGKILL) when the
// TestServer is destroyed.
#include <string>
#include <vector>

namespace numbra::test {

class TestServer {
public:
    TestServer() = default;
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    /// Starts argv[0] with the arguments; returns false (with error()) when the
    /// process cannot start or prints no port within the timeout.
    bool start(const std::vector<std::string> &argv, int timeoutMs = 15000);
    /// Starts a Python program from tests/servers/ with the given arguments.
    bool startPython(const std::string &script, const std::vector<std::string> &args = {},
                     int timeoutMs = 15000);
    void stop();

    int port() const { return port_; }
    int pid() const { return pid_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    const std::string &error() const { return error_; }

private:
    int pid_ = -1;
    int port_ = 0;
    std::string error_;
};

/// The path of a file under tests/servers/.
std::string serversDir();

}  // namespace numbra::test
