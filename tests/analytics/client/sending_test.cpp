// Sending batches to the local collector, which decodes them with Python's
// own gzip, base64 and json modules.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "analytics/client/analyticsclient.h"
#include "analytics/client/stagingconsumer.h"
#include "collector.h"
#include "tempdir.h"

namespace {

using numbra::analytics::client::AnalyticsClient;
using numbra::analytics::client::StagingConsumer;
using numbra::analytics::client::utils::ObjectNode;
using nlohmann::json;
using numbra::test::Collector;
using numbra::test::jsonArray;

ObjectNode record(int n) {
    ObjectNode o;
    o.SetNumber("n", n);
    // Every record carries a quote, a backslash, a tab and non-ASCII bytes, so each batch
    // exercises JSON escaping and the byte-exact wire encoding.
    o.SetString("text", "quote \" backslash \\ tab \t caf\xc3\xa9");
    return o;
}

std::string text(int n) { return ObjectNode::ToJson(record(n)); }

// The range is inclusive at both ends: texts(31, 35) gives five texts, for records 31 to 35.
std::vector<std::string> texts(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back(text(i));
    return out;
}

void queue(StagingConsumer &consumer, int from, int to) {
    for (int i = from; i <= to; ++i) consumer.Send(record(i));
}

// A loopback port where nothing listens.
int closedPort() {
    // Binding to port 0 lets the kernel choose a free loopback port. getsockname reads that port
    // back, and closing the socket leaves nothing listening on it.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

class Sending : public ::testing::Test {
protected:
    // One collector process serves the whole suite. SetUp resets it before each test, so batches
    // and scripted answers from an earlier test are never seen.
    static void SetUpTestSuite() {
        collector = new Collector;
        ASSERT_TRUE(collector->start()) << collector->error();
    }
    static void TearDownTestSuite() {
        delete collector;
        collector = nullptr;
    }
    void SetUp() override { collector->reset(); }

    // Every batch passed the collector's checks of agent, form and encoding.
    json cleanBatches() {
        json batches = collector->batches();
        for (const auto &b : batches) EXPECT_TRUE(b["error"].is_null()) << b["error"];
        return batches;
    }

    static Collector *collector;
    numbra::test::TempDir dir;
    std::string path = dir.file("staging.txt");
};
Collector *Sending::collector = nullptr;

TEST_F(Sending, WireFormatDecodesToTheExactArrayText) {
    // The recorded path is "/sa" although the URL carries "?project=p", so only the path part is
    // compared.
    StagingConsumer consumer(collector->url("/sa?project=p"), path, 200);
    queue(consumer, 1, 2);
    EXPECT_TRUE(consumer.Flush());
    json batches = cleanBatches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0]["path"], "/sa");
    EXPECT_EQ(batches[0]["user_agent"], "Numbra Analytics CPP SDK 0.7");
    EXPECT_EQ(batches[0]["content_type"], "application/x-www-form-urlencoded");
    EXPECT_TRUE(batches[0]["cookie"].is_null());
    EXPECT_EQ(batches[0]["text"], jsonArray(texts(1, 2)));
    EXPECT_EQ(consumer.QueueSize(), 0u);

    // With true, the cookie value is percent-encoded: "session=a b" arrives as "session%3Da%20b",
    // with '=' as %3D and the space as %20.
    consumer.SetCookie("session=a b", true);
    queue(consumer, 3, 3);
    consumer.EnableLog(true);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(consumer.Flush());
    // With logging on, each batch is printed to standard output as "flush record : " followed by
    // its array text.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "flush record : " + jsonArray(texts(3, 3)) + "\n");
    batches = cleanBatches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[1]["cookie"], "session%3Da%20b");
}

TEST_F(Sending, EmptyQueueMakesNoRequest) {
    StagingConsumer consumer(collector->url(), path, 200);
    EXPECT_TRUE(consumer.Flush());
    EXPECT_TRUE(consumer.FlushPart(30, false));
    EXPECT_TRUE(collector->batches().empty());
}

TEST_F(Sending, SixtyFiveRecordsGoAsThirtyThirtyFive) {
    StagingConsumer consumer(collector->url(), path, 200);
    queue(consumer, 1, 65);
    // Batches hold at most 30 records, so 65 records go out as 30, 30 and 5, in queue order.
    EXPECT_TRUE(consumer.Flush());
    json batches = cleanBatches();
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0]["text"], jsonArray(texts(1, 30)));
    EXPECT_EQ(batches[1]["text"], jsonArray(texts(31, 60)));
    EXPECT_EQ(batches[2]["text"], jsonArray(texts(61, 65)));
    EXPECT_EQ(consumer.QueueSize(), 0u);
}

