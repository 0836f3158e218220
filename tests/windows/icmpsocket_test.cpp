// The ICMP socket of the platform layer: a real echo to 127.0.0.1 through the
// raw socket, readiness while datagrams wait, and the error of a refused socket.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/icmpsocket.h"

namespace {

using numbra::platform::IcmpSocket;
using numbra::platform::ipv4FromText;
using numbra::platform::openIcmpSocket;

const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// Adds the message as big-endian 16-bit words in ones' complement and returns the complement; a
// trailing odd byte counts as the high byte of a word padded with zero.
std::uint16_t internetChecksum(const std::vector<unsigned char> &bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) sum += (bytes[i] << 8) | bytes[i + 1];
    if (bytes.size() % 2) sum += bytes.back() << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    // The carries were folded back in above, so a sum of 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF, and
    // its complement 0x0000 is returned.
    return static_cast<std::uint16_t>(~sum);
}

// An echo request: type 8, code 0, checksum, identifier, sequence, payload.
std::vector<unsigned char> echoRequest(std::uint16_t identifier, std::uint16_t sequence, const std::string &payload) {
    // The vector starts all zero, so the code byte and the checksum field in bytes 2-3 are still
    // zero while the checksum is computed, as the checksum rule requires.
    std::vector<unsigned char> message(8 + payload.size(), 0);
    message[0] = 8;
    // Identifier and sequence are stored in network order, high byte first, the same order parse
    // reads them back in.
    message[4] = static_cast<unsigned char>(identifier >> 8);
    message[5] = static_cast<unsigned char>(identifier);
    message[6] = static_cast<unsigned char>(sequence >> 8);
    message[7] = static_cast<unsigned char>(sequence);
    std::copy(payload.begin(), payload.end(), message.begin() + 8);
    const std::uint16_t checksum = internetChecksum(message);
    message[2] = static_cast<unsigned char>(checksum >> 8);
    message[3] = static_cast<unsigned char>(checksum);
    return message;
}

// One received datagram as parse reads it; type stays -1 when the bytes were too short to hold an
// ICMP header, and isOurReply never accepts that.
struct Datagram {
    std::uint32_t source = 0;  // network byte order
    int type = -1;
    std::uint16_t identifier = 0, sequence = 0;
    std::string payload;
};

// Reads the IPv4 header in front of the ICMP message.
Datagram parse(const unsigned char *bytes, int length) {
    Datagram d;
    // A failed receive returns a negative length, so it also ends here with the default datagram.
    if (length < 20) return d;
    // The low nibble of the first byte counts 32-bit words: the usual 0x45 gives 5 * 4 = 20 bytes,
    // and IP options make the header longer, so the ICMP message is found after them.
    const int headerLength = (bytes[0] & 0x0F) * 4;
    if (length < headerLength + 8) return d;
    // Bytes 12-15 of the IPv4 header are the source address, copied as they are, in network order.
    std::memcpy(&d.source, bytes + 12, 4);
    const unsigned char *icmp = bytes + headerLength;
    d.type = icmp[0];
    d.identifier = static_cast<std::uint16_t>((icmp[4] << 8) | icmp[5]);
    d.sequence = static_cast<std::uint16_t>((icmp[6] << 8) | icmp[7]);
    // The payload is everything after the 8-byte ICMP header, up to the received length.
    d.payload.assign(reinterpret_cast<const char *>(icmp + 8), static_cast<std::size_t>(length - headerLength - 8));
    return d;
}

class IcmpSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        int error = 0;
        socket_ = openIcmpSocket(error);
        // Only a refusal skips the test; any other failure to open fails it and reports the error
        // code.
        if (!socket_ && error == WSAEACCES) {
            GTEST_SKIP() << "the raw socket was refused: Wine's server opens it and needs CAP_NET_RAW on the "
                            "Linux side (root); Windows would need an administrator";
        }
        ASSERT_TRUE(socket_) << "error " << error;
        // parse expects an IPv4 header in front of each message, so the socket must deliver
        // datagrams in that framing.
        ASSERT_EQ(socket_->framing(), IcmpSocket::Framing::WithIpHeader);
    }

    bool sendEcho(std::uint16_t sequence) {
        const auto message = echoRequest(identifier_, sequence, payload_);
        return socket_->sendTo(message.data(), message.size(), kLoopback);
    }

    Datagram receive() {
        unsigned char buffer[2048];
        int ttl = 0;
        const int length = socket_->receive(buffer, sizeof buffer, ttl);
        EXPECT_EQ(ttl, -1) << "with the IP header in the datagram the TTL is not given separately";
        return parse(buffer, length);
    }

    bool isOurReply(const Datagram &d, std::uint16_t sequence) const {
        return d.type == 0 && d.identifier == identifier_ && d.sequence == sequence && d.payload == payload_;
    }

    std::unique_ptr<IcmpSocket> socket_;
    // The process id cut to 16 bits tells this run's echoes apart from other ICMP traffic that the
    // same raw socket sees.
    const std::uint16_t identifier_ = static_cast<std::uint16_t>(GetCurrentProcessId());
    const std::string payload_ = "numbra echo test payload";
};

