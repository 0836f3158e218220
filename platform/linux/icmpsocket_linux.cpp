/*
 * Implements IcmpSocket on Linux. openIcmpSocket tries a raw ICMP socket first. If that is
 * refused, it keeps the errno and falls back to an ICMP datagram socket. The datagram socket is
 * bound at once to learn the identifier the kernel will write, and it asks for each reply's TTL as
 * ancillary data. Both kinds use LinuxIcmpSocket, which owns the descriptor. receive never blocks,
 * so callers use waitReadable first.
 */
#include "platform/icmpsocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace numbra::platform {
namespace {

class LinuxIcmpSocket final : public IcmpSocket {
public:
    LinuxIcmpSocket(int fd, Framing framing, std::uint16_t kernelIdentifier)
        : fd_(fd), framing_(framing), kernelIdentifier_(kernelIdentifier) {}
    // Copying is deleted, so each descriptor is closed exactly once.
    ~LinuxIcmpSocket() override { ::close(fd_); }
    LinuxIcmpSocket(const LinuxIcmpSocket &) = delete;
    LinuxIcmpSocket &operator=(const LinuxIcmpSocket &) = delete;

    Framing framing() const override { return framing_; }

    std::uint16_t wireIdentifier(std::uint16_t requested) const override {
        // A raw socket sends the caller's identifier unchanged. A datagram socket's requests carry
        // the bound port, whatever was written.
        return framing_ == Framing::WithIpHeader ? requested : kernelIdentifier_;
    }

    bool sendTo(const unsigned char *message, std::size_t size, std::uint32_t address) override {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = address;
        const ssize_t sent =
            ::sendto(fd_, message, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        // A partial send counts as failure. MSG_NOSIGNAL stops a failed send from raising SIGPIPE.
        return sent == static_cast<ssize_t>(size);
    }

    bool waitReadable(int timeoutMs) override {
        pollfd p{fd_, POLLIN, 0};
        // An interrupted wait counts as a wait without data; the caller's
        // timeout rule decides whether to wait again.
        return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN) != 0;
    }

    int receive(unsigned char *buffer, std::size_t capacity, int &ttl) override {
        ttl = -1;
        iovec part{buffer, capacity};
        // This has room for one int-sized control message, the TTL that IP_RECVTTL requests.
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // With nothing queued, MSG_DONTWAIT makes the call fail at once and return -1 instead of
        // blocking.
        const ssize_t length = ::recvmsg(fd_, &message, MSG_DONTWAIT);
        if (length < 0) return -1;
        for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            // A raw socket never sets IP_RECVTTL and receives no such message, so ttl stays -1.
            // The length check skips control messages too short to hold an int.
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL && c->cmsg_len >= CMSG_LEN(sizeof(int)))
                std::memcpy(&ttl, CMSG_DATA(c), sizeof(int));
        }
        return static_cast<int>(length);
    }

private:
    int fd_;
    Framing framing_;
    std::uint16_t kernelIdentifier_;
};

/// An echo datagram socket, bound at once so that the identifier the kernel
/// gives its requests is known before the first one is sent.
std::unique_ptr<IcmpSocket> openDatagramSocket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) return nullptr;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    socklen_t length = sizeof local;
    const int on = 1;
    // Binding to port 0 lets the kernel choose the port, and getsockname reads it back. If any of
    // the three steps fails, the descriptor is closed.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0 ||
        ::setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) != 0) {
        ::close(fd);
        return nullptr;
    }
    // The kernel writes the bound port, as stored (network order), into the
    // identifier field.
    return std::make_unique<LinuxIcmpSocket>(fd, IcmpSocket::Framing::IcmpOnly, local.sin_port);
}

}  // namespace

std::unique_ptr<IcmpSocket> openIcmpSocket(int &error) {
    error = 0;
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) return std::make_unique<LinuxIcmpSocket>(fd, IcmpSocket::Framing::WithIpHeader, 0);
    // error keeps the raw socket's errno even when the datagram fallback succeeds.
    error = errno;
    return openDatagramSocket();
}

std::uint32_t ipv4FromText(const char *text) { return ::inet_addr(text); }

}  // namespace numbra::platform
