// Record assembly by the client instance, read back from its queue.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analytics/client/analyticsclient.h"
#include "analytics/client/presetvalues.h"
#include "tempdir.h"

namespace {

using numbra::analytics::client::AnalyticsClient;
using numbra::analytics::client::PropertiesNode;
using nlohmann::json;

// No test here sends anything to this URL; each test reads records straight from the client's
// queue.
const char kNoServer[] = "http://127.0.0.1:9/unused";

// Milliseconds since the epoch, the same unit as a record's "time" field, so a test can bracket
// that field between two readings.
int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The keys go into a sorted set, so two field lists compare equal whatever order they are in.
std::set<std::string> keysOf(const json &object) {
    std::set<std::string> keys;
    for (const auto &item : object.items()) keys.insert(item.key());
    return keys;
}

// The client is reached only through static calls, so each test shares one instance that SetUp
// creates and TearDown ends.
class Assembly : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts as "device-1" with a new staging file in its own temporary directory.
        ASSERT_TRUE(AnalyticsClient::Init(dir.file("staging.txt"), kNoServer, "device-1", false, 1000));
    }
    // Shutdown is needed because a second Init on a live instance keeps the first identity (see
    // SecondInitKeepsTheFirstIdentity), so without it the next SetUp would not start afresh.
    void TearDown() override { AnalyticsClient::Shutdown(); }

    // The queued records, parsed; the queue is emptied for the next step.
    std::vector<json> take() {
        std::vector<json> out;
        for (const auto &text : AnalyticsClient::QueuedRecords()) out.push_back(json::parse(text));
        // Clearing the queue means the next take() returns only the records made after this one.
        AnalyticsClient::ClearRecords();
        return out;
    }
    json takeOne() {
        auto records = take();
        EXPECT_EQ(records.size(), 1u);
        // On a wrong count the test still gets an object, so later checks fail instead of indexing
        // an empty vector.
        return records.empty() ? json::object() : records[0];
    }

    numbra::test::TempDir dir;
};

TEST_F(Assembly, TrackRecord) {
    PropertiesNode properties;
    properties.SetString("page", "home");
    properties.SetNumber("count", 3);
    int64_t before = nowMs();
    AnalyticsClient::Track("Click", properties);
    int64_t after = nowMs();
    json r = takeOne();
    // The record has exactly six fields and no "project", because the properties set no $project.
    EXPECT_EQ(keysOf(r), (std::set<std::string>{"distinct_id", "event", "lib", "properties", "time", "type"}));
    EXPECT_EQ(r["type"], "track");
    EXPECT_EQ(r["event"], "Click");
    EXPECT_EQ(r["distinct_id"], "device-1");
    EXPECT_EQ(r["lib"], json::parse(R"({"$lib":"cpp","$lib_method":"code","$lib_version":"0.7"})"));
    // The caller's two keys are merged with $lib and $lib_version, and count stays the integer 3.
    EXPECT_EQ(r["properties"], json::parse(R"({"$lib":"cpp","$lib_version":"0.7","count":3,"page":"home"})"));
    ASSERT_TRUE(r["time"].is_number_integer());
    EXPECT_GE(r["time"].get<int64_t>(), before);
    EXPECT_LE(r["time"].get<int64_t>(), after);
}

// Which top-level fields each action type writes, and whether the super
// properties (marked by "$lib" inside "properties") are merged in.
TEST_F(Assembly, FieldsOfEachActionType) {
    PropertiesNode one;
    one.SetNumber("n", 1);
    struct Case {
        const char *type;
        std::function<void()> make;
        std::set<std::string> fields;
        bool super;
    };
    const std::set<std::string> profile{"distinct_id", "lib", "properties", "time", "type"};
    // Only track, track_signup and item_set merge the super properties. Profile records have no
    // event, item records carry item_id and item_type instead of distinct_id, and item_delete has
    // no properties at all.
    const Case cases[] = {
        {"track", [&] { AnalyticsClient::Track("E", one); },
         {"distinct_id", "event", "lib", "properties", "time", "type"}, true},
        {"track_signup", [&] { AnalyticsClient::Login("user-1"); },
         {"distinct_id", "event", "lib", "original_id", "properties", "time", "type"}, true},
        {"profile_set", [&] { AnalyticsClient::ProfileSet("name", "x"); }, profile, false},
        {"profile_set_once", [&] { AnalyticsClient::ProfileSetOnce("n", 1.5); }, profile, false},
        {"profile_increment", [&] { AnalyticsClient::ProfileIncrement("n", 2); }, profile, false},
        {"profile_append", [&] { AnalyticsClient::ProfileAppend("tags", "t"); }, profile, false},
        {"item_set", [&] { AnalyticsClient::ItemSet("book", "b-1", one); },
         {"item_id", "item_type", "lib", "properties", "time", "type"}, true},
        {"item_delete", [&] { AnalyticsClient::ItemDelete("book", "b-1"); },
         {"item_id", "item_type", "lib", "time", "type"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        c.make();
        json r = takeOne();
        EXPECT_EQ(r["type"], c.type);
        EXPECT_EQ(keysOf(r), c.fields);
        // contains() is checked first because operator[] on a non-const json would insert a null
        // "properties" into a record that has none.
        bool hasSuper = r.contains("properties") && r["properties"].contains("$lib");
        EXPECT_EQ(hasSuper, c.super);
    }
}

TEST_F(Assembly, SingleValueProfileForms) {
    AnalyticsClient::ProfileSet("s", "text");  // a string literal stays a string
    AnalyticsClient::ProfileSet("i", 7);
    AnalyticsClient::ProfileSet("d", 2.5);
    AnalyticsClient::ProfileSet("b", true);
    AnalyticsClient::ProfileAppend("tags", "t1");
    auto records = take();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0]["properties"], json::parse(R"({"s":"text"})"));
    EXPECT_EQ(records[1]["properties"], json::parse(R"({"i":7})"));
    EXPECT_EQ(records[2]["properties"], json::parse(R"({"d":2.5})"));
    EXPECT_EQ(records[3]["properties"], json::parse(R"({"b":true})"));
    // A single appended value arrives wrapped in a one-element array.
    EXPECT_EQ(records[4]["properties"], json::parse(R"({"tags":["t1"]})"));
}