TEST_F(Sending, FailedSecondBatchStopsTheFlushAndStaysQueued) {
    collector->script({"200", "500"});
    StagingConsumer consumer(collector->url(), path, 200);
    queue(consumer, 1, 65);
    testing::internal::CaptureStderr();
    // The first batch is accepted and the second refused, so the flush stops there and the third
    // is never sent. The collector sees two batches, and records 31 to 65 stay queued in order.
    EXPECT_FALSE(consumer.Flush());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Analytics SDK send failed: status 500\n");
    EXPECT_EQ(cleanBatches().size(), 2u);
    EXPECT_EQ(consumer.QueuedRecords(), texts(31, 65));
    EXPECT_EQ(collector->records().size(), 30u);

    // The next flush sends them, still in order.
    EXPECT_TRUE(consumer.Flush());
    json batches = cleanBatches();
    ASSERT_EQ(batches.size(), 4u);
    EXPECT_EQ(batches[2]["text"], jsonArray(texts(31, 60)));
    EXPECT_EQ(batches[3]["text"], jsonArray(texts(61, 65)));
}

TEST_F(Sending, OnlyStatus200IsSuccess) {
    const std::pair<std::string, std::string> cases[] = {
        {"201", "status 201"},
        {"204", ""},
        {"500", "status 500"},
        {"302", "moved"},  // not followed: one request only
        {"close", "Server returned nothing (no headers, no data)"},
    };
    // Only 200 counts as success: 201 and 204 fail too, and a 302 is not followed. Each case sends
    // one batch and keeps all three records queued.
    for (const auto &[answer, message] : cases) {
        SCOPED_TRACE(answer);
        collector->reset();
        collector->script({answer});
        StagingConsumer consumer(collector->url(), path, 200);
        queue(consumer, 1, 3);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(consumer.Flush());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Analytics SDK send failed: " + message + "\n");
        EXPECT_EQ(cleanBatches().size(), 1u);
        EXPECT_EQ(consumer.QueuedRecords(), texts(1, 3));
        // ClearRecords empties the queue so the next case starts fresh on the same staging path.
        consumer.ClearRecords();
    }
}

TEST_F(Sending, SlowCollectorTimesOut) {
    collector->script({"delay:5"});
    StagingConsumer consumer(collector->url(), path, 200);
    queue(consumer, 1, 2);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(consumer.Flush());
    // Only the start of the message is compared, so any detail after "Timeout was reached" does
    // not matter.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Analytics SDK send failed: Timeout was reached", 0), 0u);
    EXPECT_EQ(consumer.QueuedRecords(), texts(1, 2));
}

TEST_F(Sending, UnreachableCollector) {
    StagingConsumer consumer("http://127.0.0.1:" + std::to_string(closedPort()) + "/sa", path, 200);
    queue(consumer, 1, 2);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(consumer.Flush());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Analytics SDK send failed: Couldn't connect to server\n");
    EXPECT_EQ(consumer.QueuedRecords(), texts(1, 2));
}

// Records queued while a batch is in flight keep their place; of the failed
// batch only as many of its newest records go back as the limit leaves room for.
TEST_F(Sending, PutBackIsBoundedByRecordsQueuedDuringTheSend) {
    collector->script({"hold:500"});
    StagingConsumer consumer(collector->url(), path, 100);
    queue(consumer, 1, 30);
    bool flushed = true;
    testing::internal::CaptureStderr();
    std::thread flusher([&] { flushed = consumer.Flush(); });
    // Waiting until the collector holds the batch makes sure records 101 to 190 are queued while
    // the send is in flight.
    ASSERT_TRUE(collector->waitHeld());
    queue(consumer, 101, 190);
    collector->release();
    flusher.join();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(flushed);
    // The limit is 100 and 90 records arrived during the send, which leaves room for 10. So the
    // newest 10 of the failed batch of 30, records 21 to 30, go back ahead of the 90 new ones.
    std::vector<std::string> expected = texts(21, 30);
    for (const auto &t : texts(101, 190)) expected.push_back(t);
    EXPECT_EQ(consumer.QueuedRecords(), expected);
}

TEST_F(Sending, FlushPartSendsOneBatchAndMayDropAFailedOne) {
    StagingConsumer consumer(collector->url(), path, 200);
    queue(consumer, 1, 25);
    // FlushPart sends a single batch of at most the given count. After it succeeds, records 1 to
    // 10 are gone and 11 to 25 remain.
    EXPECT_TRUE(consumer.FlushPart(10, false));
    EXPECT_EQ(consumer.QueuedRecords(), texts(11, 25));
    collector->script({"500"});
    testing::internal::CaptureStderr();
    // With true, a refused batch is dropped rather than put back: records 11 to 20 are lost and 21
    // to 25 stay.
    EXPECT_FALSE(consumer.FlushPart(10, true));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(consumer.QueuedRecords(), texts(21, 25));
    json batches = cleanBatches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0]["text"], jsonArray(texts(1, 10)));
}

