// The value model: JSON text, validators and their messages, UTF-8 acceptance.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "analytics/client/objectnode.h"
#include "analytics/client/propertiesnode.h"
#include "analytics/client/validators.h"
#include "testplatform.h"

using numbra::analytics::client::PropertiesNode;
using numbra::analytics::client::ValueNode;
using numbra::analytics::client::utils::ObjectNode;

namespace {

// Runs f and returns what it wrote to standard error.
std::string stderrOf(const std::function<void()> &f) {
    // Everything written to standard error between the capture and GetCapturedStderr is returned,
    // so a validator's message can be compared exactly, including its trailing newline or the lack
    // of one.
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// Sets TZ for one test, so that local-time renderings are known.
class ScopedTimeZone {
public:
    // The constructor records whether TZ was set at all and copies its value. The destructor can
    // then restore it, or pass nullptr when TZ was absent. tzset makes the C library re-read TZ;
    // without it, local-time conversion would keep the earlier zone.
    explicit ScopedTimeZone(const char *tz) {
        const char *old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        numbra::test::setEnvironment("TZ", tz);
        tzset();
    }
    ~ScopedTimeZone() {
        numbra::test::setEnvironment("TZ", had_ ? old_.c_str() : nullptr);
        tzset();
    }

private:
    // had_ tells an unset TZ apart from an empty one. old_ holds a copy because the pointer getenv
    // returns may be overwritten by the next change to the environment.
    bool had_ = false;
    std::string old_;
};

// One table row: a label for SCOPED_TRACE, a function that fills a fresh ObjectNode, and the exact
// JSON text expected back.
struct JsonCase {
    const char *name;
    std::function<void(ObjectNode &)> build;
    std::string expected;
};

TEST(ObjectNodeJson, FollowsEveryRule) {
    ObjectNode nested;
    nested.SetString("b", "x");
    nested.SetNumber("a", 1);
    // Numbers follow printf-style %g with six significant digits. 1234567.0 becomes 1.23457e+06,
    // while 123456.0 stays whole. 0.0001 stays fixed, while 0.00001 becomes 1e-05. NaN and both
    // infinities become null, since JSON has no form for them.
    const JsonCase cases[] = {
        {"empty object", [](ObjectNode &) {}, "{}"},
        {"pi to six digits", [](ObjectNode &o) { o.SetNumber("n", 3.14159265); }, R"({"n":3.14159})"},
        {"whole double", [](ObjectNode &o) { o.SetNumber("n", 2.0); }, R"({"n":2})"},
        {"small fixed", [](ObjectNode &o) { o.SetNumber("n", 0.0001); }, R"({"n":0.0001})"},
        {"small exponent", [](ObjectNode &o) { o.SetNumber("n", 0.00001); }, R"({"n":1e-05})"},
        {"large exponent", [](ObjectNode &o) { o.SetNumber("n", 1234567.0); }, R"({"n":1.23457e+06})"},
        {"six-digit whole", [](ObjectNode &o) { o.SetNumber("n", 123456.0); }, R"({"n":123456})"},
        {"negative fraction", [](ObjectNode &o) { o.SetNumber("n", -0.5); }, R"({"n":-0.5})"},
        {"three-digit exponent", [](ObjectNode &o) { o.SetNumber("n", 1e100); }, R"({"n":1e+100})"},
        {"NaN has no JSON form", [](ObjectNode &o) { o.SetNumber("n", std::nan("")); }, R"({"n":null})"},
        {"infinity has no JSON form",
         [](ObjectNode &o) { o.SetNumber("n", -std::numeric_limits<double>::infinity()); }, R"({"n":null})"},
        {"int32 widened", [](ObjectNode &o) { o.SetNumber("i", int32_t{-42}); }, R"({"i":-42})"},
        {"int64 extremes",
         [](ObjectNode &o) {
             // Both extremes are expected digit for digit, and a double could not hold those
             // values exactly, so 64-bit integers must keep their full value through ToJson.
             o.SetNumber("max", std::numeric_limits<int64_t>::max());
             o.SetNumber("min", std::numeric_limits<int64_t>::min());
         },
         R"({"max":9223372036854775807,"min":-9223372036854775808})"},
        {"seven escapes",
         [](ObjectNode &o) { o.SetList("s", {std::string("\b\t\n\f\r\"\\")}); },
         R"({"s":["\b\t\n\f\r\"\\"]})"},
        {"other bytes copied unchanged",
         [](ObjectNode &o) { o.SetList("s", {std::string("\x01/\x7f\xc3\xa9<")}); },
         "{\"s\":[\"\x01/\x7f\xc3\xa9<\"]}"},
        {"string value", [](ObjectNode &o) { o.SetString("s", "tab\there\nline \"q\""); },
         R"({"s":"tab\there\nline \"q\""})"},
        {"empty list", [](ObjectNode &o) { o.SetList("l", {}); }, R"({"l":[]})"},
        {"list", [](ObjectNode &o) { o.SetList("l", {"a", "b c", ""}); }, R"({"l":["a","b c",""]})"},
        {"bools", [](ObjectNode &o) { o.SetBool("t", true); o.SetBool("f", false); }, R"({"f":false,"t":true})"},
        {"nested object sorted inside",
         [&](ObjectNode &o) { o.SetObject("obj", nested); }, R"({"obj":{"a":1,"b":"x"}})"},
        {"byte order of names",
         [](ObjectNode &o) {
             // Names come out in byte order, which in ASCII puts '$' before digits, digits before
             // uppercase letters, those before '_', and '_' before lowercase letters. So
             // "$app_version" leads and "zeta" ends.
             for (const char *k : {"zeta", "_u", "Cap", "9", "cpu_arch", "$os", "$app_version"}) o.SetBool(k, true);
         },
         R"({"$app_version":true,"$os":true,"9":true,"Cap":true,"_u":true,"cpu_arch":true,"zeta":true})"},
        {"same name replaces",
         [](ObjectNode &o) { o.SetString("k", "old"); o.SetNumber("k", 7); }, R"({"k":7})"},
    };
    // Each case fills its own fresh ObjectNode, so entries from one row cannot leak into the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ObjectNode o;
        c.build(o);
        EXPECT_EQ(ObjectNode::ToJson(o), c.expected);
    }
}

