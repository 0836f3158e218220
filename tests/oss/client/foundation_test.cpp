// Foundation of the object-storage client: encoding, content types, dates, URLs, log.
#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <regex>
#include <sstream>

#include "oss/client/clientlibrary.h"
#include "oss/client/clientlog.h"
#include "oss/client/httpmessage.h"
#include "oss/client/mimetypes.h"
#include "oss/client/urlparts.h"
#include "oss/client/utils.h"
#include "oracles.h"
#include "testplatform.h"

namespace {

using namespace numbra::oss::client;

// Unreserved bytes (letters, digits and -._~) pass through unchanged. Every other byte becomes %
// plus two upper-case hex digits, and decoding each output must give back the input.
TEST(PercentEncode, EncodesEverythingButUnreservedBytes) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a b/c~", "a%20b%2Fc~"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"+=&?%#", "%2B%3D%26%3F%25%23"},
        {"\xE4\xB8\xAD", "%E4%B8%AD"},  // one multi-byte character: one escape per byte, upper-case
        {std::string("\0\xff", 2), "%00%FF"},
        {"", ""},
    };
    // The NUL case is built with an explicit length of 2 because a plain literal would end at the
    // NUL byte.
    for (const auto &c : cases) {
        EXPECT_EQ(PercentEncode(c.in), c.out) << c.in;
        EXPECT_EQ(PercentDecode(c.out), c.in) << c.out;
    }
}

// The type comes from the text after the last dot, ignoring case. When that is unknown and there
// is an earlier dot, the text between the two last dots is tried. So backup.zip.part maps to zip,
// while x.tar.gz finds neither gz nor tar. Slashes are not treated as separators, so a dot in a
// folder name still counts.
TEST(MimeTypeForKey, UsesLastThenInnerExtension) {
    const struct {
        const char *key, *type;
    } cases[] = {
        {"photo.JPG", "image/jpeg"},
        {"a.b.png", "image/png"},
        {"backup.zip.part", "application/zip"},
        {"x.tar.gz", "application/octet-stream"},
        {"noextension", "application/octet-stream"},
        {"", "application/octet-stream"},
        {"file.part", "application/octet-stream"},   // one dot, unknown: no inner look-up
        {"a..part", "application/octet-stream"},     // empty inner extension
        {".png", "image/png"},
        {"dir.mp4/name", "application/octet-stream"},  // the folder's dot counts, "mp4/name" is unknown
        {"dir.mp4/x.part", "application/octet-stream"},  // inner extension "mp4/x" spans into the folder
        {"clip.M3U8", "application/x-mpegURL"},
        {"movie.ts", "video/MP2T"},
        {"tool.exe", "application/octet-stream"},
        {"a.svgz", "image/svg+xml"},
    };
    for (const auto &c : cases) EXPECT_EQ(MimeTypeForKey(c.key), c.type) << c.key;
    // Pinning the table size at 99 means any entry added or removed shows up here.
    EXPECT_EQ(MimeTypeTableSize(), 99u);
}

