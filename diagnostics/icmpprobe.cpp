/*
 * Builds ICMP echo requests, sends them through a platform socket and matches incoming datagrams
 * against them to measure round trip, data size and TTL. IcmpProbe::probe takes a number from the
 * process-wide sequence counter and stamps the request with a reading of the shared ProbeClock. It
 * then waits in slices until matchEchoReply accepts a datagram or the clock has advanced by the
 * time-out. The send time travels inside the request and comes back in the reply, so the only
 * state kept per request is its sequence and identifier. runSeries repeats probe and adds one text
 * line per answer; series does the same with a fresh object and socket.
 */
#include "diagnostics/icmpprobe.h"

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "platform/probeclock.h"

using numbra::platform::IcmpSocket;

namespace numbra::diagnostics {
namespace {

constexpr unsigned char kEchoRequest = 8;
constexpr unsigned char kEchoReply = 0;
constexpr std::size_t kMinIpHeader = 20;
// Type, code, checksum, identifier, sequence and timestamp: what a reply must
// hold to be read.
constexpr std::size_t kEchoFieldsSize = 12;

// memcpy reads a field at any offset without an alignment requirement, in host byte order.
template <typename T>
T readAt(const unsigned char *bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <typename T>
void writeAt(unsigned char *bytes, T value) {
    std::memcpy(bytes, &value, sizeof value);
}

// Shared by every probe in the process, so two concurrent series never reuse a sequence until it
// wraps.
std::atomic<std::uint16_t> g_sequence{0};

}  // namespace

std::uint16_t internetChecksum(const unsigned char *bytes, std::size_t size) {
    // One's-complement sum of 16-bit words taken in host order: the result,
    // stored in host order, is right whatever the byte order (RFC 1071, 2(B)).
    std::uint32_t sum = 0;
    std::size_t i = 0;
    // Sums whole 16-bit words; with size 0 the loop and the odd-byte step are both skipped, and
    // the result is ~0 = 0xFFFF.
    for (; i + 1 < size; i += 2) sum += readAt<std::uint16_t>(bytes + i);
    if (i < size) {
        unsigned char last[2] = {bytes[i], 0};
        sum += readAt<std::uint16_t>(last);
    }
    while (sum >> 16) sum = (sum & 0xFFFFu) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

void buildEchoRequest(unsigned char *buffer, std::uint16_t identifier, std::uint16_t sequence,
                      std::uint32_t timestamp) {
    // Zeroing first makes the data bytes zero and leaves the checksum field at 0 while the sum is
    // taken.
    std::memset(buffer, 0, kRequestSize);
    buffer[0] = kEchoRequest;
    buffer[1] = 0;
    writeAt(buffer + 4, identifier);
    writeAt(buffer + 6, sequence);
    writeAt(buffer + 8, timestamp);
    // The checksum is written last, because every other field must already be in place when it is
    // summed.
    writeAt(buffer + 2, internetChecksum(buffer, kRequestSize));
}

std::optional<IcmpReply> matchEchoReply(const unsigned char *datagram, std::size_t length,
                                        IcmpSocket::Framing framing, int socketTtl, std::uint16_t identifier,
                                        std::uint16_t sequence, std::uint32_t receiveTime) {
    std::size_t headerLength = 0;
    int ttl = socketTtl;
    if (framing == IcmpSocket::Framing::WithIpHeader) {
        if (length < 1) return std::nullopt;
        // The IHL field counts 32-bit words, e.g. 0x45 gives 5 × 4 = 20 bytes.
        headerLength = static_cast<std::size_t>(datagram[0] & 0x0F) * 4;
        // A header shorter than the minimum is no IPv4 header (and would put
        // the TTL inside the ICMP message).
        if (headerLength < kMinIpHeader || length < headerLength) return std::nullopt;
        // Safe to read, since the checks above guarantee at least 20 bytes.
        ttl = datagram[8];
    }
    if (length < headerLength + kEchoFieldsSize) return std::nullopt;

    const unsigned char *icmp = datagram + headerLength;
    // A datagram from another process's ping, or for an earlier sequence, fails here and the
    // caller keeps waiting.
    if (readAt<std::uint16_t>(icmp + 4) != identifier || icmp[0] != kEchoReply ||
        readAt<std::uint16_t>(icmp + 6) != sequence)
        return std::nullopt;

    IcmpReply reply;
    reply.sequence = sequence;
    // Unsigned subtraction survives a wrap of the 32-bit clock, e.g. sent at 0xFFFFFFF0 and
    // received at 0x10 gives 32 ms.
    reply.roundTripMs = static_cast<qint32>(receiveTime - readAt<std::uint32_t>(icmp + 8));
    reply.dataBytes = static_cast<qint32>(length - headerLength - kEchoFieldsSize);
    reply.ttl = ttl;
    return reply;
}

// fetch_add returns the old value, hence the + 1: 0 gives 1 first, and an old value of 65535 gives
// 65536, which the cast turns into 0.
std::uint16_t nextSequence() { return static_cast<std::uint16_t>(g_sequence.fetch_add(1) + 1); }

ProbeClock::ProbeClock(Source source) : source_(std::move(source)) {}

std::uint32_t ProbeClock::read() {
    // The wall clock is read before the bases are set, so the first reading returns exactly the
    // tick base.
    const std::uint64_t now = source_.wallMilliseconds();
    std::call_once(based_, [&] {
        wallBase_ = now;
        tickBase_ = source_.tickMilliseconds();
    });
    // Unsigned arithmetic: a wall clock set back wraps, as a 32-bit count should.
    return static_cast<std::uint32_t>(now - wallBase_ + tickBase_);
}

ProbeClock &ProbeClock::process() {
    // A function-local static, so it is built once, on first use, even with concurrent callers.
    static ProbeClock clock({platform::wallClockMilliseconds, platform::tickMilliseconds});
    return clock;
}

namespace {

IcmpProbe::Environment platformEnvironment() {
    IcmpProbe::Environment env;
    // Every probe reads the one process clock, so all timestamps share the same bases.
    env.clock = [] { return numbra::diagnostics::ProbeClock::process().read(); };
    env.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    env.processId = numbra::platform::currentProcessId();
    return env;
}

std::unique_ptr<IcmpSocket> openOrReport() {
    int error = 0;
    std::unique_ptr<IcmpSocket> socket = numbra::platform::openIcmpSocket(error);
    if (!socket) {
        std::fprintf(stderr, "WSASocket() failed:%d\n", error);
        std::fflush(stderr);
    }
    return socket;
}

}  // namespace

IcmpProbe::IcmpProbe() : IcmpProbe(openOrReport(), platformEnvironment()) {}

IcmpProbe::IcmpProbe(std::unique_ptr<IcmpSocket> socket, Environment environment)
    : m_socket(std::move(socket)), m_env(std::move(environment)) {
    if (!m_socket) return;
    // With nothrow, a failed allocation leaves m_packet null, and the probe then stays unusable.
    m_packet.reset(new (std::nothrow) unsigned char[numbra::diagnostics::kRequestSize]);
    m_usable = m_packet != nullptr;
}

IcmpProbe::~IcmpProbe() = default;

bool IcmpProbe::probe(const char *destination, IcmpReply *reply, std::uint32_t timeoutMs) {
    if (!destination) return false;
    return probe(numbra::platform::ipv4FromText(destination), reply, timeoutMs);
}

bool IcmpProbe::probe(std::uint32_t address, IcmpReply *reply, std::uint32_t timeoutMs) {
    using namespace numbra::diagnostics;
    if (!m_usable) return false;
    const std::uint16_t sequence = nextSequence();
    const std::uint32_t sendTime = m_env.clock();
    // Only the low 16 bits fit the ICMP identifier field.
    const auto identifier = static_cast<std::uint16_t>(m_env.processId & 0xFFFFu);
    buildEchoRequest(m_packet.get(), identifier, sequence, sendTime);
    if (!m_socket->sendTo(m_packet.get(), kRequestSize, address)) return false;
    // Without a reply, nothing waits and nothing is read.
    if (!reply) return true;

    // The reply is compared with the identifier as the socket reports it on the wire, not with the
    // value that was written.
    const std::uint16_t expected = m_socket->wireIdentifier(identifier);
    unsigned char datagram[kReceiveBufferSize];
    for (;;) {
        if (m_socket->waitReadable(kWaitSliceMs)) {
            const std::uint32_t receiveTime = m_env.clock();
            int ttl = -1;
            // The TTL comes from the socket only when its framing carries no IP header; otherwise
            // matchEchoReply reads it from the datagram.
            const int length = m_socket->receive(datagram, sizeof datagram, ttl);
            if (length > 0) {
                if (auto matched = matchEchoReply(datagram, static_cast<std::size_t>(length), m_socket->framing(),
                                                  ttl, expected, sequence, receiveTime)) {
                    *reply = *matched;
                    return true;
                }
            }
        }
        // The time-out is checked after every slice, whether or not a datagram arrived. A timeout
        // of 0 therefore ends after one slice, and 2000 ms allows about 20 silent slices.
        if (static_cast<std::uint32_t>(m_env.clock() - sendTime) >= timeoutMs) return false;
    }
}

QString IcmpProbe::runSeries(int count, const QString &destination) {
    using namespace numbra::diagnostics;
    QString text = QStringLiteral("Pinging ") + destination + QStringLiteral(" with ") +
                   QString::number(kPayloadSize) + QStringLiteral(" bytes of data: ");
    // Latin-1 is enough because probe only parses dotted IPv4 text.
    const QByteArray address = destination.toLatin1();
    // A count of zero or less sends nothing and returns only the header.
    count = std::min(count, kMaxSeriesCount);
    for (int i = 0; i < count; ++i) {
        IcmpReply reply;
        // A reply line reports a reply: a lost probe adds none, rather than a
        // line of zeros or of an earlier reply's figures.
        if (probe(address.constData(), &reply, kSeriesTimeoutMs)) {
            text += QStringLiteral("   Reply from ") + destination + QStringLiteral(": bytes = ") +
                    QString::number(static_cast<quint32>(reply.dataBytes)) + QStringLiteral(" time = ") +
                    QString::number(static_cast<quint32>(reply.roundTripMs)) + QStringLiteral(" ms TTL = ") +
                    QString::number(static_cast<quint32>(reply.ttl));
        }
        // The pause follows every probe, including the last one.
        m_env.sleep(kSeriesPauseMs);
    }
    return text;
}

QString IcmpProbe::series(int count, const QString &destination) {
    // Each call opens and closes its own socket.
    IcmpProbe probe;
    return probe.runSeries(count, destination);
}

}  // namespace numbra::diagnostics