TEST(ObjectNodeJson, DateTimeIsLocalTimeWithMilliseconds) {
    // Two hours east of UTC, no summer time, in a form glibc and the Windows C runtime both read.
    ScopedTimeZone tz("XYZ-2");
    ObjectNode o;
    // 2020-05-01 06:03:09 UTC is 08:03:09 two hours east.
    o.SetDateTime("d", 1588312989, 42);
    o.SetDateTime("e", 0, 5);
    EXPECT_EQ(ObjectNode::ToJson(o), R"({"d":"2020-05-01 08:03:09.042","e":"1970-01-01 02:00:00.005"})");
}

TEST(ObjectNodeJson, EntryOrderDoesNotMatter) {
    ObjectNode a, b;
    a.SetString("x", "1");
    a.SetNumber("a", 2.5);
    a.SetBool("$m", true);
    b.SetBool("$m", true);
    b.SetNumber("a", 2.5);
    b.SetString("x", "1");
    // Identical output from different insertion orders shows that ToJson sorts the entries rather
    // than keeping the order they were set in.
    EXPECT_EQ(ObjectNode::ToJson(a), ObjectNode::ToJson(b));
}

// A locale whose decimal separator is a comma must not leak into the JSON.
TEST(ObjectNodeJson, NumbersIgnoreTheProcessLocale) {
    std::string json;
    char probe[32];
    {
        numbra::test::GermanLocale german;
        if (!german.failure().empty()) GTEST_SKIP() << german.failure();
        // The probe is formatted inside the locale's scope. Checking it afterwards proves that the
        // C library really switched to a comma separator; without that, the JSON check would pass
        // without testing anything.
        std::snprintf(probe, sizeof probe, "%g", 2.5);
        ObjectNode o;
        o.SetNumber("n", 2.5);
        o.SetNumber("big", 1234567.0);
        json = ObjectNode::ToJson(o);
    }
    ASSERT_STREQ(probe, "2,5") << "the locale did not take effect";
    EXPECT_EQ(json, R"({"big":1.23457e+06,"n":2.5})");
}

TEST(ObjectNode, PropertiesNodeNeverNestsObjects) {
    ObjectNode inner;
    inner.SetNumber("a", 1);
    PropertiesNode properties;
    properties.SetString("keep", "v");
    ObjectNode &asBase = properties;
    // The object entry is dropped even though SetObject is reached through an ObjectNode
    // reference. A PropertiesNode therefore refuses nested objects whichever static type is used.
    asBase.SetObject("obj", inner);
    EXPECT_EQ(ObjectNode::ToJson(properties), R"({"keep":"v"})");
    ObjectNode plain;
    plain.SetObject("obj", inner);
    inner.SetNumber("a", 2);  // the nested value is a copy
    EXPECT_EQ(ObjectNode::ToJson(plain), R"({"obj":{"a":1}})");
}

