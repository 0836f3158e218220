#include "oss/client/crc64.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define OSS_CRC64_X86 1
#include <immintrin.h>
#if defined(_MSC_VER)
#include <intrin.h>
#define OSS_CRC64_TARGET(features)
#else
#include <cpuid.h>
#define OSS_CRC64_TARGET(features) __attribute__((target(features)))
#endif
#else
#define OSS_CRC64_X86 0
#endif

namespace numbra::oss::client {

namespace {

constexpr uint64_t kPolynomial = 0xC96C5795D7870F42ULL;  // ECMA-182, reflected

using Tables = std::array<std::array<uint64_t, 256>, 8>;

// Eight tables for slicing by eight bytes, computed by the compiler.
constexpr Tables MakeTables() {
    Tables tables{};
    for (unsigned i = 0; i < 256; ++i) {
        uint64_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ kPolynomial : crc >> 1;
        tables[0][i] = crc;
    }
    for (unsigned i = 0; i < 256; ++i) {
        for (unsigned k = 1; k < 8; ++k) tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xff];
    }
    return tables;
}

constexpr Tables kTables = MakeTables();

inline uint64_t LoadLittleEndian64(const unsigned char *p) {
    return static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8 | static_cast<uint64_t>(p[2]) << 16 |
           static_cast<uint64_t>(p[3]) << 24 | static_cast<uint64_t>(p[4]) << 32 | static_cast<uint64_t>(p[5]) << 40 |
           static_cast<uint64_t>(p[6]) << 48 | static_cast<uint64_t>(p[7]) << 56;
}

// The register without the initial and final inversion: the reflected remainder of
// (register * x^(8 * length) + bytes * x^64) modulo the polynomial.
uint64_t TableRun(uint64_t state, const unsigned char *p, size_t length) {
    while (length >= 8) {
        state ^= LoadLittleEndian64(p);
        state = kTables[7][state & 0xff] ^ kTables[6][(state >> 8) & 0xff] ^ kTables[5][(state >> 16) & 0xff] ^
                kTables[4][(state >> 24) & 0xff] ^ kTables[3][(state >> 32) & 0xff] ^
                kTables[2][(state >> 40) & 0xff] ^ kTables[1][(state >> 48) & 0xff] ^ kTables[0][state >> 56];
        p += 8;
        length -= 8;
    }
    while (length--) state = kTables[0][(state ^ *p++) & 0xff] ^ (state >> 8);
    return state;
}

#if OSS_CRC64_X86

// Folding. Bytes taken 16 at a time into a 128-bit lane are, reflected, a polynomial
// whose first 8 bytes (the low half) carry the high powers. Moving a lane forward by
// n bits over the message multiplies it by x^n: its low half by x^(n+64) and its high
// half by x^n, each reduced modulo the polynomial to 64 bits so that the products fit
// in 128 bits again and can be added (XOR) to the lane found n bits further on.
// A carry-less product of two reflected 64-bit values comes out one place short, as
// if multiplied by an extra x, so the constants carry one power less.

// x^n modulo the polynomial, reflected (bit 63 stands for x^0).
constexpr uint64_t XPowerModP(unsigned n) {
    uint64_t r = uint64_t{1} << 63;
    while (n--) r = (r & 1) ? (r >> 1) ^ kPolynomial : r >> 1;
    return r;
}

struct alignas(16) FoldConstants {
    uint64_t low;   // for the lane's low half: x^(n+64-1)
    uint64_t high;  // for the lane's high half: x^(n-1)
};

constexpr FoldConstants FoldBy(unsigned bits) { return {XPowerModP(bits + 63), XPowerModP(bits - 1)}; }

constexpr FoldConstants kFold128 = FoldBy(128);    // one lane to the next
constexpr FoldConstants kFold512 = FoldBy(512);    // four 128-bit lanes, or one 512-bit lane
constexpr FoldConstants kFold2048 = FoldBy(2048);  // four 512-bit lanes

// Hardware prefetchers lose ground on a single stream this fast; asking for the data
// (into the second-level cache) this far ahead keeps the memory busy. The wide path,
// with four requests a step, does best asking less far ahead (measured).
constexpr size_t kPrefetchDistance128 = 4096;
constexpr size_t kPrefetchDistance512 = 2048;

#define OSS_CRC64_TARGET_128 OSS_CRC64_TARGET("sse4.1,pclmul")
#define OSS_CRC64_TARGET_512 OSS_CRC64_TARGET("sse4.1,pclmul,avx512f,vpclmulqdq")

OSS_CRC64_TARGET_128 inline __m128i Load128(const unsigned char *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

OSS_CRC64_TARGET_128 inline __m128i LoadConstants(const FoldConstants &constants) {
    return _mm_load_si128(reinterpret_cast<const __m128i *>(&constants));
}

// The register as the first 8 bytes of a lane, the rest zero (no 64-bit-only intrinsics,
// so that this builds for 32-bit x86 too).
OSS_CRC64_TARGET_128 inline __m128i LoadState(const uint64_t &state) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(&state));
}

