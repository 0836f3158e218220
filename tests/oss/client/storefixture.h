/*
 * Runs the Python store server through TestServer and lets tests steer and inspect it over plain
 * HTTP with libcurl. SetUp starts the server, so each test in a StoreFixture suite talks to its
 * own store. Endpoint() gives the client its address, and Control, Script and Object send requests
 * to the store's /_control/ paths. Requests splits the store's log of requests into one text per
 * request. HeaderOf, TimeOf and StatusOf then pull single fields out of that text with regular
 * expressions rather than a JSON parser.
 */
#pragma once
// Starts tests/servers/oss_store.py and talks to its control endpoint.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testserver.h"

namespace numbra::test {

/// One plain HTTP exchange with libcurl (for control requests and pre-signed GETs).
struct PlainReply {
    // Stays 0 when the transfer fails, since the status is read only after curl_easy_perform
    // succeeds.
    long status = 0;
    std::string body;
    std::string contentType;
};

inline size_t AppendToString(char *data, size_t size, size_t count, void *target) {
    static_cast<std::string *>(target)->append(data, size * count);
    // Reporting every byte as taken lets libcurl carry on. A smaller count would make it abort the
    // transfer.
    return size * count;
}

inline PlainReply PlainRequest(const std::string &method, const std::string &url, const std::string &body = "") {
    PlainReply reply;
    CURL *handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Sends method as the request verb, whatever it is.
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    // Stops libcurl from using signals, so that calls from any thread are allowed.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    if (method == "POST") {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
        // An explicit size stops libcurl from measuring the body with strlen.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, AppendToString);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply.body);
    if (curl_easy_perform(handle) == CURLE_OK) {
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
        char *type = nullptr;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type);
        // The content-type text belongs to the handle, so it is copied before curl_easy_cleanup.
        if (type) reply.contentType = type;
    }
    curl_easy_cleanup(handle);
    return reply;
}

/// Polls a condition every 10 ms until it holds or the deadline passes.
inline bool WaitUntil(const std::function<bool()> &condition, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        // The condition is tested before the deadline, so one that already holds returns true at
        // once.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class StoreFixture : public ::testing::Test {
protected:
    // A store that fails to start fails the test, and the error from TestServer is shown.
    void SetUp() override { ASSERT_TRUE(store.startPython("oss_store.py")) << store.error(); }

    std::string Endpoint() const { return store.baseUrl(); }
    std::string Control(const std::string &method, const std::string &name, const std::string &body = "") {
        return PlainRequest(method, store.baseUrl() + "/_control/" + name, body).body;
    }
    // Posts the action text to the script control path and ignores the reply.
    void Script(const std::string &actions) { Control("POST", "script", actions); }
    PlainReply Object(const std::string &bucket, const std::string &key) {
        return PlainRequest("GET", store.baseUrl() + "/_control/object?bucket=" + bucket + "&key=" + key);
    }
    /// The recorded requests, one JSON object text each.
    std::vector<std::string> Requests() {
        std::string all = Control("GET", "requests");
        std::vector<std::string> items;
        // Each record is taken to begin with a "method" entry and end with a "time" number.
        // Matching is lazy, so each match stops at the first "time" after its own "method".
        std::regex item(R"(\{"method": .*?"time": [0-9.e+]+\})");
        for (std::sregex_iterator it(all.begin(), all.end(), item), end; it != end; ++it) items.push_back(it->str());
        return items;
    }
    /// The value of a header in one recorded request; "<absent>" when not sent.
    static std::string HeaderOf(const std::string &request, const std::string &name) {
        std::smatch m;
        // Headers are expected as ["Name", "value"] pairs. Names match without regard to case, and
        // values cannot hold a double quote.
        std::regex header("\\[\"" + name + "\", \"([^\"]*)\"\\]", std::regex::icase);
        return std::regex_search(request, m, header) ? m[1].str() : "<absent>";
    }
    static double TimeOf(const std::string &request) {
        std::smatch m;
        // Gives 0 when the record has no time.
        return std::regex_search(request, m, std::regex(R"("time": ([0-9.e+]+))")) ? std::stod(m[1]) : 0;
    }
    static int StatusOf(const std::string &request) {
        std::smatch m;
        // Gives -1 when the record has no status.
        return std::regex_search(request, m, std::regex(R"("status": (\d+))")) ? std::stoi(m[1]) : -1;
    }

    numbra::test::TestServer store;
};

}  // namespace numbra::test