TEST(ObjectNode, MergeFromCopiesAndSourceWins) {
    ObjectNode target, source;
    target.SetString("a", "target");
    target.SetNumber("only_target", 1);
    source.SetString("a", "source");
    source.SetList("l", {"x"});
    ObjectNode::MergeFrom(target, source);
    // Changing source after the merge leaves target's list as "x", so MergeFrom copies values
    // instead of sharing them.
    source.SetList("l", {"changed"});
    EXPECT_EQ(ObjectNode::ToJson(target), R"({"a":"source","l":["x"],"only_target":1})");
    // Merging an object into itself leaves it unchanged.
    ObjectNode::MergeFrom(target, target);
    EXPECT_EQ(ObjectNode::ToJson(target), R"({"a":"source","l":["x"],"only_target":1})");
    target.Clear();
    EXPECT_EQ(ObjectNode::ToJson(target), "{}");
}

TEST(ObjectNode, ValueCopiesAreDeep) {
    ObjectNode inner;
    inner.SetString("s", "v");
    ValueNode a = ValueNode::Object(inner);
    ValueNode b = a;
    ValueNode c = std::move(a);
    ASSERT_NE(b.object(), nullptr);
    ASSERT_NE(c.object(), nullptr);
    // b comes from a copy and c from a move. Distinct object pointers show that a copy holds its
    // own nested object rather than sharing a's.
    EXPECT_NE(b.object(), c.object());
    EXPECT_EQ(ObjectNode::ToJson(*b.object()), R"({"s":"v"})");
}

TEST(SetString, LengthLimitAndMessages) {
    ObjectNode o;
    // Exactly 8192 bytes is accepted and 8193 is refused, so the limit is inclusive. A refusal
    // prints the full value after the property name.
    std::string limit(8192, 'a');
    EXPECT_EQ(stderrOf([&] { EXPECT_TRUE(o.SetString("ok", limit)); }), "");
    ASSERT_NE(o.Find("ok"), nullptr);

    std::string over(8193, 'b');
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(o.SetString("long", over)); }),
              "String property 'long' is too long, value: " + over + "\n");
    EXPECT_EQ(o.Find("long"), nullptr);

    o.SetString("kept", "earlier");
    std::string bad("a\x01" "b");
    // A refused value does not touch an entry set earlier under the same name. This holds for both
    // the UTF-8 refusal (the control byte 0x01) and the length refusal below.
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(o.SetString("kept", bad)); }),
              "String property 'kept' is not valid UTF-8 string, value: " + bad + "\n");
    EXPECT_EQ(o.Find("kept")->string(), "earlier");
    // rfind(prefix, 0) == 0 checks only that the message starts with the prefix, since the rest
    // repeats the 8193-byte value.
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(o.SetString("kept", over)); }).rfind("String property 'kept' is too long", 0), 0u);
    EXPECT_EQ(o.Find("kept")->string(), "earlier");

    const char *null = nullptr;
    // A null C string is stored as an empty string instead of being refused.
    EXPECT_TRUE(o.SetString("null", null));
    EXPECT_EQ(o.Find("null")->string(), "");
}

// One validator row: the input, the expected result and the exact text expected on standard error.
struct ValidatorCase {
    std::string value;
    bool ok;
    std::string message;
};

TEST(Validators, AssertKeyLimitsAndMessages) {
    const std::string tooLong = "The Event Name is empty or too long, max length is 100";
    const std::string invalid = "The Event Name need to be a valid variable name.";
    // The length limit is 1 to 100 bytes and is checked first. A valid name starts with a letter,
    // '_' or '$', and later characters may also be digits. Any non-ASCII byte fails the name rule,
    // even 100 of them, which fit the length. Reserved-looking names such as "time" still pass.
    // These messages carry no trailing newline, unlike AssertId's.
    const ValidatorCase cases[] = {
        {std::string(100, 'k'), true, ""},
        {std::string(101, 'k'), false, tooLong},
        {"", false, tooLong},
        {"$os", true, ""},
        {"_x", true, ""},
        {"A1$", true, ""},
        {"distinct_id", true, ""},
        {"time", true, ""},
        {"1abc", false, invalid},
        {"a-b", false, invalid},
        {"a b", false, invalid},
        {"caf\xc3\xa9", false, invalid},
        {"\xc3\xa9t\xc3\xa9", false, invalid},
        {std::string(100, '\x80'), false, invalid},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        bool result = true;
        EXPECT_EQ(stderrOf([&] { result = numbra::analytics::client::AssertKey("Event Name", c.value); }), c.message);
        EXPECT_EQ(result, c.ok);
    }
}

