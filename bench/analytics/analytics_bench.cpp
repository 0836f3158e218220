// Throughput of the analytics client: Track (assembly, serialisation and
// queueing) with the sixteen preset super properties, and flushing 10 000
// queued records to a collector. Each figure is printed with a peer measured
// in the same run.
//
// Usage: analytics_bench <collector-url> <scratch-folder>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "analytics/client/analyticsclient.h"
#include "analytics/client/encoding.h"
#include "analytics/client/objectnode.h"

using numbra::analytics::client::AnalyticsClient;
using numbra::analytics::client::PropertiesNode;
using Clock = std::chrono::steady_clock;

namespace {

// Elapsed steady-clock time as a double in seconds; every rate below is a count divided by this.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sets fourteen properties here; the hand-built peer record adds $lib and $lib_version, which
// gives the sixteen the figures are labelled with.
PropertiesNode presets() {
    PropertiesNode p;
    p.SetString("$os", "Windows");
    p.SetString("$app_version", "2.0.0");
    p.SetString("$device_id", "3f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b");
    p.SetString("$os_version", "10");
    p.SetString("kernel_type", "winnt");
    p.SetString("kernel_version", "10.0.19045");
    p.SetString("os_name", "Windows 10 Version 22H2");
    p.SetString("sys_bit", "64");
    p.SetString("cpu_name", "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz");
    p.SetString("cpu_arch", "x86_64");
    p.SetString("screen_name", "\\\\.\\DISPLAY1");
    p.SetNumber("$screen_width", 1920);
    p.SetNumber("$screen_height", 1080);
    p.SetString("display_card", "Intel(R) UHD Graphics 620");
    return p;
}

// One string property, "data", holding JSON text that varies with i. For example, i = 100 gives
// lesson "L3" (100 % 97) and step 9 (100 % 13).
PropertiesNode eventData(int i) {
    PropertiesNode p;
    p.SetString("data", "{\"lesson\":\"L" + std::to_string(i % 97) + "\",\"step\":" + std::to_string(i % 13) +
                            ",\"ok\":true}");
    return p;
}

// libcurl write callback that keeps nothing but reports every byte as consumed. Returning less
// would make the transfer fail with a write error.
size_t discard(char *, size_t size, size_t count, void *) { return size * count; }

// The peer of a flush: the same bodies, already encoded, posted by bare
// libcurl on a fresh handle each, as the client does.
bool postBodies(const std::string &url, const std::vector<std::string> &bodies) {
    // Stops at the first body that fails, either through a transport error or through any status
    // other than 200. An empty list counts as success.
    for (const auto &body : bodies) {
        CURL *curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // libcurl does not copy POSTFIELDS, so each body must outlive the perform call. The
        // explicit size stops libcurl from measuring the body with strlen.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "Numbra Analytics CPP SDK 0.7");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 3L);
        // Keeps libcurl's timeouts from using signals.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        CURLcode code = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        if (code != CURLE_OK || status != 200) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    // A wrong argument count exits with 2, which is kept apart from the 1 returned when a flush
    // fails.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <collector-url> <scratch-folder>\n", argv[0]);
        return 2;
    }
    const std::string url = argv[1];
    const std::string staging = std::string(argv[2]) + "/staging.txt";
    // Must run before any easy handle is made, whether by the client or by postBodies. It is
    // paired with curl_global_cleanup, which runs only after both have finished.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    AnalyticsClient::Init(staging, url, "3f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b", false, 1 << 30);
    AnalyticsClient::RegisterSuperProperties(presets());

    // Track, best of three rounds.
    const int kTracks = 50000;
    // The event properties are built before any timing, so only Track itself is measured.
    std::vector<PropertiesNode> data;
    for (int i = 0; i < kTracks; ++i) data.push_back(eventData(i));
    double trackRate = 0;
    // Each round starts from an empty queue, and only the fastest of the three rounds is kept.
    for (int round = 0; round < 3; ++round) {
        AnalyticsClient::ClearRecords();
        auto start = Clock::now();
        for (int i = 0; i < kTracks; ++i) AnalyticsClient::Track("LessonStep", data[i]);
        trackRate = std::max(trackRate, kTracks / secondsSince(start));
    }
    // Peer: serialising one finished record of the same shape, nothing else.
    std::vector<std::string> queued = AnalyticsClient::QueuedRecords();
    numbra::analytics::client::utils::ObjectNode record;
    {
        // Builds by hand one record with the fields Track produces, so that ToJson's rate alone is
        // the figure Track is compared against.
        PropertiesNode merged = presets();
        merged.SetString("$lib", "cpp");
        merged.SetString("$lib_version", "0.7");
        numbra::analytics::client::utils::ObjectNode::MergeFrom(merged, data[0]);
        numbra::analytics::client::utils::ObjectNode lib;
        lib.SetString("$lib", "cpp");
        lib.SetString("$lib_method", "code");
        lib.SetString("$lib_version", "0.7");
        record.SetString("distinct_id", "3f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b");
        record.SetString("event", "LessonStep");
        record.SetObject("lib", lib);
        record.SetObject("properties", merged);
        // The millisecond timestamp exceeds 32-bit int range, so it is written as int64_t.
        record.SetNumber("time", int64_t{1700000000000});
        record.SetString("type", "track");
    }
    double jsonRate = 0;
    // Adds up the JSON lengths so that the ToJson results are used. main returns 1 only if this
    // sum stays zero.
    size_t sink = 0;
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        for (int i = 0; i < kTracks; ++i) sink += numbra::analytics::client::utils::ObjectNode::ToJson(record).size();
        jsonRate = std::max(jsonRate, kTracks / secondsSince(start));
    }