TEST_F(IcmpSocketTest, EchoToLoopbackGetsItsReply) {
    ASSERT_TRUE(sendEcho(1));
    // Every ICMP datagram is read, the type 8 request included, so the loop reads up to 50 and
    // stops at the first matching reply or after 3 seconds with nothing to read.
    bool replied = false;
    // The raw socket also sees the request itself come in over the loopback.
    for (int datagrams = 0; datagrams < 50 && !replied && socket_->waitReadable(3000); ++datagrams) {
        const Datagram d = receive();
        replied = isOurReply(d, 1);
        if (replied) {
            // Both values are in network order, so they compare without conversion.
            EXPECT_EQ(d.source, kLoopback);
        }
    }
    EXPECT_TRUE(replied);
}

// Readiness must not be used up by asking: as long as a datagram waits, every
// wait answers true at once, and only an empty queue makes it wait in vain.
TEST_F(IcmpSocketTest, WaitAnswersTrueAsLongAsADatagramWaits) {
    ASSERT_TRUE(sendEcho(2));
    ASSERT_TRUE(socket_->waitReadable(3000));
    // Waiting reads nothing, so the datagram still queued after the first wait must make this wait
    // answer at once as well.
    EXPECT_TRUE(socket_->waitReadable(1000)) << "a second wait lost the datagram that still waits";
    EXPECT_TRUE(socket_->waitReadable(1000)) << "a third wait lost the datagram that still waits";
    bool replied = false;
    int datagrams = 0;
    while (datagrams < 50 && socket_->waitReadable(500)) {
        // receive is called first so the queue keeps draining after the reply is found; with the
        // operands swapped, short-circuiting would skip the read and leave datagrams behind for
        // the checks below.
        replied = isOurReply(receive(), 2) || replied;
        ++datagrams;
    }
    EXPECT_TRUE(replied) << datagrams << " datagrams read";
    EXPECT_FALSE(socket_->waitReadable(100)) << "nothing is left to read";
    unsigned char buffer[64];
    int ttl = 0;
    EXPECT_EQ(socket_->receive(buffer, sizeof buffer, ttl), -1) << "with nothing queued a read fails, without waiting";
}

TEST(IcmpSocket, AddressTextsAreReadWithoutNameResolution) {
    const struct {
        const char *text;
        std::uint32_t address;  // host order
    } cases[] = {
        {"127.0.0.1", 0x7F000001},
        {"192.168.1.20", 0xC0A80114},
        {"255.255.255.254", 0xFFFFFFFE},
        {"localhost", INADDR_NONE},
        {"256.1.1.1", INADDR_NONE},
        {"1.2.3.4x", INADDR_NONE},
    };
    for (const auto &c : cases) EXPECT_EQ(ipv4FromText(c.text), htonl(c.address)) << c.text;
}

// Registered by tests/windows/cross with raw sockets withheld (wine-run.sh),
// the way Windows treats a user who is no administrator.
TEST(IcmpSocketWithheld, RefusedRawSocketGivesTheWindowsErrorCode) {
    // Only a run with the variable set to withheld checks the refusal; any other run skips the
    // test.
    const char *withheld = std::getenv("NUMBRA_RAW_SOCKETS");
    if (!withheld || std::strcmp(withheld, "withheld") != 0) {
        GTEST_SKIP() << "needs raw sockets withheld: NUMBRA_WINE_RAW_SOCKETS=withheld tests/windows/wine-run.sh";
    }
    int error = 0;
    auto socket = openIcmpSocket(error);
    if (socket) GTEST_SKIP() << "this Wine opened an ICMP socket even without raw sockets, so no refusal shows";
    EXPECT_EQ(error, WSAEACCES) << "Windows refuses a raw socket with WSAEACCES (10013)";
}

}  // namespace
