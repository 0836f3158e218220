/*
 * Holds the single analytics client behind static operations that reach it through g_instance.
 * Each operation takes the instance lock shared and does nothing (or returns its fallback) when
 * there is no instance; Init and Shutdown take it exclusively. Operations that read or change the
 * identity or super properties also take state_mutex_, always after the instance lock. AddEvent
 * and AddItem validate input, merge the super properties with the given ones, lift "$time" and
 * "$project" to the top level and hand the JSON record to the StagingConsumer, which stages and
 * sends it.
 */
#include "analytics/client/analyticsclient.h"

#include <chrono>
#include <shared_mutex>

#include "analytics/client/validators.h"

namespace numbra::analytics::client {

namespace {

// Reported both in the super properties and in each record's "lib" object.
const char kLibName[] = "cpp";
const char kLibVersion[] = "0.7";

// Operations hold the instance lock shared for their whole run; Init and
// Shutdown hold it exclusively, so the instance never goes away under a call.
// The lock is never destroyed: a thread-pool task may still be inside a call
// while the process runs its exit handlers.
std::shared_mutex &InstanceMutex() {
    static auto *mutex = new std::shared_mutex;
    return *mutex;
}
// Read only under the shared lock and written only under the exclusive lock, in Init and Shutdown.
AnalyticsClient *g_instance = nullptr;

template <typename F>
void WithInstance(F &&f) {
    std::shared_lock<std::shared_mutex> lock(InstanceMutex());
    if (g_instance) f(*g_instance);
}

template <typename R, typename F>
R WithInstanceOr(R fallback, F &&f) {
    std::shared_lock<std::shared_mutex> lock(InstanceMutex());
    return g_instance ? f(*g_instance) : fallback;
}

// Wall-clock time, used as the record time when no "$time" property is given.
int64_t NowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Takes "$time" and "$project" out of a merged property set.
void ExtractTimeAndProject(PropertiesNode &set, int64_t &time, std::string &project) {
    time = NowMilliseconds();
    if (const ValueNode *value = set.Find("$time")) {
        // Seconds and milliseconds are combined: seconds 1000 and milliseconds 250 give 1000250. A
        // "$time" of any other kind is still removed, and the current time is kept.
        if (value->kind() == ValueNode::DATETIME) time = value->seconds() * 1000 + value->milliseconds();
        set.Remove("$time");
    }
    project.clear();
    if (const ValueNode *value = set.Find("$project")) {
        // "$project" is removed whatever its kind; only a string value is kept as the project.
        if (value->kind() == ValueNode::STRING) project = value->string();
        set.Remove("$project");
    }
}

// The "lib" object of every record; "$lib_method" is always "code".
utils::ObjectNode LibObject() {
    utils::ObjectNode lib;
    lib.SetString("$lib", kLibName);
    lib.SetString("$lib_method", "code");
    lib.SetString("$lib_version", kLibVersion);
    return lib;
}

}  // namespace

AnalyticsClient::AnalyticsClient(const std::string &staging_file_path, const std::string &server_url,
                                 const std::string &distinct_id, bool is_login_id, uint32_t record_limit)
    : distinct_id_(distinct_id),
      is_login_id_(is_login_id),
      consumer_(std::make_unique<StagingConsumer>(server_url, staging_file_path, record_limit)) {
    // The super properties start with "$lib" and "$lib_version", the same pair that
    // ClearSuperProperties restores.
    ResetSuperPropertiesLocked();
}

AnalyticsClient::~AnalyticsClient() = default;

void AnalyticsClient::ResetSuperPropertiesLocked() {
    super_properties_.Clear();
    super_properties_.SetString("$lib", kLibName);
    super_properties_.SetString("$lib_version", kLibVersion);
}

bool AnalyticsClient::Init(const std::string &staging_file_path, const std::string &server_url,
                           const std::string &distinct_id, bool is_login_id, int max_staging_record_size) {
    // Checked before the lock is taken; a rejected id leaves any existing instance untouched.
    if (!AssertId("Distinct ID", distinct_id)) return false;
    std::unique_lock<std::shared_mutex> lock(InstanceMutex());
    // A second Init keeps the first instance with its identity, URL and staging file.
    if (g_instance) return true;
    g_instance = new AnalyticsClient(staging_file_path, server_url, distinct_id, is_login_id,
                                     static_cast<uint32_t>(max_staging_record_size));
    return true;
}

void AnalyticsClient::Shutdown() {
    std::unique_lock<std::shared_mutex> lock(InstanceMutex());
    if (!g_instance) return;
    // Close runs before the delete so unsent records reach the staging file; the exclusive lock
    // has already waited out every shared holder.
    g_instance->consumer_->Close();
    delete g_instance;
    g_instance = nullptr;
}

bool AnalyticsClient::AddEvent(const std::string &action_type, const std::string &event_name,
                               const PropertiesNode &properties, const std::string &distinct_id,
                               const std::string &original_id) {
    // The caller's properties are validated before anything is merged; the super properties are
    // never checked.
    if (!CheckProperties(properties)) return false;
    const bool is_track = action_type == "track";
    const bool is_signup = action_type == "track_signup";
    // Only plain "track" records need a valid event name; "track_signup" checks the original id
    // instead.
    if (is_track && !AssertKey("Event Name", event_name)) return false;
    if (is_signup && !AssertId("Original ID", original_id)) return false;

    PropertiesNode set;
    // The find matches "track" and "track_signup", so only these carry the super properties;
    // profile records carry only their own.
    if (action_type.find("track") != std::string::npos) utils::ObjectNode::MergeFrom(set, super_properties_);
    // Merged second so that a given property overrides a super property with the same name.
    utils::ObjectNode::MergeFrom(set, properties);

    int64_t time;
    std::string project;
    ExtractTimeAndProject(set, time, project);
    // The flag is written only when true and is never written as false.
    if (is_login_id_) set.SetBool("$is_login_id", true);

    utils::ObjectNode record;
    record.SetString("type", action_type);
    record.SetNumber("time", time);
    record.SetString("distinct_id", distinct_id);
    record.SetObject("properties", set);
    record.SetObject("lib", LibObject());
    // The "project" key appears only when a string "$project" was given.
    if (!project.empty()) record.SetString("project", project);
    if (is_track || is_signup) record.SetString("event", event_name);
    if (is_signup) record.SetString("original_id", original_id);
    consumer_->Send(record);
    return true;
}

bool AnalyticsClient::AddItem(const std::string &action_type, const std::string &item_type,
                              const std::string &item_id, const PropertiesNode &properties) {
    PropertiesNode set;
    // Only "item_set" validates and merges properties; for "item_delete" the set stays empty, so
    // the record has no "properties" key and its time is the current time.
    if (action_type == "item_set") {
        if (!CheckProperties(properties)) return false;
        utils::ObjectNode::MergeFrom(set, super_properties_);
        utils::ObjectNode::MergeFrom(set, properties);
    }
    if (!AssertKey("Item Type", item_type)) return false;
    if (!AssertId("Item Id", item_id)) return false;

    int64_t time;
    std::string project;
    ExtractTimeAndProject(set, time, project);

    utils::ObjectNode record;
    record.SetString("type", action_type);
    record.SetNumber("time", time);
    if (!set.empty()) record.SetObject("properties", set);
    record.SetObject("lib", LibObject());
    if (!project.empty()) record.SetString("project", project);
    record.SetString("item_type", item_type);
    record.SetString("item_id", item_id);
    consumer_->Send(record);
    return true;
}

// The caller must hold state_mutex_, because distinct_id_ and the super properties are read here.
void AnalyticsClient::TrackLocked(const std::string &event_name, const PropertiesNode &properties) {
    AddEvent("track", event_name, properties, distinct_id_, std::string());
}

void AnalyticsClient::ProfileLocked(const std::string &action_type, const PropertiesNode &properties) {
    AddEvent(action_type, std::string(), properties, distinct_id_, std::string());
}

void AnalyticsClient::Track(const std::string &event_name) { Track(event_name, PropertiesNode()); }

void AnalyticsClient::Track(const std::string &event_name, const PropertiesNode &properties) {
    // Lock order is the instance lock, then state_mutex_; every operation takes them in this
    // order.
    WithInstance([&](AnalyticsClient &c) {
        std::lock_guard<std::mutex> state(c.state_mutex_);
        c.TrackLocked(event_name, properties);
    });
}

void AnalyticsClient::TrackAppInstall(const std::string &event_name, const PropertiesNode &properties) {
    PropertiesNode set;
    // Set first, so a given "$ios_install_source" overrides the empty value.
    set.SetString("$ios_install_source", "");
    utils::ObjectNode::MergeFrom(set, properties);
    Track(event_name, set);
}

void AnalyticsClient::Login(const std::string &login_id) {
    WithInstance([&](AnalyticsClient &c) {
        std::lock_guard<std::mutex> state(c.state_mutex_);
        // The signup record is sent under the new id with the old one as original id: with
        // identity "anon-1", Login("u42") records distinct_id "u42" and original_id "anon-1", and
        // later records use "u42".
        c.AddEvent("track_signup", "$SignUp", PropertiesNode(), login_id, c.distinct_id_);
        c.distinct_id_ = login_id;
        c.is_login_id_ = true;
    });
}

void AnalyticsClient::SetDistinctId(const std::string &distinct_id, bool is_login_id) {
    WithInstance([&](AnalyticsClient &c) {
        std::lock_guard<std::mutex> state(c.state_mutex_);
        c.distinct_id_ = distinct_id;
        c.is_login_id_ = is_login_id;
    });
}

namespace {
// These build a one-entry property set for the single-value overloads below.
template <typename T>
PropertiesNode OneNumber(const std::string &name, T value) {
    PropertiesNode set;
    set.SetNumber(name, value);
    return set;
}
PropertiesNode OneString(const std::string &name, const std::string &value) {
    PropertiesNode set;
    set.SetString(name, value);
    return set;
}
PropertiesNode OneBool(const std::string &name, bool value) {
    PropertiesNode set;
    set.SetBool(name, value);
    return set;
}
}  // namespace

// Defines the four PropertiesNode overloads, each building its record under both locks through
// ProfileLocked.
#define NUMBRA_PROFILE_OPERATION(Name, type)                                              \
    void AnalyticsClient::Name(const PropertiesNode &properties) {                        \
        WithInstance([&](AnalyticsClient &c) {                                            \
            std::lock_guard<std::mutex> state(c.state_mutex_);                            \
            c.ProfileLocked(type, properties);                                            \
        });                                                                               \
    }
NUMBRA_PROFILE_OPERATION(ProfileSet, "profile_set")
NUMBRA_PROFILE_OPERATION(ProfileSetOnce, "profile_set_once")
NUMBRA_PROFILE_OPERATION(ProfileIncrement, "profile_increment")
NUMBRA_PROFILE_OPERATION(ProfileAppend, "profile_append")
#undef NUMBRA_PROFILE_OPERATION

void AnalyticsClient::ProfileSet(const std::string &name, const std::string &value) {
    ProfileSet(OneString(name, value));
}
void AnalyticsClient::ProfileSet(const std::string &name, const char *value) {
    // A null pointer is sent as the empty string.
    ProfileSet(OneString(name, value ? value : ""));
}
void AnalyticsClient::ProfileSet(const std::string &name, int32_t value) { ProfileSet(OneNumber(name, value)); }
void AnalyticsClient::ProfileSet(const std::string &name, double value) { ProfileSet(OneNumber(name, value)); }
void AnalyticsClient::ProfileSet(const std::string &name, bool value) { ProfileSet(OneBool(name, value)); }

void AnalyticsClient::ProfileSetOnce(const std::string &name, const std::string &value) {
    ProfileSetOnce(OneString(name, value));
}
void AnalyticsClient::ProfileSetOnce(const std::string &name, const char *value) {
    ProfileSetOnce(OneString(name, value ? value : ""));
}
void AnalyticsClient::ProfileSetOnce(const std::string &name, int32_t value) {
    ProfileSetOnce(OneNumber(name, value));
}
void AnalyticsClient::ProfileSetOnce(const std::string &name, double value) {
    ProfileSetOnce(OneNumber(name, value));
}
void AnalyticsClient::ProfileSetOnce(const std::string &name, bool value) { ProfileSetOnce(OneBool(name, value)); }

void AnalyticsClient::ProfileIncrement(const std::string &name, int32_t value) {
    ProfileIncrement(OneNumber(name, value));
}

void AnalyticsClient::ProfileAppend(const std::string &name, const std::string &value) {
    PropertiesNode set;
    // profile_append takes a list, so the single value becomes a one-element list.
    set.SetList(name, {value});
    ProfileAppend(set);
}

void AnalyticsClient::ItemSet(const std::string &item_type, const std::string &item_id,
                              const PropertiesNode &properties) {
    WithInstance([&](AnalyticsClient &c) {
        std::lock_guard<std::mutex> state(c.state_mutex_);
        c.AddItem("item_set", item_type, item_id, properties);
    });
}

void AnalyticsClient::ItemDelete(const std::string &item_type, const std::string &item_id) {
    WithInstance([&](AnalyticsClient &c) {
        std::lock_guard<std::mutex> state(c.state_mutex_);
        c.AddItem("item_delete", item_type, item_id, PropertiesNode());
    });
}

void AnalyticsClient::RegisterSuperProperties(const PropertiesNode &properties) {
    WithInstance([&](AnalyticsClient &c) {
        std::lock_guard<std::mutex> state(c.state_mutex_);
        // No CheckProperties here, unlike AddEvent; on a shared name the given value wins.
        utils::ObjectNode::MergeFrom(c.super_properties_, properties);
    });
}

void AnalyticsClient::ClearSuperProperties() {
    WithInstance([&](AnalyticsClient &c) {
        std::lock_guard<std::mutex> state(c.state_mutex_);
        c.ResetSuperPropertiesLocked();
    });
}

bool AnalyticsClient::Flush() {
    // Only the shared instance lock is held, not state_mutex_, so other threads can keep building
    // records while a flush sends.
    return WithInstanceOr(false, [](AnalyticsClient &c) { return c.consumer_->Flush(); });
}

bool AnalyticsClient::FlushPart(size_t part_size, bool drop_failed_records) {
    return WithInstanceOr(false, [&](AnalyticsClient &c) {
        return c.consumer_->FlushPart(part_size, drop_failed_records);
    });
}

void AnalyticsClient::ClearRecords() {
    // These consumer calls take no state_mutex_, since they touch neither the identity nor the
    // super properties.
    WithInstance([](AnalyticsClient &c) { c.consumer_->ClearRecords(); });
}

void AnalyticsClient::EnableLog(bool enable) {
    WithInstance([&](AnalyticsClient &c) { c.consumer_->EnableLog(enable); });
}

void AnalyticsClient::EnableFileStaging(bool enable) {
    WithInstance([&](AnalyticsClient &c) { c.consumer_->EnableFileStaging(enable); });
}

void AnalyticsClient::SaveStagedRecords() {
    WithInstance([](AnalyticsClient &c) { c.consumer_->SaveStagedRecords(); });
}

void AnalyticsClient::SetCookie(const std::string &cookie, bool encode) {
    WithInstance([&](AnalyticsClient &c) { c.consumer_->SetCookie(cookie, encode); });
}

std::string AnalyticsClient::GetCookie(bool decode) {
    return WithInstanceOr(std::string(), [&](AnalyticsClient &c) { return c.consumer_->GetCookie(decode); });
}

std::vector<std::string> AnalyticsClient::QueuedRecords() {
    // The records are copied out while the shared lock is held.
    return WithInstanceOr(std::vector<std::string>(),
                          [](AnalyticsClient &c) { return c.consumer_->QueuedRecords(); });
}

}  // namespace numbra::analytics::client