    // Flush 10 000 queued records.
    const int kFlushed = 10000;
    // Queues exactly 10 000 records and copies them before Flush, because a successful flush
    // leaves the queue empty, as the check on the remaining count below expects.
    AnalyticsClient::ClearRecords();
    for (int i = 0; i < kFlushed; ++i) AnalyticsClient::Track("LessonStep", data[i]);
    queued = AnalyticsClient::QueuedRecords();
    auto start = Clock::now();
    bool flushed = AnalyticsClient::Flush();
    double flushSeconds = secondsSince(start);
    size_t left = AnalyticsClient::QueuedRecords().size();
    // The client is shut down before the peer's posts start.
    AnalyticsClient::Shutdown();

    std::vector<std::string> bodies;
    // Groups the copied records 30 to a batch: 10 000 records give 333 full batches plus one batch
    // of 10, so 334 bodies.
    for (size_t i = 0; i < queued.size(); i += 30) {
        std::string text = "[";
        // Joins the batch into a JSON array, putting a comma before every element except the
        // first.
        for (size_t j = i; j < std::min(queued.size(), i + 30); ++j) text += (j > i ? "," : "") + queued[j];
        text += "]";
        std::string body;
        numbra::analytics::client::EncodeBody(text, body);
        bodies.push_back(std::move(body));
    }
    start = Clock::now();
    bool posted = postBodies(url, bodies);
    double peerSeconds = secondsSince(start);
    curl_global_cleanup();

    // Any failed flush, leftover record or failed peer post stops the run before a table is
    // printed.
    if (!flushed || left != 0 || !posted) {
        std::fprintf(stderr, "flush failed (flushed=%d left=%zu peer=%d)\n", flushed, left, posted);
        return 1;
    }
    std::printf("| measure | analytics client | peer | peer | ratio |\n");
    std::printf("|---|---|---|---|---|\n");
    // The ratio is Track's rate over ToJson's rate; values below 1 measure Track's cost beyond
    // serialising.
    std::printf("| Track, 16 super properties, 1 thread | %.0f records/s | ToJson of the finished record | %.0f records/s | %.2f |\n",
                trackRate, jsonRate, trackRate / jsonRate);
    std::printf("| Flush %d records (%zu batches of 30) | %.3f s | bare libcurl POST of the pre-encoded bodies | %.3f s | %.2f |\n",
                kFlushed, bodies.size(), flushSeconds, peerSeconds, flushSeconds / peerSeconds);
    // Exits with 0 on success; the sink check can only turn this into 1.
    return sink == 0;
}
