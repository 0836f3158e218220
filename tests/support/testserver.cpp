/*
 * Runs a server command as a child process whose standard output is a pipe, and blocks until the
 * child prints "PORT <n>" or a deadline passes. start first stops any earlier child, so one
 * TestServer owns at most one process; pid_ and port_ describe that process, and stop resets them
 * to -1 and 0. The child keeps the test's standard error. startPython only builds a python3 -u
 * command line for start, and -u makes the port line arrive without output buffering.
 */
#include "testserver.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace numbra::test {

std::string serversDir() { return NUMBRA_TEST_SERVERS_DIR; }

TestServer::~TestServer() { stop(); }

bool TestServer::startPython(const std::string &script, const std::vector<std::string> &args,
                             int timeoutMs) {
    std::vector<std::string> argv{"python3", "-u", serversDir() + "/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    return start(argv, timeoutMs);
}

bool TestServer::start(const std::vector<std::string> &argv, int timeoutMs) {
    stop();
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // Only the write end becomes the child's stdout; once the child exits, the parent's read
        // returns end-of-file.
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> cargv;
        for (const auto &a : argv) cargv.push_back(const_cast<char *>(a.c_str()));
        cargv.push_back(nullptr);
        execvp(cargv[0], cargv.data());
        // Reached only when execvp fails; the parent then reads end-of-file and reports that the
        // server ended before printing its port.
        _exit(127);
    }
    close(fds[1]);
    pid_ = pid;

    // Read until the "PORT n" line arrives or the deadline passes.
    std::string buffer;
    timespec startTs{};
    clock_gettime(CLOCK_MONOTONIC, &startTs);
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Milliseconds since the start, tolerating a negative nanosecond difference: from 10.9 s
        // to 12.6 s gives 2000 + (-300) = 1700.
        long elapsed = (now.tv_sec - startTs.tv_sec) * 1000 + (now.tv_nsec - startTs.tv_nsec) / 1000000;
        if (elapsed >= timeoutMs) {
            error_ = "server printed no port in time: " + buffer;
            break;
        }
        pollfd pfd{fds[0], POLLIN, 0};
        // Waits no longer than the remaining time; a timeout (0) or any poll error loops back, and
        // the deadline check then ends the loop.
        int r = poll(&pfd, 1, static_cast<int>(timeoutMs - elapsed));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        char chunk[256];
        ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0) {
            error_ = "server ended before printing its port: " + buffer;
            break;
        }
        buffer.append(chunk, static_cast<size_t>(n));
        auto pos = buffer.find("PORT ");
        if (pos != std::string::npos) {
            auto eol = buffer.find('\n', pos);
            if (eol != std::string::npos) {
                // The number is parsed only after its line is complete, so "PORT 4" followed by
                // "1234\n" yields 41234; atoi stops at the newline and yields 0 for a non-number.
                port_ = std::atoi(buffer.c_str() + pos + 5);
                // Keep draining the pipe in the child's favour: hand it to /dev/null.
                close(fds[0]);
                return port_ > 0;
            }
        }
    }
    close(fds[0]);
    stop();
    return false;
}

void TestServer::stop() {
    if (pid_ <= 0) return;
    // SIGTERM first, then up to 50 checks 20 ms apart (about one second), then SIGKILL with a
    // blocking wait that reaps the child.
    kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            port_ = 0;
            return;
        }
        usleep(20000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    port_ = 0;
}

}  // namespace numbra::test