// The calendar arithmetic is checked against the system's own HTTP dates
// (date(1) on Linux, WinHTTP on Windows) over many instants.
TEST(HttpDate, MatchesTheSystemsHttpDates) {
    EXPECT_EQ(HttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    // 1709210096 falls on a leap day, so the month and day arithmetic is checked past February 28
    // in a leap year.
    EXPECT_EQ(HttpDate(1709210096), "Thu, 29 Feb 2024 12:34:56 GMT");

    std::mt19937_64 random(7);
    // The fixed instants cover the last and first second of a day, 951782400 (29 February 2000, a
    // leap year under the 400-year rule) and the seconds around 1 March 2100, which is not a leap
    // year.
    std::vector<int64_t> instants{0, 86399, 86400, 951782400, 4107542399, 4107542400};
    // The random instants stay below 8,000,000,000 seconds, which reaches into the 2220s.
    for (int i = 0; i < 300; ++i) instants.push_back(static_cast<int64_t>(random() % 8000000000ULL));
    const std::vector<std::string> expected = numbra::test::HttpDates(instants);
    // The size check comes first so the loop below cannot index past the oracle's answers.
    ASSERT_EQ(expected.size(), instants.size());
    for (size_t i = 0; i < instants.size(); ++i) EXPECT_EQ(HttpDate(instants[i]), expected[i]) << instants[i];
}

TEST(HttpDate, StaysEnglishUnderAGermanLocale) {
    // When the German locale cannot be set up, failure() explains why and the test is skipped
    // rather than failed.
    numbra::test::GermanLocale german;
    if (!german.failure().empty()) GTEST_SKIP() << german.failure();
    // Proof that the locale is active: the C library now names days in German
    // ("Do" on Linux, "Do." on Windows).
    std::tm tm{};
    // Weekday 4 is Thursday. Comparing only the first two characters of the %a output accepts both
    // the Linux and the Windows form.
    tm.tm_wday = 4;
    char thursday[32];
    std::strftime(thursday, sizeof thursday, "%a", &tm);
    EXPECT_EQ(std::string(thursday).substr(0, 2), "Do");
    EXPECT_EQ(HttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    // 1700000000 falls on Tuesday 14 November 2023. Under the German locale a locale-dependent
    // formatter would have printed German names here.
    EXPECT_EQ(HttpDate(1700000000), "Tue, 14 Nov 2023 22:13:20 GMT");
}

// -1 marks text that is refused. The cases show a fraction is required but may be a single digit,
// instants before 1970 are refused, and 2147483648 checks values one second past the 32-bit signed
// range.
TEST(ParseIsoTime, RequiresTheFullPatternWithFraction) {
    const struct {
        const char *text;
        int64_t seconds;
    } cases[] = {
        {"1970-01-01T00:00:00.000Z", 0},
        {"2024-02-29T12:34:56.789Z", 1709210096},
        {"2038-01-19T03:14:08.1Z", 2147483648LL},
        {"2100-03-01T00:00:00.000Z", 4107542400LL},
        {"2024-02-29T12:34:56Z", -1},  // no fractional seconds
        {"1969-12-31T23:59:59.000Z", -1},
        {"", -1},
        {"yesterday", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(ParseIsoTime(c.text), c.seconds) << c.text;
}

// Scheme and host come out lower-case while user, password, path and query keep their case. A
// missing path becomes "/" and a missing port -1, and an empty query or fragment is left out when
// printed. With an empty host, ToString returns an empty string.
TEST(UrlParts, ParsesAndPrints) {
    const struct {
        const char *text;
        UrlParts parts;
        const char *printed;
    } cases[] = {
        {"HTTPS://User:Pw@Example.COM:8443/a/b?x=1&y#frag",
         {"https", "User", "Pw", "example.com", "/a/b", 8443, "x=1&y", "frag"},
         "https://User:Pw@example.com:8443/a/b?x=1&y#frag"},
        {"example.com", {"", "", "", "example.com", "/", -1, "", ""}, "://example.com/"},
        {"http://127.0.0.1:8080", {"http", "", "", "127.0.0.1", "/", 8080, "", ""}, "http://127.0.0.1:8080/"},
        {"http://h/p?#", {"http", "", "", "h", "/p", -1, "", ""}, "http://h/p"},
        {"http:///path", {"http", "", "", "", "/path", -1, "", ""}, ""},
        {"", {"", "", "", "", "/", -1, "", ""}, ""},
    };
    for (const auto &c : cases) {
        UrlParts url = UrlParts::Parse(c.text);
        EXPECT_EQ(url.Scheme, c.parts.Scheme) << c.text;
        EXPECT_EQ(url.UserName, c.parts.UserName) << c.text;
        EXPECT_EQ(url.Password, c.parts.Password) << c.text;
        EXPECT_EQ(url.Host, c.parts.Host) << c.text;
        EXPECT_EQ(url.Path, c.parts.Path) << c.text;
        EXPECT_EQ(url.Port, c.parts.Port) << c.text;
        EXPECT_EQ(url.Query, c.parts.Query) << c.text;
        EXPECT_EQ(url.Fragment, c.parts.Fragment) << c.text;
        EXPECT_EQ(url.ToString(), c.printed) << c.text;
    }
}

// Four headers are added but two differ only in case, so the later value "b" replaces "a" and
// three remain. Iteration runs in case-insensitive name order, not in the order of insertion.
TEST(HttpMessage, HeaderNamesIgnoreCase) {
    HttpMessage message;
    message.AddHeader("Content-Type", "a");
    message.AddHeader("content-type", "b");
    message.AddHeader("X-Oss-Meta-Z", "z");
    message.AddHeader("Authorization", "x");
    EXPECT_EQ(message.Headers().size(), 3u);
    EXPECT_EQ(message.Header("CONTENT-TYPE"), "b");
    EXPECT_EQ(message.Header("missing"), "");
    std::string order;
    for (const auto &header : message.Headers()) order += ToLower(header.first) + ",";
    EXPECT_EQ(order, "authorization,content-type,x-oss-meta-z,");
    message.RemoveHeader("CONTENT-type");
    EXPECT_FALSE(message.HasHeader("Content-Type"));
}

class ClientLogTest : public ::testing::Test {
protected:
    // The library may have been started more than once by a failing test, so it is stopped until
    // it reports not started. The variable is cleared so a level cannot leak into the next test.
    void TearDown() override {
        while (IsClientLibraryStarted()) ShutdownClientLibrary();
        numbra::test::setEnvironment("OSS_SDK_LOG_LEVEL", nullptr);
    }
};

// The cases show the value is trimmed and compared without regard to case. An unknown word, or one
// with an inner space, leaves logging Off.
TEST_F(ClientLogTest, LevelComesFromTheEnvironment) {
    const struct {
        const char *value;
        LogLevel level;
    } cases[] = {
        {" DEBUG ", LogLevel::Debug}, {"info", LogLevel::Info},  {"\tTrace\n", LogLevel::Trace},
        {"all", LogLevel::All},       {"verbose", LogLevel::Off}, {"de bug", LogLevel::Off},
        {"", LogLevel::Off},
    };
    for (const auto &c : cases) {
        numbra::test::setEnvironment("OSS_SDK_LOG_LEVEL", c.value);
        InitClientLibrary();
        EXPECT_EQ(ClientLog::Level(), c.level) << '"' << c.value << '"';
        EXPECT_EQ(ClientLog::Enabled(LogLevel::Fatal), c.level != LogLevel::Off) << c.value;
        // Shutdown sets the level back to Off, so each case starts from a stopped library.
        ShutdownClientLibrary();
        EXPECT_EQ(ClientLog::Level(), LogLevel::Off);
        EXPECT_FALSE(ClientLog::Enabled(LogLevel::Fatal));
    }
    numbra::test::setEnvironment("OSS_SDK_LOG_LEVEL", nullptr);
    // With the variable unset, starting the library leaves logging Off. TearDown stops it again.
    InitClientLibrary();
    EXPECT_EQ(ClientLog::Level(), LogLevel::Off);
}

TEST_F(ClientLogTest, StartsAndStopsByUseCount) {
    numbra::test::setEnvironment("OSS_SDK_LOG_LEVEL", "warn");
    // Start and stop are counted. Only the last ShutdownClientLibrary matching an
    // InitClientLibrary stops the library, and an extra stop while stopped does nothing.
    InitClientLibrary();
    InitClientLibrary();  // a second user changes nothing
    EXPECT_EQ(ClientLog::Level(), LogLevel::Warn);
    ShutdownClientLibrary();
    EXPECT_TRUE(IsClientLibraryStarted());  // the first user is still in flight
    EXPECT_EQ(ClientLog::Level(), LogLevel::Warn);
    ShutdownClientLibrary();
    EXPECT_FALSE(IsClientLibraryStarted());
    ShutdownClientLibrary();  // stop while stopped: nothing
    EXPECT_FALSE(IsClientLibraryStarted());
}

TEST_F(ClientLogTest, LinesHaveTheFixedFormat) {
    std::vector<std::pair<LogLevel, std::string>> lines;
    // The sink captures the local vector by reference, so Reset at the end must run before the
    // vector goes out of scope.
    ClientLog::Set(LogLevel::Debug, [&](LogLevel level, const std::string &line) { lines.emplace_back(level, line); });
    // The two trailing newlines come out as one, as the pattern below requires.
    ClientLog::Write(LogLevel::Debug, "Tag", "value=%d %s\n\n", 42, "x");
    // Trace is below the Debug level set above, so this line never reaches the sink.
    ClientLog::Write(LogLevel::Trace, "Tag", "not written");
    // The 5000-character message must reach the sink cut to 2048 characters.
    OSS_LOG(LogLevel::Warn, "Other", "%s", std::string(5000, 'y').c_str());
    ClientLog::Reset();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, LogLevel::Debug);
    std::regex format(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\]\[DEBUG\]\[Tag\]\[\d+\]value=42 x\n)");
    EXPECT_TRUE(std::regex_match(lines[0].second, format)) << lines[0].second;
    // Messages are cut to 2048 characters.
    EXPECT_NE(lines[1].second.find("[WARN][Other]"), std::string::npos);
    // The two checks together fix the cut at exactly 2048 characters: a run of 2048 followed by
    // the newline is present, and no run of 2049 is.
    EXPECT_NE(lines[1].second.find(std::string(2048, 'y') + "\n"), std::string::npos);
    EXPECT_EQ(lines[1].second.find(std::string(2049, 'y')), std::string::npos);
}

}  // namespace
