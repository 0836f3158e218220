// Real echo probes of the loopback address, checked against what a capture
// socket sees on the wire and against the kernel's own ping, and the fallback
// to an echo datagram socket inside a private network namespace.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "diagnostics/icmpprobe.h"

using namespace numbra::diagnostics;

namespace {

using Bytes = std::vector<unsigned char>;

const QString kHeader = QStringLiteral("Pinging 127.0.0.1 with 32 bytes of data: ");

/// The series text of n answered probes of 127.0.0.1, any round-trip time.
QRegularExpression seriesPattern(int n, const QString &ttl = QStringLiteral("64")) {
    // The header followed by exactly n reply lines, each led by three spaces, anchored at both
    // ends so no extra text is allowed; the time is any number of digits.
    return QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(kHeader) +
                              QStringLiteral("(   Reply from 127\\.0\\.0\\.1: bytes = 32 time = \\d+ ms TTL = %1){%2}$")
                                  .arg(ttl)
                                  .arg(n));
}

// RFC 1071 over big-endian words, independent of the code under test.
std::uint16_t checksumBigEndian(const unsigned char *bytes, std::size_t size) {
    // Sums 16-bit words with the first byte high; an odd trailing byte is padded with a zero low
    // byte. Carries are folded back in until the sum fits 16 bits, for example 0x1FFFE becomes
    // 0xFFFF. A message that includes its own correct checksum sums to 0xFFFF, so the complement
    // is 0.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; i += 2) sum += (unsigned(bytes[i]) << 8) | (i + 1 < size ? bytes[i + 1] : 0);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

/// A raw ICMP socket that sees every ICMP datagram the host receives; on the
/// loopback that includes the probe's own requests.
class Capture {
public:
    // ttl is taken from the IP header; icmp holds the ICMP message from its type byte onward.
    struct Packet {
        int ttl;
        Bytes icmp;
        std::uint8_t type() const { return icmp[0]; }
        // Copies the two bytes as stored, with no byte-order conversion, so values compare against
        // whatever order the probe wrote.
        std::uint16_t field16(std::size_t at) const {
            std::uint16_t v;
            std::memcpy(&v, &icmp[at], 2);
            return v;
        }
    };

    // Opening a raw socket needs privilege; ok() reports whether it worked, and the tests skip
    // when it did not.
    Capture() : fd_(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)) {}
    ~Capture() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    /// The loopback echo packets of this process seen so far.
    std::vector<Packet> drain() {
        std::vector<Packet> out;
        // The identifier the probe is expected to place in its echo messages: the low 16 bits of
        // the process id.
        const std::uint16_t id = static_cast<std::uint16_t>(::getpid() & 0xFFFF);
        unsigned char buffer[2048];
        for (;;) {
            // Non-blocking: the loop ends as soon as the queue is empty, so drain only returns
            // what has already arrived.
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) break;
            // The IP header length is the low nibble of the first byte in 32-bit words, for
            // example 5 gives 20 bytes; datagrams too short for an 8-byte ICMP header are skipped.
            const std::size_t header = (buffer[0] & 0x0F) * 4u;
            if (static_cast<std::size_t>(n) < header + 8) continue;
            Packet p{buffer[8], Bytes(buffer + header, buffer + n)};
            in_addr source;
            std::memcpy(&source, buffer + 12, 4);
            if (source.s_addr != htonl(INADDR_LOOPBACK) || (p.type() != 8 && p.type() != 0) || p.field16(4) != id)
                continue;
            out.push_back(p);
        }
        return out;
    }

private:
    int fd_;
};

std::string run(const std::string &command) {
    std::string out;
    // Runs the command through the shell and returns everything it wrote to standard output; an
    // empty string if the pipe cannot be opened.
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char chunk[512];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    ::pclose(pipe);
    return out;
}

