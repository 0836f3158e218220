// The echo probe's decisions over crafted bytes and a fake socket: request
// layout and checksum, reply matching, the probe clock, the receive loop's
// timeout rule and the series text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "fakeicmp.h"
#include "diagnostics/icmpprobe.h"

using numbra::platform::IcmpSocket;
using numbra::test::FakeIcmpNet;
using Framing = IcmpSocket::Framing;
using Bytes = FakeIcmpNet::Bytes;

using namespace numbra::diagnostics;

namespace {

// RFC 1071 over big-endian words, written independently of the code under
// test; a message carrying a correct checksum sums to 0xFFFF.
std::uint16_t onesComplementSumBigEndian(const Bytes &bytes) {
    // 16-bit words are summed high byte first, with an odd last byte padded by a zero low byte.
    // Carries are folded back in until 16 bits remain, so 0x1FFFE becomes 0xFFFF.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const unsigned hi = bytes[i];
        const unsigned lo = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        sum += (hi << 8) | lo;
    }
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(sum);
}

// memcpy reads a value at any alignment, in host byte order.
template <typename T>
T at(const unsigned char *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// These are the bytes of v as they lie in memory. The checksum can then be compared with the bytes
// it occupies in the message.
Bytes hostBytes(std::uint16_t v) {
    Bytes b(2);
    std::memcpy(b.data(), &v, 2);
    return b;
}

TEST(IcmpChecksum, MatchesTheRfcExampleAndPadsAnOddByte) {
    const unsigned char example[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    // RFC 1071, section 3: the sum is 0xddf2, so the checksum field holds 22 0d.
    EXPECT_EQ(hostBytes(numbra::diagnostics::internetChecksum(example, sizeof example)), (Bytes{0x22, 0x0d}));
    const unsigned char odd[] = {0x01};
    // The single byte is padded to 0x0100, whose complement 0xFEFF appears as fe ff.
    EXPECT_EQ(hostBytes(numbra::diagnostics::internetChecksum(odd, 1)), (Bytes{0xfe, 0xff}));
}

// The request is prefilled with 0xAA so the test shows that buildEchoRequest writes every byte,
// including the 32 zero data bytes from offset 12. The checksum is checked twice: by the
// independent sum and by internetChecksum over the whole message, which returns 0.
TEST(IcmpRequest, HasTheEchoLayoutAndAChecksumThatVerifies) {
    Bytes request(numbra::diagnostics::kRequestSize, 0xAA);
    numbra::diagnostics::buildEchoRequest(request.data(), 0x1234, 7, 0xA1B2C3D4u);
    EXPECT_EQ(request[0], 8);
    EXPECT_EQ(request[1], 0);
    EXPECT_EQ(at<std::uint16_t>(&request[4]), 0x1234);
    EXPECT_EQ(at<std::uint16_t>(&request[6]), 7);
    EXPECT_EQ(at<std::uint32_t>(&request[8]), 0xA1B2C3D4u);
    EXPECT_EQ(Bytes(request.begin() + 12, request.end()), Bytes(32, 0));
    EXPECT_EQ(onesComplementSumBigEndian(request), 0xFFFF);
    EXPECT_EQ(numbra::diagnostics::internetChecksum(request.data(), request.size()), 0);
}

// A datagram placed so that its last byte is the last readable byte before an
// inaccessible page: any read past its end stops the test with a fault.
class GuardedBytes {
public:
    // Two pages are mapped and the second is made inaccessible. The bytes are placed to end at the
    // page boundary, so a 64-byte datagram on a 4096-byte page starts at offset 4032.
    explicit GuardedBytes(const Bytes &bytes) {
        page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        base_ = static_cast<unsigned char *>(
            ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ::mprotect(base_ + page_, page_, PROT_NONE);
        data_ = base_ + page_ - bytes.size();
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    }
    ~GuardedBytes() { ::munmap(base_, 2 * page_); }
    const unsigned char *data() const { return data_; }

private:
    std::size_t page_ = 0;
    unsigned char *base_ = nullptr;
    unsigned char *data_ = nullptr;
};

// kReceived minus kSent is 5, which is the round trip every matching row expects.
constexpr std::uint16_t kId = 0x1234;
constexpr std::uint16_t kSeq = 7;
constexpr std::uint32_t kSent = 1000;
constexpr std::uint32_t kReceived = 1005;

/// An echo reply to (kId, kSeq, kSent), with an IP header of headerLength
/// bytes (0: none) carrying ttl.
Bytes replyDatagram(int headerLength, int ttl = 64, std::uint16_t id = kId, std::uint16_t seq = kSeq,
                    unsigned char type = 0, unsigned char code = 0) {
    // The reply is built with the fake net's replyTo, so the header layout is the one the fake
    // socket produces. Type and code are then overwritten at the start of the ICMP part, which is
    // offset 0 when there is no header.
    FakeIcmpNet net;
    Bytes request(numbra::diagnostics::kRequestSize);
    numbra::diagnostics::buildEchoRequest(request.data(), id, seq, kSent);
    net.framing = headerLength == 0 ? Framing::IcmpOnly : Framing::WithIpHeader;
    net.headerLength = headerLength;
    net.ttl = ttl;
    Bytes datagram = net.replyTo(request);
    datagram[static_cast<std::size_t>(headerLength)] = type;
    datagram[static_cast<std::size_t>(headerLength) + 1] = code;
    return datagram;
}

// The datagram is read through the guard, so any read past its end faults. socketTtl is the TTL a
// datagram socket would report.
std::optional<IcmpReply> match(const Bytes &datagram, Framing framing = Framing::WithIpHeader, int socketTtl = -1) {
    GuardedBytes guarded(datagram);
    return numbra::diagnostics::matchEchoReply(guarded.data(), datagram.size(), framing, socketTtl, kId, kSeq, kReceived);
}

TEST(IcmpReplyMatching, CraftedDatagrams) {
    struct Row {
        const char *what;
        Bytes datagram;
        Framing framing;
        int socketTtl;
        bool matches;
        int dataBytes;
        int ttl;
    };
    // 0x44 gives a header length of 4 words, which is 16 bytes and below the minimum of 20.
    Bytes shortHeader = replyDatagram(20);
    shortHeader[0] = 0x44;  // claims 16 bytes
    Bytes longReply = replyDatagram(20);
    // dataBytes counts everything after the 8-byte ICMP header and 4-byte timestamp. The request's
    // 44 bytes give 32, and the 100 added bytes give 132.
    longReply.resize(longReply.size() + 100, 0);
    const Row rows[] = {
        {"header length 20", replyDatagram(20), Framing::WithIpHeader, -1, true, 32, 64},
        {"header length 24 (options)", replyDatagram(24, 51), Framing::WithIpHeader, -1, true, 32, 51},
        {"longest header, 60", replyDatagram(60, 3), Framing::WithIpHeader, -1, true, 32, 3},
        {"more data than sent", longReply, Framing::WithIpHeader, -1, true, 132, 64},
        {"code is not examined", replyDatagram(20, 64, kId, kSeq, 0, 9), Framing::WithIpHeader, -1, true, 32, 64},
        {"another identifier", replyDatagram(20, 64, kId + 1), Framing::WithIpHeader, -1, false, 0, 0},
        {"another sequence", replyDatagram(20, 64, kId, kSeq + 1), Framing::WithIpHeader, -1, false, 0, 0},
        {"own echo request (type 8)", replyDatagram(20, 64, kId, kSeq, 8), Framing::WithIpHeader, -1, false, 0, 0},
        {"unreachable (type 3)", replyDatagram(20, 64, kId, kSeq, 3), Framing::WithIpHeader, -1, false, 0, 0},
        {"header length below 20", shortHeader, Framing::WithIpHeader, -1, false, 0, 0},
        {"no IP header, TTL from the socket", replyDatagram(0), Framing::IcmpOnly, 57, true, 32, 57},
        {"no IP header, another identifier", replyDatagram(0, 0, kId ^ 0xFF), Framing::IcmpOnly, 57, false, 0, 0},
    };
    for (const Row &row : rows) {
        const auto reply = match(row.datagram, row.framing, row.socketTtl);
        ASSERT_EQ(reply.has_value(), row.matches) << row.what;
        if (!reply) continue;
        EXPECT_EQ(reply->sequence, kSeq) << row.what;
        EXPECT_EQ(reply->roundTripMs, 5) << row.what;
        EXPECT_EQ(reply->dataBytes, row.dataBytes) << row.what;
        EXPECT_EQ(reply->ttl, row.ttl) << row.what;
    }
}

// needed is the header plus the 8-byte ICMP header plus the 4-byte timestamp, for example 32 bytes
// with a 20-byte header. Every shorter prefix must be refused, and exactly needed bytes match with
// 0 data bytes.
TEST(IcmpReplyMatching, TruncatedDatagramsOfEveryShortLengthAreNoReply) {
    for (int header : {20, 24, 0}) {
        const Bytes full = replyDatagram(header);
        const Framing framing = header ? Framing::WithIpHeader : Framing::IcmpOnly;
        const std::size_t needed = static_cast<std::size_t>(header) + 12;
        for (std::size_t length = 0; length < needed; ++length)
            EXPECT_FALSE(match(Bytes(full.begin(), full.begin() + length), framing, 64))
                << "header " << header << ", length " << length;
        const auto bare = match(Bytes(full.begin(), full.begin() + needed), framing, 64);
        ASSERT_TRUE(bare) << "header " << header;
        EXPECT_EQ(bare->dataBytes, 0);
    }
}

// The reply datagram is 20 + 44 = 64 bytes. 0x10 minus 0xFFFFFFF0 in 32-bit unsigned arithmetic is
// 0x20, so the round trip survives the wrap.
TEST(IcmpReplyMatching, RoundTripFollowsTheEchoedTimestampAcrossTheWrap) {
    Bytes request(numbra::diagnostics::kRequestSize);
    numbra::diagnostics::buildEchoRequest(request.data(), kId, kSeq, 0xFFFFFFF0u);
    FakeIcmpNet net;
    GuardedBytes guarded(net.replyTo(request));
    const auto reply =
        numbra::diagnostics::matchEchoReply(guarded.data(), 64, Framing::WithIpHeader, -1, kId, kSeq, 0x10u);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->roundTripMs, 0x20);
}

// The tick source is read once, as the base, and later reads add the wall clock's change to it,
// modulo 2^32. Going forward by 0x150 gives 0xFFFFFF00 + 0x150, which wraps to 0x50. Going back by
// 0x1000 from there gives 0xFFFFFF00 - 0xEB0 = 0xFFFFF050.
TEST(IcmpProbeClock, StartsAtTheTickBaseAndFollowsTheWallClock) {
    std::uint64_t wall = 1700000000123ull;
    int tickReads = 0;
    numbra::diagnostics::ProbeClock clock({[&] { return wall; },
                                    [&] {
                                        ++tickReads;
                                        return 0xFFFFFF00u;
                                    }});
    EXPECT_EQ(clock.read(), 0xFFFFFF00u);
    wall += 0x150;  // past the 32-bit wrap
    EXPECT_EQ(clock.read(), 0x50u);
    wall -= 0x1000;  // the wall clock is set back
    EXPECT_EQ(clock.read(), 0xFFFFF050u);
    EXPECT_EQ(tickReads, 1);
}

// The counter's start is not assumed, only that each value is one more than the last. 70000 calls
// are more than 65536, so the wrap from 65535 to 0 is crossed.
TEST(IcmpSequence, CountsUpAndWrapsAfter65535) {
    std::uint16_t previous = numbra::diagnostics::nextSequence();
    for (int i = 0; i < 70000; ++i) {
        const std::uint16_t next = numbra::diagnostics::nextSequence();
        ASSERT_EQ(next, static_cast<std::uint16_t>(previous + 1));
        previous = next;
    }
}

// ---- the probe over a fake socket --------------------------------------------

class ProbeTest : public ::testing::Test {
protected:
    // The probe's time is the net's fake clock, and its sleeps are recorded rather than taken.
    // 0x7A1234 has 0x1234 as its low 16 bits.
    IcmpProbe makeProbe() { return IcmpProbe(net.socket(), environment()); }
    IcmpProbe::Environment environment() {
        IcmpProbe::Environment env;
        env.clock = [this] { return net.clock; };
        env.sleep = [this](int ms) { sleeps.push_back(ms); };
        env.processId = 0x7A1234;
        return env;
    }
    FakeIcmpNet net;
    std::vector<int> sleeps;
};

// The first probe's request reveals the sequence in use, so the next probe is expected to use one
// more. Three unrelated datagrams are queued ahead of the real reply, which sendTo appends after
// them.
TEST_F(ProbeTest, SkipsOtherDatagramsUntilItsReply) {
    IcmpProbe probe(net.socket(), environment());
    net.clock = 500;
    net.answer = false;
    ASSERT_TRUE(probe.probe(0x0100007Fu, nullptr, 2000));  // learn the sequence in use
    const std::uint16_t seq = at<std::uint16_t>(&net.sent[0][6]) + 1;

    net.answer = true;
    Bytes request(numbra::diagnostics::kRequestSize);
    numbra::diagnostics::buildEchoRequest(request.data(), 0x4321, seq, 500);
    net.inbox.push_back(net.replyTo(request));                       // for another process
    numbra::diagnostics::buildEchoRequest(request.data(), 0x1234, seq + 7, 500);
    net.inbox.push_back(net.replyTo(request));                       // another sequence
    net.inbox.push_back(Bytes{0x45, 0, 0});                          // garbage
    IcmpReply reply;
    ASSERT_TRUE(probe.probe(0x0100007Fu, &reply, 2000));
    EXPECT_EQ(reply.sequence, seq);
    EXPECT_EQ(at<std::uint16_t>(&net.sent[1][4]), 0x1234);  // low 16 bits of the process id
    EXPECT_EQ(reply.ttl, 64);
    EXPECT_EQ(reply.dataBytes, 32);
    // Each wait with data queued adds replyDelay, which is 5. Three unrelated datagrams plus the
    // reply make four waits, hence 20 ms.
    EXPECT_EQ(reply.roundTripMs, 4 * 5);  // four reads, each 5 ms on the fake clock
}

// Each empty wait is 100 ms and adds 100 to the clock, so 20 waits reach the 2000 ms timeout.
// 0xFFFFFF9C lies 100 below the 32-bit wrap, so the elapsed time must be taken modulo 2^32.
TEST_F(ProbeTest, GivesUpOnceTheClockHasAdvancedByTheTimeout) {
    for (std::uint32_t start : {0u, 0xFFFFFF9Cu}) {  // also across the 32-bit wrap
        net.waits.clear();
        net.clock = start;
        net.answer = false;
        IcmpProbe probe = makeProbe();
        IcmpReply reply;
        reply.ttl = -9;
        EXPECT_FALSE(probe.probe(0x0100007Fu, &reply, 2000));
        EXPECT_EQ(net.waits, std::vector<int>(20, 100)) << start;
        EXPECT_EQ(reply.ttl, -9);  // left unchanged
    }
}

// A failed send returns without waiting. The unusable probe and the null address both fail before
// anything is sent, so only the first call's request is recorded.
TEST_F(ProbeTest, SendFailureAndUnusableProbeFailAtOnce) {
    net.sendFails = true;
    IcmpReply reply;
    EXPECT_FALSE(makeProbe().probe("10.0.0.1", &reply, 2000));
    EXPECT_TRUE(net.waits.empty());

    IcmpProbe unusable(nullptr, environment());
    EXPECT_FALSE(unusable.isUsable());
    EXPECT_FALSE(unusable.probe("10.0.0.1", &reply, 2000));
    EXPECT_FALSE(makeProbe().probe(static_cast<const char *>(nullptr), &reply, 2000));
    EXPECT_EQ(net.sent.size(), 1u);
}

// The reply carries 0xBEEF rather than the requested 0x1234, yet it is accepted. The TTL comes
// from the socket, because there is no IP header.
TEST_F(ProbeTest, DatagramSocketRepliesCarryTheKernelsIdentifier) {
    net.framing = Framing::IcmpOnly;
    net.kernelIdentifier = 0xBEEF;
    net.ttl = 57;
    IcmpReply reply;
    ASSERT_TRUE(makeProbe().probe("127.0.0.1", &reply, 2000));
    EXPECT_EQ(reply.ttl, 57);
    EXPECT_EQ(reply.dataBytes, 32);
}

// The count is clamped to between 0 and 100, with one 100 ms sleep per probe. Only matched replies
// add a line. With answerLimit 1 out of 3, a single line appears. A replyDelay of -5 moves the
// clock back 5, and the round trip wraps to 4294967291.
TEST_F(ProbeTest, SeriesText) {
    struct Row {
        const char *what;
        int count;
        std::uint32_t delay;
        int answered;  ///< requests the peer answers; negative: all
        QString expected;
    };
    const QString header = QStringLiteral("Pinging 10.0.0.1 with 32 bytes of data: ");
    const QString line5 = QStringLiteral("   Reply from 10.0.0.1: bytes = 32 time = 5 ms TTL = 64");
    const Row rows[] = {
        {"one reply", 1, 5, -1, header + line5},
        {"two replies", 2, 5, -1, header + line5 + line5},
        {"count 0", 0, 5, -1, header},
        {"negative count", -3, 5, -1, header},
        {"count past the bound sends 100", 1000, 5, -1, header + line5.repeated(100)},
        {"lost probes add no line", 2, 5, 0, header},
        {"a lost probe does not repeat the reply before it", 3, 5, 1, header + line5},
        {"clock set back", 1, static_cast<std::uint32_t>(-5),
         -1, header + QStringLiteral("   Reply from 10.0.0.1: bytes = 32 time = 4294967291 ms TTL = 64")},
    };
    for (const Row &row : rows) {
        // The net is reset for every row, so limits, records and queued replies do not carry over.
        // The probe is made after the reset.
        net = FakeIcmpNet();
        net.replyDelay = row.delay;
        net.answerLimit = row.answered;
        sleeps.clear();
        EXPECT_EQ(makeProbe().runSeries(row.count, QStringLiteral("10.0.0.1")), row.expected) << row.what;
        const std::size_t probes = row.count > 0 ? static_cast<std::size_t>(std::min(row.count, 100)) : 0;
        EXPECT_EQ(sleeps, std::vector<int>(probes, 100)) << row.what;
        EXPECT_EQ(net.sent.size(), probes) << row.what;
        for (std::uint32_t address : net.addresses) {
            // The address's bytes in memory must read 10, 0, 0, 1, which is network byte order.
            const auto *b = reinterpret_cast<const unsigned char *>(&address);
            EXPECT_EQ(Bytes(b, b + 4), (Bytes{10, 0, 0, 1})) << row.what;
        }
    }
}

}  // namespace
