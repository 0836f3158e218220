#pragma once
// The process-wide analytics client: identity, super properties and records.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/client/propertiesnode.h"
#include "analytics/client/stagingconsumer.h"

namespace numbra::analytics::client {

/// The single analytics client. Every operation is static and acts on the one
/// instance that Init creates and Shutdown destroys; without an instance they
/// do nothing (Flush and FlushPart return false, GetCookie returns "").
///
/// Any thread may call any operation. The identity and the super properties
/// are guarded by one lock, so a record is always built from one consistent
/// identity; Shutdown waits until every operation running on other threads
/// (a flush included) has returned.
class AnalyticsClient {
public:
    /// Creates the instance with the identity, the collector URL, the staging
    /// file and the record limit (a negative limit is taken modulo 2^32). Fails
    /// when distinct_id breaks the identifier rule. When an instance exists
    /// already it is kept unchanged and true is returned. Nothing is read or
    /// sent yet.
    static bool Init(const std::string &staging_file_path, const std::string &server_url,
                     const std::string &distinct_id, bool is_login_id, int max_staging_record_size);
    /// Closes the store (unsent records go to the staging file) and destroys
    /// the instance, after waiting for operations running on other threads.
    static void Shutdown();

    /// A "track" record of the event without properties of its own.
    static void Track(const std::string &event_name);
    /// A "track" record of the event with the given properties.
    static void Track(const std::string &event_name, const PropertiesNode &properties);
    /// A "track" record with "$ios_install_source" = "" merged with properties.
    static void TrackAppInstall(const std::string &event_name, const PropertiesNode &properties);
    /// A "track_signup" record from the current identity to login_id, then the
    /// identity becomes login_id, marked as a login id.
    static void Login(const std::string &login_id);
    /// Replaces the identity; no record, no check.
    static void SetDistinctId(const std::string &distinct_id, bool is_login_id);

    /// A "profile_set" record.
    static void ProfileSet(const PropertiesNode &properties);
    /// A "profile_set" record of one string property.
    static void ProfileSet(const std::string &name, const std::string &value);
    /// A "profile_set" record of one string property.
    static void ProfileSet(const std::string &name, const char *value);
    /// A "profile_set" record of one integer property.
    static void ProfileSet(const std::string &name, int32_t value);
    /// A "profile_set" record of one number property.
    static void ProfileSet(const std::string &name, double value);
    /// A "profile_set" record of one boolean property.
    static void ProfileSet(const std::string &name, bool value);
    /// A "profile_set_once" record.
    static void ProfileSetOnce(const PropertiesNode &properties);
    /// A "profile_set_once" record of one string property.
    static void ProfileSetOnce(const std::string &name, const std::string &value);
    /// A "profile_set_once" record of one string property.
    static void ProfileSetOnce(const std::string &name, const char *value);
    /// A "profile_set_once" record of one integer property.
    static void ProfileSetOnce(const std::string &name, int32_t value);
    /// A "profile_set_once" record of one number property.
    static void ProfileSetOnce(const std::string &name, double value);
    /// A "profile_set_once" record of one boolean property.
    static void ProfileSetOnce(const std::string &name, bool value);
    /// A "profile_increment" record.
    static void ProfileIncrement(const PropertiesNode &properties);
    /// A "profile_increment" record of one integer property.
    static void ProfileIncrement(const std::string &name, int32_t value);
    /// A "profile_append" record.
    static void ProfileAppend(const PropertiesNode &properties);
    /// A "profile_append" record of a list holding the one string.
    static void ProfileAppend(const std::string &name, const std::string &value);

    /// An "item_set" record.
    static void ItemSet(const std::string &item_type, const std::string &item_id,
                        const PropertiesNode &properties);
    /// An "item_delete" record, without properties.
    static void ItemDelete(const std::string &item_type, const std::string &item_id);

    /// Merges properties into the super properties (given ones win); no check.
    static void RegisterSuperProperties(const PropertiesNode &properties);
    /// Empties the super properties down to "$lib" and "$lib_version".
    static void ClearSuperProperties();

    /// Sends everything staged (StagingConsumer::Flush).
    static bool Flush();
    /// Sends one batch (StagingConsumer::FlushPart).
    static bool FlushPart(size_t part_size, bool drop_failed_records);
    /// Discards every staged record and empties the staging file.
    static void ClearRecords();

    /// The store's progress messages on standard output.
    static void EnableLog(bool enable);
    /// The store's file-backed mode.
    static void EnableFileStaging(bool enable);
    /// File-backed mode: appends the queue to the staging file.
    static void SaveStagedRecords();
    /// The cookie sent with every batch.
    static void SetCookie(const std::string &cookie, bool encode);
    /// The cookie sent with every batch.
    static std::string GetCookie(bool decode);

    /// A copy of the queued records' JSON texts, oldest first (empty without
    /// an instance).
    static std::vector<std::string> QueuedRecords();

    ~AnalyticsClient();
    AnalyticsClient(const AnalyticsClient &) = delete;
    AnalyticsClient &operator=(const AnalyticsClient &) = delete;

private:
    AnalyticsClient(const std::string &staging_file_path, const std::string &server_url,
                    const std::string &distinct_id, bool is_login_id, uint32_t record_limit);

    bool AddEvent(const std::string &action_type, const std::string &event_name,
                  const PropertiesNode &properties, const std::string &distinct_id,
                  const std::string &original_id);
    bool AddItem(const std::string &action_type, const std::string &item_type, const std::string &item_id,
                 const PropertiesNode &properties);
    void TrackLocked(const std::string &event_name, const PropertiesNode &properties);
    void ProfileLocked(const std::string &action_type, const PropertiesNode &properties);
    void ResetSuperPropertiesLocked();

    std::mutex state_mutex_;  // identity and super properties
    PropertiesNode super_properties_;
    std::string distinct_id_;
    bool is_login_id_ = false;
    std::unique_ptr<StagingConsumer> consumer_;
};

}  // namespace numbra::analytics::client
