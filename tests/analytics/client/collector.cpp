/*
 * Drives the collector test server over HTTP through libcurl. start launches collector.py through
 * a TestServer, and every other member funnels into call, which makes one blocking request against
 * the server's base URL and returns the response body. Requests under /_control change the
 * server's script or wait on it. The wait methods report success only through an HTTP 200. A gtest
 * environment does libcurl's global set-up once for the whole test binary, before any call runs.
 */
#include "collector.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace numbra::test {

namespace {

// libcurl's process-wide set-up belongs to the program; here the test binary.
class CurlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void TearDown() override { curl_global_cleanup(); }
};
const auto *const curlEnvironment = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

// libcurl write callback. It appends each received chunk to the std::string given as
// CURLOPT_WRITEDATA. Returning size * count tells libcurl the whole chunk was taken; any other
// value would abort the transfer.
size_t append(char *data, size_t size, size_t count, void *out) {
    static_cast<std::string *>(out)->append(data, size * count);
    return size * count;
}

}  // namespace

bool Collector::start(const std::vector<std::string> &args) {
    return server_.startPython("collector.py", args);
}

std::string Collector::call(const std::string &method, const std::string &path, const std::string &body,
                            long *status) {
    std::string answer;
    CURL *curl = curl_easy_init();
    std::string target = server_.baseUrl() + path;
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    if (method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    CURLcode code = curl_easy_perform(curl);
    long http = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &http);
    curl_easy_cleanup(curl);
    // A transport failure is a non-fatal test failure, yet the partial body is still returned.
    // http stays 0 when no response arrived, so the wait methods then return false.
    EXPECT_EQ(code, CURLE_OK) << method << " " << path << ": " << curl_easy_strerror(code);
    if (status) *status = http;
    return answer;
}

void Collector::script(const std::vector<std::string> &answers) {
    call("POST", "/_control/script", nlohmann::json(answers).dump());
}

void Collector::setDefault(const std::string &answer) { call("POST", "/_control/default", answer); }

void Collector::reset() { call("POST", "/_control/reset"); }

bool Collector::waitHeld(int timeoutSeconds) {
    long status = 0;
    // The server holds this GET open until a batch is held or the timeout runs out, so the status
    // is the only result.
    call("GET", "/_control/held?timeout=" + std::to_string(timeoutSeconds), {}, &status);
    return status == 200;
}

bool Collector::waitBatches(size_t count, int timeoutSeconds) {
    long status = 0;
    call("GET", "/_control/wait?count=" + std::to_string(count) + "&timeout=" + std::to_string(timeoutSeconds), {},
         &status);
    return status == 200;
}

void Collector::release() { call("POST", "/_control/release"); }

nlohmann::json Collector::batches() { return nlohmann::json::parse(call("GET", "/_control/batches")); }

nlohmann::json Collector::records() { return nlohmann::json::parse(call("GET", "/_control/records")); }

// Joins texts that are already serialised, with commas and no spaces: {"{\"n\":1}","{\"n\":2}"}
// gives [{"n":1},{"n":2}], and an empty vector gives "[]". Tests compare the result byte for byte
// with decoded batch text.
std::string jsonArray(const std::vector<std::string> &records) {
    std::string text = "[";
    for (size_t i = 0; i < records.size(); ++i) text += (i ? "," : "") + records[i];
    return text + "]";
}

}  // namespace numbra::test
