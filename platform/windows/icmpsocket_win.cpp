// Winsock raw ICMP socket, non-blocking, waited on with select(). Windows
// offers no unprivileged echo socket through Winsock, so there is no fallback:
// a refused raw socket is a failure.
#include "platform/icmpsocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace numbra::platform {
namespace {

class WinsockUser {
public:
    WinsockUser() : started_(WSAStartup(MAKEWORD(2, 2), &data_) == 0) {}
    ~WinsockUser() {
        if (started_) WSACleanup();
    }
    WinsockUser(const WinsockUser &) = delete;
    WinsockUser &operator=(const WinsockUser &) = delete;

private:
    WSADATA data_{};
    bool started_;
};

class WinIcmpSocket final : public IcmpSocket {
public:
    WinIcmpSocket(std::unique_ptr<WinsockUser> winsock, SOCKET socket)
        : winsock_(std::move(winsock)), socket_(socket) {}
    ~WinIcmpSocket() override { closesocket(socket_); }
    WinIcmpSocket(const WinIcmpSocket &) = delete;
    WinIcmpSocket &operator=(const WinIcmpSocket &) = delete;

    Framing framing() const override { return Framing::WithIpHeader; }
    std::uint16_t wireIdentifier(std::uint16_t requested) const override { return requested; }

    bool sendTo(const unsigned char *message, std::size_t size, std::uint32_t address) override {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = address;
        const int sent = sendto(socket_, reinterpret_cast<const char *>(message), static_cast<int>(size), 0,
                                reinterpret_cast<const sockaddr *>(&to), static_cast<int>(sizeof to));
        return sent != SOCKET_ERROR && sent == static_cast<int>(size);
    }

    // select() answers from the socket's queue, so it stays true for as long
    // as a datagram waits. (An event from WSAEventSelect would not: asking
    // WSAEnumNetworkEvents which events fired resets it, and a second wait
    // with a datagram still queued would then run out in vain.)
    bool waitReadable(int timeoutMs) override {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket_, &readable);
        timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        return select(0, &readable, nullptr, nullptr, timeoutMs < 0 ? nullptr : &timeout) == 1;
    }

    int receive(unsigned char *buffer, std::size_t capacity, int &ttl) override {
        ttl = -1;
        sockaddr_in from{};
        int fromLength = static_cast<int>(sizeof from);
        const int length = recvfrom(socket_, reinterpret_cast<char *>(buffer), static_cast<int>(capacity), 0,
                                    reinterpret_cast<sockaddr *>(&from), &fromLength);
        return length == SOCKET_ERROR ? -1 : length;
    }

private:
    std::unique_ptr<WinsockUser> winsock_;
    SOCKET socket_;
};

}  // namespace

std::unique_ptr<IcmpSocket> openIcmpSocket(int &error) {
    error = 0;
    auto winsock = std::make_unique<WinsockUser>();
    SOCKET socket = WSASocketW(AF_INET, SOCK_RAW, IPPROTO_ICMP, nullptr, 0, 0);
    if (socket == INVALID_SOCKET) {
        error = WSAGetLastError();
        return nullptr;
    }
    // Reads never block: with nothing queued, receive() fails at once.
    u_long nonBlocking = 1;
    if (ioctlsocket(socket, FIONBIO, &nonBlocking) == SOCKET_ERROR) {
        error = WSAGetLastError();
        closesocket(socket);
        return nullptr;
    }
    return std::make_unique<WinIcmpSocket>(std::move(winsock), socket);
}

std::uint32_t ipv4FromText(const char *text) { return inet_addr(text); }

}  // namespace numbra::platform
