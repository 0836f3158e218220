#pragma once
// A socket that sends ICMP messages to IPv4 hosts and receives the ICMP
// traffic addressed to this host. Where the system lets a program open a raw
// socket, datagrams arrive with their IP header in front of the ICMP message.
// Where it refuses raw sockets but allows unprivileged echo sockets (Linux,
// net.ipv4.ping_group_range), datagrams arrive without the IP header, the
// kernel puts its own identifier into every echo request, and only echo
// replies carrying that identifier are delivered.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace numbra::platform {

class IcmpSocket {
public:
    enum class Framing {
        /// Each datagram starts with the IPv4 header.
        WithIpHeader,
        /// Each datagram is the bare ICMP message; the TTL comes separately.
        IcmpOnly,
    };

    virtual ~IcmpSocket() = default;

    virtual Framing framing() const = 0;

    /// The identifier field, as its two bytes read in host order, that echo
    /// requests sent through this socket carry on the wire when requested
    /// was written into them.
    virtual std::uint16_t wireIdentifier(std::uint16_t requested) const = 0;

    /// Sends one ICMP message to an IPv4 address given in network byte order.
    /// False when the system refuses it.
    virtual bool sendTo(const unsigned char *message, std::size_t size, std::uint32_t address) = 0;

    /// Waits at most timeoutMs for a datagram; true when one can be read.
    virtual bool waitReadable(int timeoutMs) = 0;

    /// Reads one datagram of at most capacity bytes into buffer and returns
    /// its length, or −1 on error. ttl receives the time-to-live of the IP
    /// header when the framing leaves the header out, −1 when unknown; with
    /// the header in the datagram it is left at −1.
    virtual int receive(unsigned char *buffer, std::size_t capacity, int &ttl) = 0;
};

/// Opens an ICMP socket for IPv4: a raw one where allowed, otherwise an echo
/// datagram socket where the system has one. On failure returns null and sets
/// error to the system's error number of the raw socket's creation.
std::unique_ptr<IcmpSocket> openIcmpSocket(int &error);

/// The IPv4 address (network byte order) of a numeric address text, without
/// name resolution; 0xFFFFFFFF (the all-ones address) when the text is not one.
std::uint32_t ipv4FromText(const char *text);

}  // namespace numbra::platform
