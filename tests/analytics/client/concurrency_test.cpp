// Many threads tracking and flushing while another logs in. Also run under
// ThreadSanitizer by scripts/test.d/tsan.sh.
#include <atomic>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "analytics/client/analyticsclient.h"
#include "collector.h"
#include "tempdir.h"

namespace {

using numbra::analytics::client::AnalyticsClient;
using numbra::analytics::client::PropertiesNode;
using nlohmann::json;

constexpr int kTrackers = 6;
constexpr int kTracksEach = 40;
constexpr int kLogins = 20;

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

class Concurrency : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(collector.start()) << collector.error();
        // Some batches fail, in both ways a collector can fail.
        std::vector<std::string> answers;
        for (int i = 0; i < 60; ++i) answers.push_back(i % 4 == 1 ? "500" : i % 7 == 3 ? "close" : "200");
        collector.script(answers);
    }
    void TearDown() override { AnalyticsClient::Shutdown(); }

    void track(int thread, int i) {
        PropertiesNode properties;
        properties.SetString("seq", std::to_string(thread) + "-" + std::to_string(i));
        AnalyticsClient::Track("Tick", properties);
    }

    numbra::test::Collector collector;
    numbra::test::TempDir dir;
    std::string path = dir.file("staging.txt");
    std::string stderrText;
};

TEST_F(Concurrency, EveryRecordIsSentOnceOrStillQueued) {
    ASSERT_TRUE(AnalyticsClient::Init(path, collector.url(), "device-0", false, 1000000));
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < kTrackers; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kTracksEach; ++i) {
                track(t, i);
                if (i % 5 == 4) AnalyticsClient::Flush();
            }
        });
    }
    threads.emplace_back([] {
        for (int k = 1; k <= kLogins; ++k) {
            AnalyticsClient::Login("user-" + std::to_string(k));
            PropertiesNode super;
            super.SetNumber("login_round", k);
            AnalyticsClient::RegisterSuperProperties(super);
        }
    });
    for (auto &thread : threads) thread.join();
    testing::internal::GetCapturedStderr();

    // Whatever failed is still queued; what was accepted must not be.
    std::vector<json> all;
    for (const auto &r : collector.records()) all.push_back(r);
    for (const auto &text : AnalyticsClient::QueuedRecords()) all.push_back(json::parse(text));

    std::map<std::string, int> seen;
    int signups = 0;
    for (const auto &r : all) {
        if (r["type"] == "track_signup") {
            ++signups;
            continue;
        }
        seen[r["properties"]["seq"].get<std::string>()]++;
        // A record is built from one identity: a user id always comes with the login flag.
        bool user = r["distinct_id"].get<std::string>().rfind("user-", 0) == 0;
        EXPECT_EQ(r["properties"].contains("$is_login_id"), user) << r.dump();
    }
    EXPECT_EQ(signups, kLogins);
    ASSERT_EQ(seen.size(), static_cast<size_t>(kTrackers * kTracksEach));
    for (const auto &[seq, count] : seen) EXPECT_EQ(count, 1) << seq;

    // With the collector accepting again (scripted answers the tracking did
    // not use up are dropped too), one flush empties the queue.
    collector.reset();
    const size_t queued = AnalyticsClient::QueuedRecords().size();
    EXPECT_TRUE(AnalyticsClient::Flush());
    EXPECT_EQ(collector.records().size(), queued);
    EXPECT_TRUE(AnalyticsClient::QueuedRecords().empty());
}

// Shutdown in the middle of tracking and flushing: no record is lost twice
// over or duplicated between the collector and the staging file.
TEST_F(Concurrency, ShutdownWhileOthersTrackAndFlush) {
    ASSERT_TRUE(AnalyticsClient::Init(path, collector.url(), "device-0", false, 1000000));
    testing::internal::CaptureStderr();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t, &stop] {
            for (int i = 0; !stop; ++i) {
                track(t, i);
                if (i % 3 == 2) AnalyticsClient::Flush();
                if (i > 2000) break;
            }
        });
    }
    // Let some batches go out before shutting down.
    ASSERT_TRUE(collector.waitBatches(5));
    AnalyticsClient::Shutdown();
    stop = true;
    for (auto &thread : threads) thread.join();
    testing::internal::GetCapturedStderr();

    std::map<std::string, int> seen;
    for (const auto &r : collector.records()) seen[r["properties"]["seq"].get<std::string>()]++;
    for (const auto &line : lines(numbra::test::readFile(path))) {
        json r = json::parse(line);
        seen[r["properties"]["seq"].get<std::string>()]++;
    }
    EXPECT_FALSE(seen.empty());
    for (const auto &[seq, count] : seen) EXPECT_EQ(count, 1) << seq;
}

}  // namespace
