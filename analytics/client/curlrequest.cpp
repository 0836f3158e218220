/*
 * Posts a body to a URL with libcurl and collects the status, response body and headers into a
 * PostResponse. CurlRequest holds one easy handle plus its headers and options, and Post applies
 * them for a single transfer before resetting the handle. PostForm builds a fresh request for each
 * call. WriteBody and WriteHeader are the libcurl callbacks, fed through BodySink and the
 * response.
 */
#include "analytics/client/curlrequest.h"

#include <algorithm>
#include <iostream>

#include <curl/curl.h>

#include "common/tls.h"

namespace numbra::analytics::client {

const char kUserAgent[] = "Numbra Analytics CPP SDK 0.7";

namespace {

// WriteBody needs the handle as well as the response, to read the status code for each chunk.
struct BodySink {
    PostResponse *response;
    CURL *handle;
};

// A success answer is kept whole; an error answer only up to
// kMaxErrorBodySize, the rest is read and dropped.
size_t WriteBody(char *data, size_t size, size_t count, void *user) {
    auto *sink = static_cast<BodySink *>(user);
    const size_t length = size * count;
    long status = 0;
    // The status line has already been read before any body data arrives, so the code is known
    // here.
    curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
    std::string &body = sink->response->body;
    if (status / 100 == 2) {
        body.append(data, length);
    } else if (body.size() < kMaxErrorBodySize) {
        // Only the part that fits is appended: with the body 10 bytes short of kMaxErrorBodySize,
        // a 100-byte chunk adds 10 bytes.
        body.append(data, std::min(length, kMaxErrorBodySize - body.size()));
    }
    // The full length is reported even when bytes are dropped, because returning less makes
    // libcurl abort the transfer with a write error.
    return length;
}

std::string Trim(const std::string &text) {
    const char *space = " \t\r\n";
    size_t first = text.find_first_not_of(space);
    // A line of only spaces or line breaks trims to empty.
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

size_t WriteHeader(char *data, size_t size, size_t count, void *user) {
    // libcurl passes each header line with its line ending, including the status line and the
    // closing blank line.
    AddHeaderLine(*static_cast<PostResponse *>(user), std::string(data, size * count));
    return size * count;
}

}  // namespace

void AddHeaderLine(PostResponse &response, const std::string &line) {
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
        // "Content-Type: text/plain\r\n" is stored as "Content-Type" = "text/plain"; a later line
        // with the same name replaces the earlier one.
        response.headers[Trim(line.substr(0, colon))] = Trim(line.substr(colon + 1));
    } else {
        std::string name = Trim(line);
        // A line without a colon, such as the status line, is stored under its trimmed text; the
        // blank line is skipped.
        if (!name.empty()) response.headers[name] = "present";
    }
}

CurlRequest::CurlRequest(std::string base_url) : handle_(makeCurlHandle()), base_url_(std::move(base_url)) {}

CurlRequest::~CurlRequest() = default;

PostResponse CurlRequest::Post(const std::string &path, const std::string &body) {
    PostResponse response;
    if (!handle_) {
        response.body = "Couldn't initialize curl handle";
        return response;
    }
    CURL *curl = handle_.get();
    // PostForm passes the complete URL as path, with an empty base.
    std::string url = base_url_ + path;

    // The list must live until curl_easy_perform returns, because libcurl reads it during the
    // transfer.
    CurlHeaderList header_list;
    for (const auto &[name, value] : headers_) {
        // A line break would let a header value smuggle in further headers.
        if ((name + value).find_first_of("\r\n") != std::string::npos) continue;
        header_list.append((name + ": " + value).c_str());
    }

    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS, so body must stay alive until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    BodySink sink{&response, curl};
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &WriteHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    // Peers verified; $NUMBRA_CA_FILE adds roots, NUMBRA_TLS_INSECURE=1 opts out.
    numbra::tls::applyToCurl(curl);
    if (timeout_seconds_ != 0) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds_);
        // Without NOSIGNAL, libcurl may use signals to enforce timeouts, and signals are not
        // usable from several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    }
    if (follow_redirects_) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, max_redirects_);
    }
    if (no_signal_) curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);

    CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        // On a transport failure the status is -1, the body holds libcurl's error text, and
        // headers gathered so far are dropped.
        response.status = -1;
        response.body = curl_easy_strerror(code);
        response.headers.clear();
    } else {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        response.status = status;
    }

    // Reset clears the options, so pointers to this call's url, sink and header list are not left
    // on the handle.
    curl_easy_reset(curl);
    return response;
}

PostResponse PostForm(const std::string &url, const std::string &content_type, const std::string &body,
                      long timeout_seconds, const std::vector<std::pair<std::string, std::string>> &headers) {
    // A new handle is made for each call, so concurrent callers share no curl state.
    CurlRequest request;
    if (!request.valid()) {
        PostResponse failed;
        failed.body = "Couldn't initialize curl handle";
        std::cerr << failed.body << std::endl;
        return failed;
    }
    request.SetTimeout(timeout_seconds);
    if (!content_type.empty()) request.SetHeader("Content-Type", content_type);
    for (const auto &[name, value] : headers) request.SetHeader(name, value);
    // The URL goes in as the path and is appended to the request's empty base URL.
    return request.Post(url, body);
}

}  // namespace numbra::analytics::client
