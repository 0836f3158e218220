// Winsock raw ICMP socket with an event bound to read readiness. Windows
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
    WinIcmpSocket(std::unique_ptr<WinsockUser> winsock, WSAEVENT event, SOCKET socket)
        : winsock_(std::move(winsock)), event_(event), socket_(socket) {}
    ~WinIcmpSocket() override {
        closesocket(socket_);
        WSACloseEvent(event_);
    }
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

    bool waitReadable(int timeoutMs) override {
        const DWORD waited = WSAWaitForMultipleEvents(1, &event_, FALSE, static_cast<DWORD>(timeoutMs), FALSE);
        if (waited != WSA_WAIT_EVENT_0) return false;
        WSANETWORKEVENTS events{};
        if (WSAEnumNetworkEvents(socket_, event_, &events) == SOCKET_ERROR) return false;
        return (events.lNetworkEvents & FD_READ) != 0;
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
    WSAEVENT event_;
    SOCKET socket_;
};

}  // namespace

std::unique_ptr<IcmpSocket> openIcmpSocket(int &error) {
    error = 0;
    auto winsock = std::make_unique<WinsockUser>();
    WSAEVENT event = WSACreateEvent();
    if (event == WSA_INVALID_EVENT) {
        error = WSAGetLastError();
        return nullptr;
    }
    SOCKET socket = WSASocketW(AF_INET, SOCK_RAW, IPPROTO_ICMP, nullptr, 0, 0);
    if (socket == INVALID_SOCKET) {
        error = WSAGetLastError();
        WSACloseEvent(event);
        return nullptr;
    }
    if (WSAEventSelect(socket, event, FD_READ) == SOCKET_ERROR) {
        error = WSAGetLastError();
        closesocket(socket);
        WSACloseEvent(event);
        return nullptr;
    }
    return std::make_unique<WinIcmpSocket>(std::move(winsock), event, socket);
}

std::uint32_t ipv4FromText(const char *text) { return inet_addr(text); }

}  // namespace numbra::platform
