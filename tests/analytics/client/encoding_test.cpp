// Body encodings: Base64, percent-encoding, gzip and the batch form body.
#include <regex>

#include <gtest/gtest.h>
#include <zlib.h>

#include "analytics/client/encoding.h"

namespace {

using numbra::analytics::client::Base64Encode;
using numbra::analytics::client::UrlDecode;
using numbra::analytics::client::UrlEncode;

// zlib's own inflate, told to expect a gzip member, is the oracle here.
std::string gunzip(const std::string &data) {
    z_stream s{};
    // 16 + MAX_WBITS makes inflate expect a gzip header and trailer around the deflate data.
    EXPECT_EQ(inflateInit2(&s, 16 + MAX_WBITS), Z_OK);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buf[4096];
    int ret;
    // Each pass inflates into the 4096-byte buffer and appends what it produced (sizeof buf minus
    // what is still free). The loop ends on the first return other than Z_OK, and only
    // Z_STREAM_END means the member, trailer included, was complete.
    do {
        s.next_out = reinterpret_cast<Bytef *>(buf);
        s.avail_out = sizeof buf;
        ret = inflate(&s, Z_NO_FLUSH);
        out.append(buf, sizeof buf - s.avail_out);
    } while (ret == Z_OK);
    EXPECT_EQ(ret, Z_STREAM_END);
    // Input left over means the data held more than one gzip member, or trailing bytes after the
    // member.
    EXPECT_EQ(s.avail_in, 0u) << "bytes after the gzip member";
    inflateEnd(&s);
    return out;
}

TEST(Encoding, Base64Vectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff\xbf", 3), "+/+/"},
        {std::string("\0\0\0", 3), "AAAA"},
    };
    // The vectors cover each padding case. One leftover input byte yields two '=' and two leftover
    // bytes yield one. Whole three-byte groups yield no padding.
    for (const auto &[in, out] : cases) EXPECT_EQ(Base64Encode(in), out) << in;
}

TEST(Encoding, UrlEncodeKeepsOnlyUnreserved) {
    EXPECT_EQ(UrlEncode("azAZ09-_.~"), "azAZ09-_.~");
    EXPECT_EQ(UrlEncode("a+b/c=d"), "a%2Bb%2Fc%3Dd");
    // Every byte outside the unreserved set becomes '%' plus two uppercase hexadecimal digits, NUL
    // and high bytes included.
    EXPECT_EQ(UrlEncode(std::string("\x00 %\xff", 4)), "%00%20%25%FF");
}

TEST(Encoding, UrlDecode) {
    // Both lowercase and uppercase hex digits decode, and '+' decodes to a space.
    EXPECT_EQ(UrlDecode("a%2Bb%2fc+d"), "a+b/c d");
    EXPECT_EQ(UrlDecode("%00x"), std::string("\0x", 2));
    // A '%' without two hexadecimal digits stays as it is.
    EXPECT_EQ(UrlDecode("100%"), "100%");
    EXPECT_EQ(UrlDecode("%4"), "%4");
    EXPECT_EQ(UrlDecode("%zz%41"), "%zzA");
    EXPECT_EQ(UrlDecode(UrlEncode("any \x01 bytes \xff")), "any \x01 bytes \xff");
}

TEST(Encoding, GzipMemberRoundTrips) {
    std::string large;
    // About 20000 varied entries make a text of a couple of hundred kilobytes, so both compression
    // and gunzip run over many buffer passes.
    for (int i = 0; i < 20000; ++i) large += "{\"n\":" + std::to_string(i * 7919 % 10007) + "},";
    for (const std::string &input : {std::string(), std::string("[{\"a\":1}]"), large}) {
        std::string packed;
        ASSERT_TRUE(numbra::analytics::client::GzipCompress(input, 9, packed));
        // A gzip member needs at least a 10-byte header and an 8-byte trailer, even when the input
        // is empty.
        ASSERT_GE(packed.size(), 18u);
        EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f);
        EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b);
        EXPECT_EQ(gunzip(packed), input);
    }
}

TEST(Encoding, GzipReportsABadLevel) {
    std::string packed = "untouched";
    testing::internal::CaptureStderr();
    // 42 is outside zlib's compression levels, so deflateInit2 fails. The output string must be
    // left as it was.
    EXPECT_FALSE(numbra::analytics::client::GzipCompress("data", 42, packed));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "deflateInit2 failed while compressing.\n");
    EXPECT_EQ(packed, "untouched");
}

TEST(Encoding, BodyIsAFormOfPercentEncodedBase64Gzip) {
    const std::string text = R"([{"distinct_id":"d","properties":{"data":"\"q\""}}])";
    std::string body;
    ASSERT_TRUE(numbra::analytics::client::EncodeBody(text, body));
    std::smatch m;
    // Only Base64 letters and digits plus the percent forms of '+', '/' and '=' may appear, so a
    // raw '+', '/' or '=' in the body fails the match.
    ASSERT_TRUE(std::regex_match(body, m, std::regex("data_list=((?:[A-Za-z0-9]|%2B|%2F|%3D)*)&gzip=1")));
    std::string base64 = UrlDecode(m[1].str());
    // Decode Base64 by hand: the collector tests decode with Python as well.
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string packed;
    unsigned bits = 0, value = 0;
    // Each character adds 6 bits, and whenever 8 or more are pending the top 8 are emitted. Four
    // characters give 24 bits, which is three bytes. '=' ends the loop, so padding adds nothing.
    for (char c : base64) {
        if (c == '=') break;
        value = (value << 6) | static_cast<unsigned>(alphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            packed.push_back(static_cast<char>((value >> bits) & 0xff));
        }
    }
    EXPECT_EQ(base64.size() % 4, 0u);
    EXPECT_EQ(gunzip(packed), text);
}

}  // namespace
