/*
 * Implements the platform ICMP socket over a FakeIcmpNet held by reference, so every call reads
 * the test's settings from the net and records traffic into it. Sending stores the request and,
 * while the peer answers, queues the reply built by replyTo. Waiting advances the net's clock, and
 * receiving pops the oldest queued datagram. The sockets from socket() share the one net, which
 * must outlive them.
 */
#include "fakeicmp.h"

#include <algorithm>
#include <cstring>

namespace numbra::test {
namespace {

using Framing = numbra::platform::IcmpSocket::Framing;

class FakeSocket final : public numbra::platform::IcmpSocket {
public:
    explicit FakeSocket(FakeIcmpNet &net) : net_(net) {}

    Framing framing() const override { return net_.framing; }
    // In IcmpOnly framing the identifier on the wire is the net's kernelIdentifier, not the one
    // the caller asked for.
    std::uint16_t wireIdentifier(std::uint16_t requested) const override {
        return net_.framing == Framing::IcmpOnly ? net_.kernelIdentifier : requested;
    }

    bool sendTo(const unsigned char *message, std::size_t size, std::uint32_t address) override {
        FakeIcmpNet::Bytes request(message, message + size);
        // Bytes 4 and 5 hold the echo identifier. They are overwritten in host byte order, so both
        // the recorded request and its reply carry the kernel's value.
        if (net_.framing == Framing::IcmpOnly) std::memcpy(request.data() + 4, &net_.kernelIdentifier, 2);
        net_.sent.push_back(request);
        net_.addresses.push_back(address);
        // The request is recorded even when the send fails, but no reply is queued for it.
        if (net_.sendFails) return false;
        if (net_.answer && net_.answerLimit != 0) {
            net_.inbox.push_back(net_.replyTo(request));
            // A negative limit never counts down, so every request is answered. A positive limit
            // counts down to 0, after which requests are recorded but not answered.
            if (net_.answerLimit > 0) --net_.answerLimit;
        }
        return true;
    }

    bool waitReadable(int timeoutMs) override {
        net_.waits.push_back(timeoutMs);
        // With nothing queued, the full timeout passes on the fake clock. Otherwise only
        // replyDelay passes.
        if (net_.inbox.empty()) {
            net_.clock += static_cast<std::uint32_t>(timeoutMs);
            return false;
        }
        net_.clock += net_.replyDelay;
        return true;
    }

    int receive(unsigned char *buffer, std::size_t capacity, int &ttl) override {
        // In WithIpHeader framing -1 is returned, and the TTL must be taken from the datagram's
        // own IP header.
        ttl = net_.framing == Framing::IcmpOnly ? net_.ttl : -1;
        if (net_.inbox.empty()) return -1;
        FakeIcmpNet::Bytes datagram = net_.inbox.front();
        net_.inbox.pop_front();
        // A datagram longer than capacity is cut to capacity, and the rest is lost.
        const std::size_t n = std::min(capacity, datagram.size());
        std::memcpy(buffer, datagram.data(), n);
        return static_cast<int>(n);
    }

private:
    FakeIcmpNet &net_;
};

}  // namespace

FakeIcmpNet::Bytes FakeIcmpNet::replyTo(const Bytes &request) const {
    Bytes icmp = request;
    icmp[0] = 0;  // echo reply; the rest comes back unchanged
    if (framing == Framing::IcmpOnly) return icmp;
    // The IP header is minimal: version 4, the header length in 32-bit words (24 bytes gives
    // 0x46), the TTL at byte 8 and protocol 1 at byte 9. All other bytes stay zero.
    Bytes datagram(static_cast<std::size_t>(headerLength), 0);
    datagram[0] = static_cast<unsigned char>(0x40 | (headerLength / 4));
    datagram[8] = static_cast<unsigned char>(ttl);
    datagram[9] = 1;  // ICMP
    datagram.insert(datagram.end(), icmp.begin(), icmp.end());
    return datagram;
}

std::unique_ptr<numbra::platform::IcmpSocket> FakeIcmpNet::socket() { return std::make_unique<FakeSocket>(*this); }

}  // namespace numbra::test