TEST(LoopbackPing, SeriesAgreesWithTheWireAndTheKernelsPing) {
    Capture capture;
    if (!capture.ok()) {
        // A failure to open a raw socket is only accepted as a reason to skip for a user other
        // than root.
        ASSERT_NE(::geteuid(), 0u) << "root may open raw sockets: " << std::strerror(errno);
        GTEST_SKIP() << "no raw sockets for this user";
    }

    const QString first = IcmpProbe::series(2, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(seriesPattern(2).match(first).hasMatch()) << first.toStdString();
    // Drained after each series so requests and replies from both series are collected in order.
    std::vector<Capture::Packet> packets = capture.drain();

    const QString second = IcmpProbe::series(1, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(seriesPattern(1).match(second).hasMatch()) << second.toStdString();
    for (const Capture::Packet &p : capture.drain()) packets.push_back(p);

    std::vector<std::uint16_t> requests, replies;
    for (const Capture::Packet &p : packets) {
        if (p.type() == 8) {
            requests.push_back(p.field16(6));
            // 44 bytes: the 8-byte ICMP header, four more bytes, then 32 data bytes that must all
            // be zero; the checksum over the whole message must come out to zero.
            ASSERT_EQ(p.icmp.size(), 44u);
            EXPECT_EQ(checksumBigEndian(p.icmp.data(), p.icmp.size()), 0) << "request " << p.field16(6);
            EXPECT_EQ(Bytes(p.icmp.begin() + 12, p.icmp.end()), Bytes(32, 0));
        } else {
            replies.push_back(p.field16(6));
            EXPECT_EQ(p.ttl, 64) << "reply " << p.field16(6);
            EXPECT_EQ(p.icmp.size(), 44u);
        }
    }
    // The process's first probe carries 1; the counter runs on across series.
    EXPECT_EQ(requests, (std::vector<std::uint16_t>{1, 2, 3}));
    // Each request is answered with the same sequence number, and replies carry the loopback's TTL
    // of 64.
    EXPECT_EQ(replies, (std::vector<std::uint16_t>{1, 2, 3}));

    // The kernel's ping sends the same 32 data bytes and sees the same TTL.
    const std::string kernel = run("LC_ALL=C ping -n -c 1 -s 32 127.0.0.1 2>&1");
    // The system ping with 32 data bytes reports 40 bytes, which is those 32 plus the 8-byte ICMP
    // header, and the same TTL the series text shows.
    EXPECT_NE(kernel.find("40 bytes from 127.0.0.1: icmp_seq=1 ttl=64 "), std::string::npos) << kernel;
}

TEST(LoopbackPing, CountZeroAndAddressesThatAreNotDotted) {
    Capture capture;
    if (!capture.ok()) {
        ASSERT_NE(::geteuid(), 0u) << "root may open raw sockets: " << std::strerror(errno);
        GTEST_SKIP() << "no raw sockets for this user";
    }
    // A count of zero yields the header alone.
    EXPECT_EQ(IcmpProbe::series(0, QStringLiteral("127.0.0.1")), kHeader);
    for (const char *destination : {"localhost", "host.example", "300.1.2.3", ""}) {
        const QString text = IcmpProbe::series(1, QString::fromLatin1(destination));
        // Nothing is sent and no reply line is made up.
        EXPECT_EQ(text, QStringLiteral("Pinging %1 with 32 bytes of data: ").arg(QString::fromLatin1(destination)));
    }
    // Neither the zero count nor any of the bad destinations put an echo message on the loopback.
    EXPECT_TRUE(capture.drain().empty());
}

std::size_t openDescriptors() {
    // The count includes "." and ".." and the directory's own descriptor, which are the same on
    // both calls, so only a leaked socket changes the difference.
    std::size_t n = 0;
    if (DIR *dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++n;
        ::closedir(dir);
    }
    return n;
}

TEST(LoopbackPing, ProbesReleaseTheirSockets) {
    const std::size_t before = openDescriptors();
    // Fifty probes, each destroyed at the end of its loop pass; any socket a probe keeps open
    // would raise the count.
    for (int i = 0; i < 50; ++i) {
        IcmpProbe probe;
        IcmpReply reply;
        probe.probe("127.0.0.1", &reply, 2000);
    }
    EXPECT_EQ(openDescriptors(), before);
}

// ---- fallback to the echo datagram socket ----------------------------------

bool writeText(const char *path, const char *text) {
    // Opens an existing file only, with no O_CREAT; true only if every byte was written in one
    // call.
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text, std::strlen(text)) == static_cast<ssize_t>(std::strlen(text));
    ::close(fd);
    return ok;
}

bool loopbackUp() {
    // A fresh network namespace starts with lo down; the flags are read first so setting IFF_UP
    // keeps the other flags.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return ok;
}

bool dropRawSocketCapability() {
    // Version 3 of the capability interface uses two 32-bit data words, so CAP_NET_RAW's bit lives
    // in word CAP_NET_RAW / 32.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    // Only the effective set is cleared, which is enough to make opening a raw socket fail with
    // EPERM.
    data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

/// Runs body in a child process inside a new network namespace with the
/// loopback up and no right to raw sockets; returns what the child wrote to
/// standard output and standard error. Skips where namespaces cannot be made.
struct ChildResult {
    // -1 remains when the pipe cannot be created; otherwise the child's exit code, or 128 plus the
    // signal number if a signal ended it.
    int status = -1;
    std::string out;
};

template <typename Body>
ChildResult inIsolatedNamespace(const char *pingGroupRange, Body body) {
    int pipeFds[2];
    // Failing to make the pipe returns status -1, which every caller's status assertion then
    // reports.
    if (::pipe(pipeFds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        // Each setup step that fails exits with its own code (77, 78, 79), so the parent can tell
        // which step did not work; only 77 leads to a skip.
        if (::unshare(CLONE_NEWNET) != 0 || !loopbackUp()) ::_exit(77);
        // ping_group_range is a pair of group ids; processes whose group lies in the range may
        // open ICMP echo datagram sockets in this namespace.
        if (!writeText("/proc/sys/net/ipv4/ping_group_range", pingGroupRange)) ::_exit(78);
        if (!dropRawSocketCapability()) ::_exit(79);
        body();
        // Buffered output must be flushed by hand because _exit skips the stdio cleanup that exit
        // would do.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    ChildResult result;
    char chunk[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0) result.out.append(chunk, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TEST(EchoDatagramFallback, WithoutRawSocketsTheDatagramSocketAnswers) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace";
    // The range "0 2147483647" admits every group, so the probe can fall back to a datagram echo
    // socket after raw sockets are refused.
    const ChildResult result = inIsolatedNamespace("0 2147483647", [] {
        const int raw = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        std::printf("raw:%d\n", raw >= 0 ? 1 : 0);
        std::printf("%s\n", IcmpProbe::series(2, QStringLiteral("127.0.0.1")).toStdString().c_str());
    });
    if (result.status == 77) GTEST_SKIP() << "network namespaces are not available here";
    ASSERT_EQ(result.status, 0) << result.out;
    const QString out = QString::fromStdString(result.out);
    // raw:0 proves raw sockets really were refused in the child; mid(6) strips that six-character
    // line before matching the series.
    EXPECT_TRUE(out.startsWith(QStringLiteral("raw:0\n"))) << result.out;
    EXPECT_TRUE(seriesPattern(2).match(out.mid(6).trimmed()).hasMatch()) << result.out;
}

TEST(EchoDatagramFallback, NoSocketAtAllReportsTheErrorAndStillGivesTheHeader) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace";
    // "1 0" is an empty range because its low bound exceeds its high bound, so no group may open
    // an echo datagram socket either.
    const ChildResult result = inIsolatedNamespace("1 0", [] {
        // stdout is flushed before the probe and stderr after it, so the pipe sees the error line
        // strictly before the bracketed series text.
        std::fflush(stdout);
        const QString text = IcmpProbe::series(2, QStringLiteral("127.0.0.1"));
        std::fflush(stderr);
        std::printf("[%s]\n", text.toStdString().c_str());
    });
    if (result.status == 77) GTEST_SKIP() << "network namespaces are not available here";
    ASSERT_EQ(result.status, 0) << result.out;
    // The error line ends in the EPERM number, and the series still returns its header, bracketed
    // so a trailing space stays visible.
    EXPECT_EQ(result.out, "WSASocket() failed:" + std::to_string(EPERM) + "\n[" + kHeader.toStdString() + "]\n");
}

}  // namespace