TEST_F(Assembly, TimeAndProjectComeOutOfTheProperties) {
    PropertiesNode properties;
    // The $time of 1588312989 seconds and 42 ms becomes the top-level time 1588312989 × 1000 + 42
    // = 1588312989042.
    properties.SetDateTime("$time", 1588312989, 42);
    properties.SetString("$project", "books");
    properties.SetString("x", "y");
    AnalyticsClient::Track("E", properties);
    AnalyticsClient::ItemSet("book", "b-1", properties);
    // Track and ItemSet both move $time and $project to top-level fields and keep the other
    // properties.
    for (const json &r : take()) {
        SCOPED_TRACE(r["type"].get<std::string>());
        EXPECT_EQ(r["time"], 1588312989042);
        EXPECT_EQ(r["project"], "books");
        EXPECT_FALSE(r["properties"].contains("$time"));
        EXPECT_FALSE(r["properties"].contains("$project"));
        EXPECT_EQ(r["properties"]["x"], "y");
    }

    PropertiesNode empty;
    empty.SetString("$project", "");
    AnalyticsClient::Track("E", empty);
    json r = takeOne();
    // An empty $project is dropped entirely, both from the top level and from the properties.
    EXPECT_FALSE(r.contains("project"));
    EXPECT_FALSE(r["properties"].contains("$project"));
}

TEST_F(Assembly, LoginSwitchesTheIdentity) {
    AnalyticsClient::Login("user-7");
    AnalyticsClient::Track("After");
    AnalyticsClient::ProfileSet("p", 1);
    AnalyticsClient::ItemDelete("book", "b-1");
    AnalyticsClient::Login("user-8");
    auto r = take();
    // The five records are: signup, track, profile_set, item_delete, signup.
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0]["type"], "track_signup");
    EXPECT_EQ(r[0]["event"], "$SignUp");
    EXPECT_EQ(r[0]["distinct_id"], "user-7");
    // The signup records the old device id as original_id, and its own properties carry no
    // $is_login_id.
    EXPECT_EQ(r[0]["original_id"], "device-1");
    EXPECT_FALSE(r[0]["properties"].contains("$is_login_id"));
    EXPECT_EQ(r[1]["distinct_id"], "user-7");
    EXPECT_EQ(r[1]["properties"]["$is_login_id"], true);
    EXPECT_EQ(r[2]["properties"]["$is_login_id"], true);
    EXPECT_FALSE(r[3].contains("properties"));
    EXPECT_EQ(r[4]["original_id"], "user-7");
    // The second login starts from user-7, already a login id, so this signup does carry
    // $is_login_id.
    EXPECT_EQ(r[4]["properties"]["$is_login_id"], true);
}

TEST_F(Assembly, LoginFromAnInvalidIdentityStillSwitches) {
    AnalyticsClient::SetDistinctId("", false);
    testing::internal::CaptureStderr();
    AnalyticsClient::Login("user-9");
    // With an empty current id, Login prints this message and queues no signup, yet the new id
    // still applies to later records.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "The Original ID is empty.\n");
    EXPECT_TRUE(take().empty());
    AnalyticsClient::Track("E");
    json r = takeOne();
    EXPECT_EQ(r["distinct_id"], "user-9");
    EXPECT_EQ(r["properties"]["$is_login_id"], true);
}