TEST_F(Sending, StagedRecordsOfTheLastRunGoFirst) {
    ASSERT_TRUE(AnalyticsClient::Init(path, collector->url(), "device-1", false, 200));
    AnalyticsClient::Login("user-1");
    AnalyticsClient::TrackAppInstall("AppInstall", numbra::analytics::client::PropertiesNode());
    // Shutdown without a flush makes no request. The sign-up record from Login and the install
    // record are left in the staging file for the next Init.
    AnalyticsClient::Shutdown();
    EXPECT_TRUE(collector->batches().empty());

    ASSERT_TRUE(AnalyticsClient::Init(path, collector->url(), "device-1", false, 200));
    AnalyticsClient::Track("Next");
    EXPECT_TRUE(AnalyticsClient::Flush());
    AnalyticsClient::Shutdown();
    json batches = cleanBatches();
    ASSERT_EQ(batches.size(), 1u);
    // The second run sends one batch: the two records staged by the first run come ahead of the
    // new "Next".
    json records = batches[0]["records"];
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["event"], "$SignUp");
    EXPECT_EQ(records[1]["event"], "AppInstall");
    EXPECT_EQ(records[2]["event"], "Next");
    // The login of the first run does not carry over, so the new record uses the device id.
    EXPECT_EQ(records[2]["distinct_id"], "device-1");
    EXPECT_EQ(numbra::test::readFile(path), "");
}

// The staging file holds every staged record until the collector has taken
// it, at every moment: a process killed after a failed flush loses nothing.
TEST_F(Sending, StagedRecordsLeaveTheFileOnlyOnceTheCollectorAcceptedThem) {
    std::string staged;
    // The staging file holds one JSON text per line, each ending in '\n'.
    for (const auto &t : texts(1, 35)) staged += t + "\n";
    ASSERT_TRUE(numbra::test::writeFile(path, staged));
    testing::internal::CaptureStderr();
    {
        // The inner scope destroys this consumer before the file is checked again, so even its
        // destruction leaves the staged lines untouched.
        StagingConsumer down("http://127.0.0.1:" + std::to_string(closedPort()) + "/sa", path, 200);
        EXPECT_FALSE(down.Flush());
        EXPECT_EQ(numbra::test::readFile(path), staged) << "collector down: the file is as it was";
        EXPECT_EQ(down.QueuedRecords(), texts(1, 35));
    }
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(numbra::test::readFile(path), staged);

    collector->script({"200", "500"});
    StagingConsumer consumer(collector->url(), path, 200);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(consumer.Flush());
    testing::internal::GetCapturedStderr();
    std::string rest;
    for (const auto &t : texts(31, 35)) rest += t + "\n";
    // Of the 35 staged lines, the accepted batch of 30 is removed and the refused five (31 to 35)
    // remain, so the file always matches what the collector has not yet taken.
    EXPECT_EQ(numbra::test::readFile(path), rest) << "the accepted batch left the file, the refused one stayed";
    EXPECT_TRUE(consumer.Flush());
    EXPECT_EQ(numbra::test::readFile(path), "");
    EXPECT_EQ(collector->records().size(), 35u);
}

// Shutdown while a flush is in flight on another thread waits for it, so the
// failed batch is put back and then written to the staging file.
TEST_F(Sending, ShutdownWaitsForAFlushInFlight) {
    ASSERT_TRUE(AnalyticsClient::Init(path, collector->url(), "device-1", false, 200));
    for (int i = 0; i < 3; ++i) AnalyticsClient::Track("E" + std::to_string(i));
    // The script is set after tracking. The next batch is held until release and then refused with
    // 500.
    collector->script({"hold:500"});
    bool flushed = true;
    testing::internal::CaptureStderr();
    std::thread flusher([&] { flushed = AnalyticsClient::Flush(); });
    ASSERT_TRUE(collector->waitHeld());
    // Shutdown starts while the batch is held. It must wait for the flush, which puts the three
    // records back, and only then stage them.
    std::thread stopper([] { AnalyticsClient::Shutdown(); });
    collector->release();
    flusher.join();
    stopper.join();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(flushed);
    std::string staged = numbra::test::readFile(path);
    // One line per record: exactly three lines, and each of E0, E1 and E2 appears among them.
    EXPECT_EQ(std::count(staged.begin(), staged.end(), '\n'), 3);
    for (int i = 0; i < 3; ++i) EXPECT_NE(staged.find("\"event\":\"E" + std::to_string(i) + "\""), std::string::npos);
}

}  // namespace
