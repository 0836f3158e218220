#pragma once
// ICMP echo probe: measures the round trip to an IPv4 host with echo requests
// and turns a series of probes into one line of text for the front end.
//
// The request is 44 bytes: type 8, code 0, checksum, identifier (low 16 bits
// of the process id), sequence, a 32-bit send timestamp of the probe clock and
// 32 zero data bytes; multi-byte fields are in host byte order, which the peer
// echoes back unchanged. The socket itself comes from the platform layer.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/icmpsocket.h"

namespace numbra::diagnostics {

/// What one answered probe measured.
struct IcmpReply {
    quint16 sequence = 0;
    qint32 roundTripMs = 0;  ///< receive time minus the echoed send time
    qint32 dataBytes = 0;    ///< bytes after the ICMP header and timestamp
    qint32 ttl = 0;
};

constexpr std::size_t kRequestSize = 44;
constexpr int kPayloadSize = 32;  ///< what the series header announces
/// Most probes one series sends (each may wait up to its time-out): a larger
/// count is lowered to it, so a series never holds its caller for long.
constexpr int kMaxSeriesCount = 100;
constexpr std::size_t kReceiveBufferSize = 256;
constexpr int kWaitSliceMs = 100;
constexpr std::uint32_t kSeriesTimeoutMs = 2000;
constexpr int kSeriesPauseMs = 100;

/// The Internet checksum (RFC 1071) of size bytes, as the 16-bit value to be
/// stored in host order; an odd last byte is padded with zero. A message that
/// carries its own checksum gives 0.
std::uint16_t internetChecksum(const unsigned char *bytes, std::size_t size);

/// Writes an echo request into buffer (kRequestSize bytes).
void buildEchoRequest(unsigned char *buffer, std::uint16_t identifier, std::uint16_t sequence,
                      std::uint32_t timestamp);

/// The reply that a received datagram of length bytes is to the request with
/// this identifier (as on the wire, read in host order) and sequence; none when
/// it is anything else or too short to hold what is read. With the IP header
/// in front, its length comes from the low four bits of the first byte and the
/// TTL from its byte 8; without it, socketTtl is the TTL.
std::optional<IcmpReply> matchEchoReply(const unsigned char *datagram, std::size_t length,
                                        platform::IcmpSocket::Framing framing, int socketTtl,
                                        std::uint16_t identifier, std::uint16_t sequence,
                                        std::uint32_t receiveTime);

/// The next value of the process-wide sequence counter: 1 first, wrapping
/// after 65535 to 0.
std::uint16_t nextSequence();

/// A 32-bit millisecond clock that follows the wall clock: its first reading
/// stores the wall-clock milliseconds and the tick count as bases; every
/// reading is the wall-clock milliseconds minus the wall base plus the tick
/// base, truncated to 32 bits. A change of the wall clock between two readings
/// shows in their difference.
class ProbeClock {
public:
    struct Source {
        std::function<std::uint64_t()> wallMilliseconds;
        std::function<std::uint32_t()> tickMilliseconds;
    };

    explicit ProbeClock(Source source);
    std::uint32_t read();

    /// The clock shared by all probes of the process, over the platform's time.
    static ProbeClock &process();

private:
    Source source_;
    std::once_flag based_;
    std::uint64_t wallBase_ = 0;
    std::uint32_t tickBase_ = 0;
};

/// One probe object serves one series; it owns its socket and request buffer.
class IcmpProbe {
public:
    /// What the probe needs besides its socket.
    struct Environment {
        std::function<std::uint32_t()> clock;
        std::function<void(int milliseconds)> sleep;
        std::uint32_t processId = 0;
    };

    /// Opens the platform's ICMP socket. When none can be made, writes
    /// "WSASocket() failed:" and the error number to standard error; the probe
    /// is then unusable and every probe fails at once.
    IcmpProbe();
    /// Uses the given socket (null: unusable) and environment.
    IcmpProbe(std::unique_ptr<numbra::platform::IcmpSocket> socket, Environment environment);
    ~IcmpProbe();
    IcmpProbe(const IcmpProbe &) = delete;
    IcmpProbe &operator=(const IcmpProbe &) = delete;

    bool isUsable() const { return m_usable; }

    /// Probes a dotted IPv4 address text (no name resolution). Null text fails.
    bool probe(const char *destination, IcmpReply *reply, std::uint32_t timeoutMs);
    /// Sends one request to address (network order). Without reply, true once
    /// sent; with it, waits in 100 ms slices for the matching reply until the
    /// probe clock has advanced by timeoutMs since sending.
    bool probe(std::uint32_t address, IcmpReply *reply, std::uint32_t timeoutMs);

    /// The series text of min(count, kMaxSeriesCount) probes of destination
    /// made with this probe: the header, then one line per answered probe,
    /// 100 ms apart.
    QString runSeries(int count, const QString &destination);
    /// runSeries with a fresh probe over the platform's socket.
    static QString series(int count, const QString &destination);

private:
    std::unique_ptr<numbra::platform::IcmpSocket> m_socket;
    Environment m_env;
    std::unique_ptr<unsigned char[]> m_packet;
    bool m_usable = false;
};

}  // namespace numbra::diagnostics