// Each bad input prints one message, queues nothing and leaves the client usable for the next
// call.
TEST_F(Assembly, InvalidInputDropsOnlyThatRecord) {
    struct Case {
        const char *name;
        std::function<void()> make;
        std::string message;
    };
    PropertiesNode badKey;
    badKey.SetNumber("bad-key", 1);
    PropertiesNode badTime;
    badTime.SetString("$time", "now");
    const Case cases[] = {
        {"event name starting with a digit", [] { AnalyticsClient::Track("1Click"); },
         "The Event Name need to be a valid variable name."},
        {"bad property key", [&] { AnalyticsClient::Track("E", badKey); },
         "The Property Key need to be a valid variable name."},
        {"$time of the wrong kind", [&] { AnalyticsClient::ProfileSet(badTime); },
         "The property '$time' should be DateTime type."},
        {"bad item type", [] { AnalyticsClient::ItemDelete("a b", "i"); },
         "The Item Type need to be a valid variable name."},
        {"long item id", [] { AnalyticsClient::ItemDelete("book", std::string(256, 'i')); },
         "The Item Id is too long, max length is 255.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        c.make();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_TRUE(take().empty());
    }
    // Profile operations never validate an event name (they have none).
    AnalyticsClient::ProfileSet("p", 1);
    // This single record shows the rejected calls did not disable the client.
    EXPECT_EQ(take().size(), 1u);
}

TEST_F(Assembly, OversizedStringFieldIsLeftOutOfAStillQueuedRecord) {
    // 9000 characters is longer than the client accepts for a string field.
    AnalyticsClient::SetDistinctId(std::string(9000, 'd'), false);
    testing::internal::CaptureStderr();
    AnalyticsClient::Track("E");
    // rfind(..., 0) == 0 tests only that the captured text starts with this message.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("String property 'distinct_id' is too long", 0), 0u);
    json r = takeOne();
    // The record is still queued, with just the oversized field left out.
    EXPECT_FALSE(r.contains("distinct_id"));
    EXPECT_EQ(r["event"], "E");
}

TEST_F(Assembly, SuperProperties) {
    PropertiesNode super;
    super.SetString("bad-name", "accepted unchecked");
    super.SetString("shared", "super");
    // Super properties skip key validation, so "bad-name" is accepted.
    AnalyticsClient::RegisterSuperProperties(super);
    PropertiesNode own;
    own.SetString("shared", "own");
    AnalyticsClient::Track("E", own);
    json r = takeOne();
    EXPECT_EQ(r["properties"]["bad-name"], "accepted unchecked");
    // For a shared key, the property passed with the event wins over the super property.
    EXPECT_EQ(r["properties"]["shared"], "own");

    AnalyticsClient::ClearSuperProperties();
    AnalyticsClient::Track("E");
    // Clearing removes the registered properties, but $lib and $lib_version stay.
    EXPECT_EQ(takeOne()["properties"], json::parse(R"({"$lib":"cpp","$lib_version":"0.7"})"));
}

TEST_F(Assembly, PresetPropertiesAreSixteenSuperProperties) {
    numbra::analytics::client::PresetValues values;
    values.app_version = "2.0.0";
    values.device_id = "device-1";
    values.os_version = "10";
    values.kernel_type = "winnt";
    values.kernel_version = "10.0.19045";
    values.os_name = "Windows 10";
    values.sys_bit = "64";
    values.cpu_name = "CPU";
    values.cpu_arch = "x86_64";
    values.screen_name = "\\\\.\\DISPLAY1";
    values.screen_width = 1920;
    values.screen_height = 1080;
    values.display_card = "GPU";
    AnalyticsClient::RegisterSuperProperties(numbra::analytics::client::MakePresetProperties(values));
    PropertiesNode data;
    data.SetString("data", R"({"k":"v"})");
    AnalyticsClient::Track("E", data);
    json r = takeOne();
    // The 16 super properties are the 14 preset keys plus $lib and $lib_version; "data" is the
    // event's own property.
    EXPECT_EQ(keysOf(r["properties"]),
              (std::set<std::string>{"$app_version", "$device_id", "$lib", "$lib_version", "$os", "$os_version",
                                     "$screen_height", "$screen_width", "cpu_arch", "cpu_name", "data",
                                     "display_card", "kernel_type", "kernel_version", "os_name", "screen_name",
                                     "sys_bit"}));
    EXPECT_EQ(r["properties"]["$os"], "Windows");
    EXPECT_EQ(r["properties"]["$screen_width"], 1920);
    EXPECT_TRUE(r["properties"]["$screen_width"].is_number_integer());
    // The backslashes in the screen name pass through unchanged.
    EXPECT_EQ(r["properties"]["screen_name"], "\\\\.\\DISPLAY1");
    EXPECT_EQ(r["properties"]["data"], R"({"k":"v"})");

    // A repeated registration replaces the values; a bad string is left out.
    values.screen_width = 1280;
    values.cpu_name = std::string(9000, 'c');
    testing::internal::CaptureStderr();
    // The rejection message for the 9000-character cpu_name is captured and then thrown away.
    AnalyticsClient::RegisterSuperProperties(numbra::analytics::client::MakePresetProperties(values));
    testing::internal::GetCapturedStderr();
    AnalyticsClient::Track("E");
    r = takeOne();
    EXPECT_EQ(r["properties"]["$screen_width"], 1280);
    // The new width replaces the old one, but the rejected cpu_name does not overwrite the earlier
    // "CPU".
    EXPECT_EQ(r["properties"]["cpu_name"], "CPU");
}

TEST_F(Assembly, AppInstallCarriesAnEmptyInstallSource) {
    AnalyticsClient::TrackAppInstall("AppInstall", PropertiesNode());
    PropertiesNode given;
    given.SetString("$ios_install_source", "store");
    AnalyticsClient::TrackAppInstall("AppInstall", given);
    auto r = take();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]["event"], "AppInstall");
    // When no install source is given, an empty $ios_install_source is added; a value that is
    // given is kept.
    EXPECT_EQ(r[0]["properties"]["$ios_install_source"], "");
    EXPECT_EQ(r[1]["properties"]["$ios_install_source"], "store");
}