OSS_CRC64_TARGET_128 inline __m128i Fold128(__m128i lane, __m128i constants) {
    return _mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00), _mm_clmulepi64_si128(lane, constants, 0x11));
}

OSS_CRC64_TARGET_128 inline __m128i FoldInto128(__m128i lane, __m128i constants, __m128i next) {
    return _mm_xor_si128(Fold128(lane, constants), next);
}

// The last lane and the bytes left after it, through the tables.
OSS_CRC64_TARGET_128 uint64_t FinishLane(__m128i lane, const unsigned char *p, size_t length) {
    alignas(16) unsigned char bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(bytes), lane);
    return TableRun(TableRun(0, bytes, 16), p, length);
}

// Whole 16-byte blocks folded into one lane, then the rest.
OSS_CRC64_TARGET_128 uint64_t FinishBlocks(__m128i lane, const unsigned char *p, size_t length) {
    const __m128i k128 = LoadConstants(kFold128);
    for (; length >= 16; p += 16, length -= 16) lane = FoldInto128(lane, k128, Load128(p));
    return FinishLane(lane, p, length);
}

// Four 128-bit lanes, 64 bytes a step; length >= 64.
OSS_CRC64_TARGET_128 uint64_t Clmul128Run(uint64_t state, const unsigned char *p, size_t length) {
    const __m128i k512 = LoadConstants(kFold512);
    const __m128i k128 = LoadConstants(kFold128);
    __m128i x0 = _mm_xor_si128(Load128(p), LoadState(state));
    __m128i x1 = Load128(p + 16);
    __m128i x2 = Load128(p + 32);
    __m128i x3 = Load128(p + 48);
    p += 64;
    length -= 64;
    for (; length >= 64; p += 64, length -= 64) {
        if (length >= 64 + kPrefetchDistance128) {
            _mm_prefetch(reinterpret_cast<const char *>(p + kPrefetchDistance128), _MM_HINT_T1);
        }
        x0 = FoldInto128(x0, k512, Load128(p));
        x1 = FoldInto128(x1, k512, Load128(p + 16));
        x2 = FoldInto128(x2, k512, Load128(p + 32));
        x3 = FoldInto128(x3, k512, Load128(p + 48));
    }
    __m128i x = FoldInto128(x0, k128, x1);
    x = FoldInto128(x, k128, x2);
    x = FoldInto128(x, k128, x3);
    return FinishBlocks(x, p, length);
}

// The same constants for each 128-bit lane of a 512-bit register.
alignas(64) constexpr FoldConstants kFold512Wide[4] = {kFold512, kFold512, kFold512, kFold512};
alignas(64) constexpr FoldConstants kFold2048Wide[4] = {kFold2048, kFold2048, kFold2048, kFold2048};

OSS_CRC64_TARGET_512 inline __m512i Load512(const unsigned char *p) { return _mm512_loadu_si512(p); }

OSS_CRC64_TARGET_512 inline __m512i FoldInto512(__m512i lanes, __m512i constants, __m512i next) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lanes, constants, 0x00),
                                     _mm512_clmulepi64_epi128(lanes, constants, 0x11), next, 0x96);  // a ^ b ^ c
}

// Four 512-bit lanes, 256 bytes a step; length >= 256 + 64.
OSS_CRC64_TARGET_512 uint64_t Clmul512Run(uint64_t state, const unsigned char *p, size_t length) {
    // Bytes up to the next 64-byte boundary go through the tables, so that no load
    // straddles two cache lines.
    const size_t head = static_cast<size_t>(-reinterpret_cast<uintptr_t>(p)) & 63;
    state = TableRun(state, p, head);
    p += head;
    length -= head;

    const __m512i k2048 = _mm512_load_si512(kFold2048Wide);
    const __m512i k512 = _mm512_load_si512(kFold512Wide);
    __m512i z0 = _mm512_xor_si512(Load512(p), _mm512_inserti32x4(_mm512_setzero_si512(), LoadState(state), 0));
    __m512i z1 = Load512(p + 64);
    __m512i z2 = Load512(p + 128);
    __m512i z3 = Load512(p + 192);
    p += 256;
    length -= 256;
    for (; length >= 256; p += 256, length -= 256) {
        if (length >= 256 + kPrefetchDistance512) {
            for (size_t line = 0; line < 256; line += 64)
                _mm_prefetch(reinterpret_cast<const char *>(p + kPrefetchDistance512 + line), _MM_HINT_T1);
        }
        z0 = FoldInto512(z0, k2048, Load512(p));
        z1 = FoldInto512(z1, k2048, Load512(p + 64));
        z2 = FoldInto512(z2, k2048, Load512(p + 128));
        z3 = FoldInto512(z3, k2048, Load512(p + 192));
    }
    __m512i z = FoldInto512(z0, k512, z1);
    z = FoldInto512(z, k512, z2);
    z = FoldInto512(z, k512, z3);
    for (; length >= 64; p += 64, length -= 64) z = FoldInto512(z, k512, Load512(p));

    // The four 128-bit lanes of the last register, one into the next. (Through memory:
    // GCC 12 warns about the undefined source operand of the extraction intrinsics.)
    alignas(64) unsigned char lanes[64];
    _mm512_store_si512(lanes, z);
    const __m128i k128 = LoadConstants(kFold128);
    __m128i x = FoldInto128(Load128(lanes), k128, Load128(lanes + 16));
    x = FoldInto128(x, k128, Load128(lanes + 32));
    x = FoldInto128(x, k128, Load128(lanes + 48));
    return FinishBlocks(x, p, length);
}

