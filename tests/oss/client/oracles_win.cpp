/*
 * Computes the same answers with Windows libraries: CNG for the HMAC, CryptBinaryToString for
 * Base64, and WinHTTP for the dates. Failures come back as text in angle brackets, which a real
 * signature or date never contains. A test comparing against it then fails and shows why.
 */
#include "oracles.h"

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>
#include <winhttp.h>

namespace numbra::test {

std::string HmacSha1Base64(const std::string &text, const std::string &key) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) != 0)
        return "<no CNG HMAC-SHA1>";
    BCRYPT_HASH_HANDLE hash = nullptr;
    // 20 bytes is the size of a SHA-1 digest, which is also the HMAC output.
    UCHAR digest[20] = {};
    UCHAR none = 0;
    // An empty key is passed as the address of a local zero byte, with length 0.
    bool ok = BCryptCreateHash(algorithm, &hash, nullptr, 0,
                               key.empty() ? &none : reinterpret_cast<PUCHAR>(const_cast<char *>(key.data())),
                               static_cast<ULONG>(key.size()), 0) == 0;
    ok = ok && BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char *>(text.data())),
                              static_cast<ULONG>(text.size()), 0) == 0;
    ok = ok && BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
    // The hash is destroyed only if BCryptCreateHash made one. The provider is closed on every
    // path that got past opening it.
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!ok) return "<CNG HMAC-SHA1 failed>";

    // The 20-byte digest encodes to 28 characters, well inside 64. On success, length holds the
    // count written without the terminating null.
    char base64[64];
    DWORD length = sizeof base64;
    if (!CryptBinaryToStringA(digest, sizeof digest, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, base64, &length))
        return "<CryptBinaryToString failed>";
    return std::string(base64, length);
}

std::vector<std::string> HttpDates(const std::vector<int64_t> &instants) {
    std::vector<std::string> dates;
    for (int64_t t : instants) {
        // File time: 100-nanosecond units since 1601-01-01.
        ULARGE_INTEGER units{};
        // 11644473600 is the number of seconds from 1601 to 1970. For t = 0, units is
        // 116444736000000000.
        units.QuadPart = (static_cast<ULONGLONG>(t) + 11644473600ULL) * 10000000ULL;
        FILETIME fileTime{units.LowPart, units.HighPart};
        SYSTEMTIME time{};
        // WINHTTP_TIME_FORMAT_BUFSIZE counts bytes, so it is divided by sizeof(wchar_t) to give a
        // count of wide characters.
        wchar_t text[WINHTTP_TIME_FORMAT_BUFSIZE / sizeof(wchar_t)] = {};
        if (!FileTimeToSystemTime(&fileTime, &time) || !WinHttpTimeFromSystemTime(&time, text)) {
            // A failed conversion still adds one entry, so dates[i] stays the answer for
            // instants[i].
            dates.push_back("<no date for " + std::to_string(t) + ">");
            continue;
        }
        dates.emplace_back(text, text + lstrlenW(text));  // ASCII only
    }
    return dates;
}

// Always empty, so tests that use it must accept having no CRC-64 to compare with.
std::optional<uint64_t> XzCrc64(const std::string &) { return std::nullopt; }

}  // namespace numbra::test
