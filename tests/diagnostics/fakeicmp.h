#pragma once
// An ICMP socket over an in-memory peer, for probe tests without a network.
// The peer answers each echo request it is given (unless told to stay quiet)
// with an echo reply framed like a raw socket's datagram, after a configurable
// delay on a fake clock that the test owns. Waits without data advance the
// clock by their full length.
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/icmpsocket.h"

namespace numbra::test {

struct FakeIcmpNet {
    using Bytes = std::vector<unsigned char>;

    std::uint32_t clock = 0;
    numbra::platform::IcmpSocket::Framing framing = numbra::platform::IcmpSocket::Framing::WithIpHeader;
    /// Identifier a datagram socket puts on the wire instead of the requested one.
    std::uint16_t kernelIdentifier = 0;
    bool answer = true;
    /// Requests answered before the peer goes quiet; negative: no limit.
    int answerLimit = -1;
    bool sendFails = false;
    std::uint32_t replyDelay = 5;  ///< added to the clock when the reply is read
    int ttl = 64;
    int headerLength = 20;

    std::vector<Bytes> sent;
    std::vector<std::uint32_t> addresses;
    std::vector<int> waits;
    /// Datagrams waiting to be read, oldest first; tests may add their own.
    std::deque<Bytes> inbox;

    /// The reply a peer sends for request, with this framing.
    Bytes replyTo(const Bytes &request) const;
    /// A socket over this net; the net must outlive it.
    std::unique_ptr<numbra::platform::IcmpSocket> socket();
};

}  // namespace numbra::test
