// ICMP echo replies as the socket hands them over: the first byte picks the
// framing, the rest is the datagram, matched against identifier 0x1234 and
// sequence 7 (the seeds carry those).
#include <cstdlib>
#include <vector>

#include "diagnostics/icmpprobe.h"
#include "fuzzinput.h"

using numbra::platform::IcmpSocket;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const auto input = numbra::fuzz::splitFirst(data, size);
    // An exact-size copy, so that any read past the datagram is caught.
    std::vector<unsigned char> datagram(input.rest, input.rest + input.restSize);
    const auto framing = (input.first & 1) ? IcmpSocket::Framing::IcmpOnly : IcmpSocket::Framing::WithIpHeader;
    const auto reply = numbra::diagnostics::matchEchoReply(datagram.data(), datagram.size(), framing, 64, 0x1234, 7,
                                                           123456u);
    if (reply) {
        if (reply->sequence != 7 || reply->dataBytes < 0 || static_cast<std::size_t>(reply->dataBytes) > datagram.size())
            std::abort();
    }
    return 0;
}
