/*
 * Turns a batch's JSON text into the form body the collector receives: gzip the text, Base64 the
 * compressed bytes, then percent-encode the result so it fits in a form field. EncodeBody runs the
 * three steps in that order. UrlDecode undoes only the last step and shares the byte classes
 * UrlEncode keeps.
 */
#include "analytics/client/encoding.h"

#include <climits>
#include <iostream>

#include <zlib.h>

namespace numbra::analytics::client {

bool EncodeBody(const std::string &text, std::string &body) {
    std::string compressed;
    if (!GzipCompress(text, 9, compressed)) return false;
    // Percent-encoding is needed because Base64 output contains '+', '/' and '=', which would
    // otherwise be read as form syntax; '+' becomes "%2B", for example.
    body = "data_list=" + UrlEncode(Base64Encode(compressed)) + "&gzip=1";
    return true;
}

bool GzipCompress(const std::string &data, int level, std::string &out) {
    z_stream stream{};
    // Window bits 31: a 32 KiB window with a gzip header and trailer.
    if (deflateInit2(&stream, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        std::cerr << "deflateInit2 failed while compressing." << std::endl;
        return false;
    }
    // avail_in is a uInt, so a larger input cannot be passed in one call; the stream is ended
    // first so zlib's state is released.
    if (data.size() > UINT_MAX) {
        deflateEnd(&stream);
        std::cerr << "Exception during zlib compression: (" << Z_BUF_ERROR << ") input too large"
                  << std::endl;
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());

    std::string result;
    char buffer[32768];
    int ret;
    // Each pass with Z_FINISH fills up to 32 KiB of output. deflate keeps returning Z_OK while
    // output remains and returns Z_STREAM_END once the gzip trailer is written; any other code
    // leaves the loop and is reported below.
    do {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        ret = deflate(&stream, Z_FINISH);
        result.append(buffer, sizeof buffer - stream.avail_out);
    } while (ret == Z_OK);
    std::string message = stream.msg ? stream.msg : "";
    deflateEnd(&stream);
    if (ret != Z_STREAM_END) {
        std::cerr << "Exception during zlib compression: (" << ret << ") " << message << std::endl;
        return false;
    }
    out = std::move(result);
    return true;
}

std::string Base64Encode(const std::string &bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each group of 3 input bytes becomes 4 characters, rounded up: 5 bytes reserve (7/3)*4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        // The 24 bits of three bytes are cut into four 6-bit indexes into the alphabet.
        unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    size_t rest = bytes.size() - i;
    // A single leftover byte fills two characters and is padded with "=="; two leftover bytes fill
    // three characters and are padded with "=".
    if (rest == 1) {
        unsigned v = byte(i) << 16;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.append("==");
    } else if (rest == 2) {
        unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::string UrlEncode(const std::string &text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                    b == '_' || b == '.' || b == '~';
        if (keep) {
            out.push_back(c);
        } else {
            out.push_back('%');
            // The high nibble comes first, then the low one: byte 0x2F becomes "%2F".
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
    return out;
}

namespace {
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // -1 marks a non-hex character so that UrlDecode can keep the '%' as it is.
    return -1;
}
}  // namespace

std::string UrlDecode(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            // Skips the two digits that were consumed.
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace numbra::analytics::client