TEST(Validators, AssertIdLimitsAndMessages) {
    // AssertId checks only the length in bytes, 1 to 255. Content is not inspected, so control
    // bytes and bytes that are not UTF-8 pass.
    const ValidatorCase cases[] = {
        {std::string(255, 'i'), true, ""},
        {std::string(256, 'i'), false, "The Distinct ID is too long, max length is 255.\n"},
        {"", false, "The Distinct ID is empty.\n"},
        {"any \x01 content \xff", true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.size());
        bool result = true;
        EXPECT_EQ(stderrOf([&] { result = numbra::analytics::client::AssertId("Distinct ID", c.value); }), c.message);
        EXPECT_EQ(result, c.ok);
    }
}

TEST(Validators, CheckPropertiesReservedKindsAndFirstFailure) {
    struct Case {
        const char *name;
        std::function<void(PropertiesNode &)> build;
        bool ok;
        std::string message;
    };
    const Case cases[] = {
        {"fine", [](PropertiesNode &p) {
             p.SetDateTime("$time", 1, 2);
             p.SetString("$project", "p");
             p.SetNumber("n", 1);
         }, true, ""},
        {"$time as string", [](PropertiesNode &p) { p.SetString("$time", "now"); }, false,
         "The property '$time' should be DateTime type."},
        {"$project as int", [](PropertiesNode &p) { p.SetNumber("$project", 3); }, false,
         "The property '$project' should be String type."},
        {"first bad name stops the check",
         [](PropertiesNode &p) {
             p.SetString("$project", "fine");
             p.SetNumber("a-b", 1);
             // A second invalid name follows "a-b", yet exactly one message is expected, so
             // CheckProperties reports the first failure and stops.
             p.SetNumber("later-bad", 1);
         },
         false, "The Property Key need to be a valid variable name."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PropertiesNode p;
        c.build(p);
        // result starts as the opposite of the expected outcome, so a row passes only if
        // CheckProperties actually set it.
        bool result = !c.ok;
        EXPECT_EQ(stderrOf([&] { result = numbra::analytics::client::CheckProperties(p); }), c.message);
        EXPECT_EQ(result, c.ok);
    }
}

TEST(Validators, Utf8Table) {
    struct Case {
        const char *name;
        std::string bytes;
        bool ok;
    };
    using std::string;
    // Besides the usual UTF-8 rules on overlong forms, surrogates, values above U+10FFFF,
    // truncated sequences and bad continuation bytes, ASCII control bytes are refused. Tab, line
    // feed and carriage return are the only exceptions, as the rows show.
    const Case cases[] = {
        {"empty", "", true},
        {"printable ASCII", " ~azAZ09", true},
        {"tab, line feed, carriage return", "a\tb\nc\rd", true},
        {"NUL", string("a\0b", 3), false},
        {"0x01", "\x01", false},
        {"DEL", "\x7f", false},
        {"form feed", "\f", false},
        {"two bytes low", "\xc2\x80", true},
        {"two bytes high", "\xdf\xbf", true},
        {"overlong pair", "\xc0\x80", false},
        {"0xC1 lead", "\xc1\xbf", false},
        {"lone continuation", "\x80", false},
        {"E0 lowest", "\xe0\xa0\x80", true},
        {"E0 overlong", "\xe0\x9f\xbf", false},
        {"three bytes", "\xe4\xb8\xad", true},
        {"ED highest", "\xed\x9f\xbf", true},
        {"surrogate", "\xed\xa0\x80", false},
        {"EE/EF", "\xee\x80\x80\xef\xbf\xbf", true},
        {"truncated three", "\xe4\xb8", false},
        {"F0 lowest", "\xf0\x90\x80\x80", true},
        {"F0 overlong", "\xf0\x8f\xbf\xbf", false},
        {"F1-F3", "\xf1\x80\x80\x80\xf3\xbf\xbf\xbf", true},
        {"F4 highest", "\xf4\x8f\xbf\xbf", true},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
        {"F5 lead", "\xf5\x80\x80\x80", false},
        {"truncated four", "\xf0\x9f\x98", false},
        {"bad continuation", "\xe4\x28\xad", false},
        {"mixed text", "caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(numbra::analytics::client::IsValidUtf8(c.bytes), c.ok);
    }
}

}  // namespace