TEST_F(Assembly, SecondInitKeepsTheFirstIdentity) {
    // The second Init returns true but ignores its id, login flag and staging path.
    EXPECT_TRUE(AnalyticsClient::Init(dir.file("other.txt"), kNoServer, "device-2", true, 5));
    AnalyticsClient::Track("E");
    json r = takeOne();
    EXPECT_EQ(r["distinct_id"], "device-1");
    EXPECT_FALSE(r["properties"].contains("$is_login_id"));
}

TEST(AssemblyWithoutInstance, EverythingIsInert) {
    numbra::test::TempDir dir;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(AnalyticsClient::Init(dir.file("s.txt"), kNoServer, "", false, 10));
    EXPECT_FALSE(AnalyticsClient::Init(dir.file("s.txt"), kNoServer, std::string(256, 'x'), false, 10));
    // Each refused Init prints one line: one for the empty id and one for 256 characters, over the
    // 255 limit.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The Distinct ID is empty.\nThe Distinct ID is too long, max length is 255.\n");

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    AnalyticsClient::Track("E");
    AnalyticsClient::Login("u");
    AnalyticsClient::ProfileSet("p", 1);
    AnalyticsClient::EnableLog(true);
    AnalyticsClient::SetCookie("c", false);
    AnalyticsClient::ClearRecords();
    AnalyticsClient::Shutdown();
    // Without an instance, both flush calls report false and nothing is written to stdout or
    // stderr.
    EXPECT_FALSE(AnalyticsClient::Flush());
    EXPECT_FALSE(AnalyticsClient::FlushPart(30, false));
    EXPECT_EQ(AnalyticsClient::GetCookie(false), "");
    EXPECT_TRUE(AnalyticsClient::QueuedRecords().empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The refused Init never created the staging file.
    EXPECT_FALSE(std::ifstream(dir.file("s.txt")).good());
}

TEST(AssemblyLifecycle, ShutdownStagesAndTheNextInstanceStartsAfresh) {
    numbra::test::TempDir dir;
    const std::string path = dir.file("staging.txt");
    ASSERT_TRUE(AnalyticsClient::Init(path, kNoServer, "device-1", false, 100));
    AnalyticsClient::Login("user-1");
    AnalyticsClient::TrackAppInstall("AppInstall", PropertiesNode());
    AnalyticsClient::Shutdown();
    std::string staged = numbra::test::readFile(path);
    // The signup and the AppInstall record are staged as two newline-terminated lines.
    EXPECT_EQ(std::count(staged.begin(), staged.end(), '\n'), 2);

    ASSERT_TRUE(AnalyticsClient::Init(path, kNoServer, "device-2", false, 100));
    AnalyticsClient::Track("Next");
    auto records = AnalyticsClient::QueuedRecords();  // the file is not read before a flush
    ASSERT_EQ(records.size(), 1u);
    // The new instance uses its own id, device-2, and does not take over the first run's login.
    EXPECT_EQ(json::parse(records[0])["distinct_id"], "device-2");
    AnalyticsClient::Shutdown();
    staged = numbra::test::readFile(path);
    // The second shutdown adds one line to the two already there, so staging appends and the
    // earlier signup survives.
    EXPECT_EQ(std::count(staged.begin(), staged.end(), '\n'), 3);
    EXPECT_NE(staged.find("\"event\":\"$SignUp\""), std::string::npos);
}

}  // namespace