struct Features {
    bool clmul128 = false;
    bool clmul512 = false;
};

void Cpuid(unsigned leaf, unsigned subleaf, unsigned registers[4]) {
    registers[0] = registers[1] = registers[2] = registers[3] = 0;
#if defined(_MSC_VER)
    int values[4];
    __cpuid(values, 0);
    if (static_cast<unsigned>(values[0]) < leaf) return;
    __cpuidex(values, static_cast<int>(leaf), static_cast<int>(subleaf));
    for (int i = 0; i < 4; ++i) registers[i] = static_cast<unsigned>(values[i]);
#else
    __get_cpuid_count(leaf, subleaf, &registers[0], &registers[1], &registers[2], &registers[3]);
#endif
}

// The register state the operating system saves on a context switch (XCR0).
uint64_t SavedRegisterState() {
#if defined(_MSC_VER)
    return _xgetbv(0);
#else
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return static_cast<uint64_t>(high) << 32 | low;
#endif
}

Features ReadFeatures() {
    Features features;
    unsigned leaf1[4], leaf7[4];
    Cpuid(1, 0, leaf1);
    const unsigned ecx = leaf1[2];
    const bool pclmul = ecx & (1u << 1), sse41 = ecx & (1u << 19), osxsave = ecx & (1u << 27);
    features.clmul128 = pclmul && sse41;
    if (!features.clmul128 || !osxsave) return features;
    // SSE, AVX, opmask and both halves of the 512-bit register file.
    const uint64_t kWideState = 0x02 | 0x04 | 0x20 | 0x40 | 0x80;
    if ((SavedRegisterState() & kWideState) != kWideState) return features;
    Cpuid(7, 0, leaf7);
    const bool avx512f = leaf7[1] & (1u << 16), vpclmul = leaf7[2] & (1u << 10);
    features.clmul512 = avx512f && vpclmul;
    return features;
}

const Features &MachineFeatures() {
    static const Features features = ReadFeatures();
    return features;
}

#endif  // OSS_CRC64_X86

}  // namespace

bool Crc64::Supports(Path path) {
    switch (path) {
    case Path::Table:
        return true;
#if OSS_CRC64_X86
    case Path::Clmul128:
        return MachineFeatures().clmul128;
    case Path::Clmul512:
        return MachineFeatures().clmul512;
#endif
    default:
        return false;
    }
}

Crc64::Path Crc64::Chosen() {
    static const Path chosen = Supports(Path::Clmul512)   ? Path::Clmul512
                               : Supports(Path::Clmul128) ? Path::Clmul128
                                                          : Path::Table;
    return chosen;
}

uint64_t Crc64::Update(uint64_t crc, const void *data, size_t length) {
    return UpdateWith(Chosen(), crc, data, length);
}

uint64_t Crc64::UpdateWith(Path path, uint64_t crc, const void *data, size_t length) {
    const auto *p = static_cast<const unsigned char *>(data);
    const uint64_t state = ~crc;
#if OSS_CRC64_X86
    // Short inputs go the narrower way: the wide paths pay a fixed cost at both ends
    // (the 512-bit one up to 63 bytes through the tables to reach a cache line).
    if (path == Path::Clmul512 && length >= 256 + 64 && Supports(Path::Clmul512)) {
        return ~Clmul512Run(state, p, length);
    }
    if (path != Path::Table && length >= 64 && Supports(Path::Clmul128)) return ~Clmul128Run(state, p, length);
#else
    (void)path;
#endif
    return ~TableRun(state, p, length);
}

}  // namespace numbra::oss::client
