/*
 * Sends one HTTP request per call over a pooled libcurl easy handle and builds the response from
 * libcurl callbacks. MakeRequest acquires a handle, fills a TransferContext on its own stack and
 * points the header, write, read and progress callbacks at it, so they all share that transfer's
 * byte count, expected length, CRC-64 sums and rate settings. A 2xx body goes to a stream made by
 * the request's factory, and an error document goes to a capped string stream. After
 * curl_easy_perform returns, the status or transport error, the CRC-64 and the byte count go back
 * to the request, the handle goes back to the pool, and both body streams are repositioned.
 */
#include "oss/client/curlhttpclient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "common/curlholder.h"
#include "common/tls.h"
#include "oss/client/clientlog.h"
#include "oss/client/redact.h"
#include "oss/client/crc64.h"

namespace numbra::oss::client {

namespace {

const char kTag[] = "CurlHttpClient";

// Shared by all callbacks of one transfer.
struct TransferContext {
    CurlHttpClient *client = nullptr;
    CURL *handle = nullptr;
    HttpRequest *request = nullptr;
    HttpResponse *response = nullptr;
    // Bytes the body callbacks have passed in either direction; ReadCallback also compares it with
    // expectedLength to know when to stop sending.
    int64_t transferred = 0;
    // -1 while unknown. For uploads it comes from the request's Content-Length; HeaderCallback
    // overwrites it with libcurl's download length once the response headers end.
    int64_t expectedLength = -1;
    bool firstReceive = true;
    // Set on the first body chunk of a non-2xx response; errorKept counts the bytes stored against
    // kMaxErrorBodySize.
    bool errorDocument = false;
    int64_t errorKept = 0;
    // Write position of the caller's stream before the first byte; stays -1 unless a 2xx body
    // stream was made, and is used to rewind after a failed transfer.
    std::streampos recvBodyPos = -1;
    TransferProgress progress;
    bool checkCrc64 = false;
    // Both sums start at 0, the starting value Crc64::Update expects.
    uint64_t sendCrc64 = 0;
    uint64_t recvCrc64 = 0;
    // Last rate, in units of 1024 bytes a second, given to libcurl, so TransferInfoCallback calls
    // curl_easy_setopt only when a limiter's rate changes.
    int sendRate = 0;
    int recvRate = 0;
    const RateLimiter *sendLimiter = nullptr;
    const RateLimiter *recvLimiter = nullptr;
};

// Skips spaces and tabs from the given index and drops trailing CR, LF, spaces and tabs. For
// example, "ETag:  x\r\n" with from 5 gives "x"; a line of only white space gives "".
std::string TrimHeaderValue(const std::string &line, size_t from) {
    while (from < line.size() && (line[from] == ' ' || line[from] == '\t')) ++from;
    size_t end = line.size();
    while (end > from && (line[end - 1] == '\r' || line[end - 1] == '\n' || line[end - 1] == ' ' ||
                          line[end - 1] == '\t')) {
        --end;
    }
    return line.substr(from, end - from);
}

// libcurl calls this once per header line, including the status line and the blank line that ends
// the block. On that blank "\r\n", if a Content-Length arrived, libcurl's parsed length replaces
// expectedLength so progress reports carry the download size. Any return other than length aborts
// the transfer, so it always returns length.
size_t HeaderCallback(char *buffer, size_t size, size_t count, void *userData) {
    auto *context = static_cast<TransferContext *>(userData);
    const size_t length = size * count;
    if (!context || !context->response) return length;
    const std::string line(buffer, length);
    if (!AddResponseHeaderLine(*context->response, line) && line == "\r\n" &&
        context->response->HasHeader("Content-Length")) {
        curl_off_t contentLength = -1;
        if (curl_easy_getinfo(context->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &contentLength) == CURLE_OK) {
            context->expectedLength = static_cast<int64_t>(contentLength);
        }
    }
    return length;
}

}  // namespace

// Splits at the first colon, so a value that contains colons, such as a time or a URL, stays
// whole; the name is not trimmed. Returns false for the status line and the blank line, which have
// no colon.
bool AddResponseHeaderLine(HttpResponse &response, const std::string &line) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) return false;
    // Values usually follow ": ", but optional white space is not required.
    response.AddHeader(line.substr(0, colon), TrimHeaderValue(line, colon + 1));
    return true;
}

namespace {

// Receives body chunks and picks the destination on the first one, because the status code is only
// known once body bytes arrive.
size_t WriteCallback(char *data, size_t size, size_t count, void *userData) {
    auto *context = static_cast<TransferContext *>(userData);
    const size_t length = size * count;
    if (!context || !context->response) return length + 1;  // anything but length fails the transfer
    if (length == 0) return 0;  // libcurl may report an empty body this way; nothing to store

    if (context->firstReceive) {
        long code = 0;
        curl_easy_getinfo(context->handle, CURLINFO_RESPONSE_CODE, &code);
        if (code / 100 == 2) {
            // A 2xx response with no factory, or a factory that returns null, leaves the body
            // null; the check below then fails the transfer with a write error.
            const auto &factory = context->request->ResponseStreamFactory();
            std::shared_ptr<std::iostream> body = factory ? factory() : nullptr;
            context->response->SetBody(body);
            if (body) {
                context->recvBodyPos = body->tellp();
                OSS_LOG(LogLevel::Debug, kTag, "request(%p) setResponseBody, recvBodyPos:%lld",
                        static_cast<const void *>(context->request),
                        static_cast<long long>(context->recvBodyPos));
            }
        } else {
            // Error documents never reach the caller's stream.
            context->response->SetBody(std::make_shared<std::stringstream>());
            context->errorDocument = true;
        }
        context->firstReceive = false;
    }

    const auto &body = context->response->Body();
    // Returning 0 makes libcurl stop with CURLE_WRITE_ERROR, which MakeRequest then explains from
    // the stream's state.
    if (!body || body->fail()) return 0;
    if (context->errorDocument) {
        // An error document is kept only up to its cap; the rest is read and dropped.
        const int64_t room = static_cast<int64_t>(kMaxErrorBodySize) - context->errorKept;
        // Example: with 100 bytes of room left and a 300-byte chunk, 100 are kept and errorKept
        // reaches the cap, so later chunks keep 0. All 300 still count as transferred, and
        // returning length lets the download finish.
        const size_t kept = room > 0 ? static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(length))) : 0;
        if (kept > 0) body->write(data, static_cast<std::streamsize>(kept));
        context->errorKept += static_cast<int64_t>(kept);
        context->transferred += static_cast<int64_t>(length);
        return length;
    }
    body->write(data, static_cast<std::streamsize>(length));
    if (body->bad()) return 0;

    context->transferred += static_cast<int64_t>(length);
    if (context->progress.Handler) {
        context->progress.Handler(static_cast<int64_t>(length), context->transferred, context->expectedLength,
                                  context->progress.UserData);
    }
    // Continues from the previous chunk, so the sum equals one call over the whole body. Error
    // documents never reach this point and take no part in the sum or the progress reports.
    if (context->checkCrc64) context->recvCrc64 = Crc64::Update(context->recvCrc64, data, length);
    return length;
}

// Fills libcurl's upload buffer from the request body. With a known length it never reads past it:
// if 10 bytes remain and the buffer holds more, it reads at most 10. Returning 0 tells libcurl the
// body has ended; this also happens when the stream yields nothing, because gcount is then 0.
size_t ReadCallback(char *buffer, size_t size, size_t count, void *userData) {
    auto *context = static_cast<TransferContext *>(userData);
    if (!context || !context->request || !context->request->Body()) return 0;
    const auto &body = context->request->Body();
    size_t room = size * count;
    if (context->expectedLength > 0) {
        const int64_t left = context->expectedLength - context->transferred;
        if (left <= 0) return 0;
        if (static_cast<uint64_t>(left) < room) room = static_cast<size_t>(left);
    }
    body->read(buffer, static_cast<std::streamsize>(room));
    const std::streamsize got = body->gcount();
    const size_t read = got > 0 ? static_cast<size_t>(got) : 0;

    context->transferred += static_cast<int64_t>(read);
    if (context->progress.Handler) {
        context->progress.Handler(static_cast<int64_t>(read), context->transferred, context->expectedLength,
                                  context->progress.UserData);
    }
    // Covers only the bytes actually handed to libcurl.
    if (context->checkCrc64) context->sendCrc64 = Crc64::Update(context->sendCrc64, buffer, read);
    return read;
}

// libcurl calls this periodically during the transfer because NOPROGRESS is 0. It polls the
// limiters so that a rate change takes effect mid-transfer; returning 0 lets the transfer
// continue.
int TransferInfoCallback(void *userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto *context = static_cast<TransferContext *>(userData);
    if (!context || !context->client) return 0;
    if (context->sendLimiter) {
        const int rate = context->sendLimiter->Rate();
        if (rate != context->sendRate) {
            context->sendRate = rate;
            // libcurl wants bytes a second, so a rate of 100 becomes 102400; a rate of 0 removes
            // libcurl's limit.
            curl_easy_setopt(context->handle, CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(rate) * 1024);
        }
    }
    if (context->recvLimiter) {
        const int rate = context->recvLimiter->Rate();
        if (rate != context->recvRate) {
            context->recvRate = rate;
            curl_easy_setopt(context->handle, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(rate) * 1024);
        }
    }
    return 0;
}

// Installed only when Info logging is on, and mirrors libcurl's verbose output into the client
// log. The data is not NUL-terminated, hence %.*s with the size. Body data types fall to default
// and are not logged.
int DebugCallback(CURL *handle, curl_infotype type, char *data, size_t size, void *) {
    const int length = static_cast<int>(size);
    switch (type) {
    case CURLINFO_TEXT:
        OSS_LOG(LogLevel::Info, kTag, "handle(%p)=> Info: %.*s", static_cast<void *>(handle), length, data);
        break;
    case CURLINFO_HEADER_IN:
        OSS_LOG(LogLevel::Debug, kTag, "handle(%p)=> Recv header: %.*s", static_cast<void *>(handle), length, data);
        break;
    case CURLINFO_HEADER_OUT: {
        // The request line may carry a signed query, the headers the signature.
        const std::string headers = RedactSecrets(std::string(data, size));
        OSS_LOG(LogLevel::Debug, kTag, "handle(%p)=> Send header: %s", static_cast<void *>(handle), headers.c_str());
        break;
    }
    default:
        break;
    }
    return 0;
}

}  // namespace

// The pool receives the connection limit and both timeouts; the other options are kept and applied
// to the handle on each request.
CurlHttpClient::CurlHttpClient(const ClientOptions &options)
    : pool_(std::make_unique<CurlHandlePool>(options.maxConnections, options.requestTimeoutMs,
                                             options.connectTimeoutMs)),
      userAgent_(options.userAgent),
      proxyScheme_(options.proxyScheme),
      proxyHost_(options.proxyHost),
      proxyPort_(options.proxyPort),
      proxyUserName_(options.proxyUserName),
      proxyPassword_(options.proxyPassword),
      deadline_(options.deadline),
      verifySSL_(options.verifySSL),
      caPath_(options.caPath),
      caFile_(options.caFile),
      networkInterface_(options.networkInterface),
      sendRateLimiter_(options.sendRateLimiter),
      recvRateLimiter_(options.recvRateLimiter) {}

CurlHttpClient::~CurlHttpClient() = default;

std::shared_ptr<HttpResponse> CurlHttpClient::MakeRequest(const std::shared_ptr<HttpRequest> &request) {
    OSS_LOG(LogLevel::Debug, kTag, "request(%p) enter makeRequest", static_cast<const void *>(request.get()));

    // Headers with empty values are left out. The empty "Expect:" stops libcurl from adding
    // Expect: 100-continue, so upload bodies are sent without waiting for the server's go-ahead.
    CurlHeaderList headerList;
    for (const auto &header : request->Headers()) {
        if (header.second.empty()) continue;
        headerList.append((header.first + ": " + header.second).c_str());
    }
    headerList.append("Expect:");

    auto response = std::make_shared<HttpResponse>(request);
    const std::shared_ptr<std::iostream> &requestBody = request->Body();
    // Saved so the request body stream can be left at the read position it had on entry.
    const std::streampos requestBodyPos = requestBody ? requestBody->tellg() : std::streampos(-1);

    // Blocks while every handle is in use; null only when the pool is stopped or no handle exists
    // and none can be made.
    CURL *handle = static_cast<CURL *>(pool_->Acquire());
    OSS_LOG(LogLevel::Debug, kTag, "request(%p) acquire curl handle:%p", static_cast<const void *>(request.get()),
            static_cast<void *>(handle));
    if (!handle) {
        response->SetTransportError(CURLE_FAILED_INIT, std::string(curl_easy_strerror(CURLE_FAILED_INIT)) +
                                                           ". No curl handle is available and none can be made.");
        // An empty body so that callers can read from every response.
        response->SetBody(std::make_shared<std::stringstream>());
        return response;
    }

    TransferContext context;
    context.client = this;
    context.handle = handle;
    context.request = request.get();
    context.response = response.get();
    if (request->HasHeader("Content-Length")) {
        // For example, "1048576" gives 1048576; a value that is not a number gives 0.
        context.expectedLength = std::strtoll(request->Header("Content-Length").c_str(), nullptr, 10);
    }
    context.progress = request->Progress();
    context.checkCrc64 = request->CheckCrc64();
    context.sendLimiter = sendRateLimiter_.get();
    context.recvLimiter = recvRateLimiter_.get();

    const std::string url = request->Url().ToString();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // A default-constructed deadline means none. Otherwise the time left becomes the whole
    // transfer's limit, replacing the pool's default of 0. For example, a deadline 250 ms in the
    // past gives -250, which is clamped to 1 so that libcurl times out at once instead of running
    // without a limit.
    if (deadline_ != std::chrono::steady_clock::time_point{}) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ -
                                                                                std::chrono::steady_clock::now());
        // At least 1 ms: 0 would mean no limit at all.
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(left.count(), 1)));
    }
    switch (request->Method()) {
    case HttpMethod::Head:
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
        break;
    // With a known length libcurl must be told it; otherwise it adds chunked transfer
    // encoding next to our Content-Length, which servers refuse.
    case HttpMethod::Post:
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        if (context.expectedLength >= 0) {
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(context.expectedLength));
        }
        break;
    case HttpMethod::Put:
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        if (context.expectedLength >= 0) {
            curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(context.expectedLength));
        }
        break;
    case HttpMethod::Delete:
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    default:
        break;
    }
    curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent_.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &context);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, HeaderCallback);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &context);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(handle, CURLOPT_READDATA, &context);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, ReadCallback);
    if (verifySSL_) {
        // The process-wide settings: system roots plus $NUMBRA_CA_FILE, or
        // the NUMBRA_TLS_INSECURE opt-out. Explicit options replace the roots.
        numbra::tls::applyToCurl(handle);
        if (!caPath_.empty()) curl_easy_setopt(handle, CURLOPT_CAPATH, caPath_.c_str());
        if (!caFile_.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, caFile_.c_str());
    } else {
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    std::string proxy;
    if (!proxyHost_.empty()) {
        proxy = std::string(SchemeName(proxyScheme_)) + "://" + proxyHost_;
        curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
        curl_easy_setopt(handle, CURLOPT_PROXYPORT, static_cast<long>(proxyPort_));
        curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, proxyUserName_.c_str());
        curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, proxyPassword_.c_str());
    }
    if (!networkInterface_.empty()) curl_easy_setopt(handle, CURLOPT_INTERFACE, networkInterface_.c_str());
    if (ClientLog::Enabled(LogLevel::Info)) {
        curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, DebugCallback);
    }
    // libcurl writes error details into this stack buffer during perform. Release resets the
    // handle before the buffer goes out of scope.
    char errorBuffer[CURL_ERROR_SIZE];
    errorBuffer[0] = '\0';
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, TransferInfoCallback);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &context);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    if (sendRateLimiter_) {
        context.sendRate = sendRateLimiter_->Rate();
        curl_easy_setopt(handle, CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(context.sendRate) * 1024);
    }
    if (recvRateLimiter_) {
        context.recvRate = recvRateLimiter_->Rate();
        curl_easy_setopt(handle, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(context.recvRate) * 1024);
    }

    // Runs the whole transfer on this thread, and every callback above runs inside this call. The
    // response code stays 0 if no response arrived.
    const CURLcode result = curl_easy_perform(handle);
    long responseCode = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &responseCode);

    if (result == CURLE_OK) {
        response->SetStatusCode(static_cast<int>(responseCode));
    } else {
        std::string message = curl_easy_strerror(result);
        // A write error comes from WriteCallback returning 0, so the body stream's state tells
        // why. Other errors add libcurl's detail from errorBuffer.
        if (result == CURLE_WRITE_ERROR) {
            const auto &body = response->Body();
            if (!body) {
                message += ". Caused by content is null.";
            } else if (body->bad()) {
                message += ". Caused by content is in bad state(Read/writing error on i/o operation).";
            } else if (body->fail()) {
                message += ". Caused by content is in fail state(Logical error on i/o operation).";
            }
        } else {
            message += ".";
            message += errorBuffer;
        }
        response->SetTransportError(static_cast<int>(result), message);
    }

    const HttpMethod method = request->Method();
    // Uploads report the CRC of the bytes sent, and every other method reports it for the 2xx body
    // bytes received; the value is 0 when checkCrc64 was off.
    request->SetCrc64Result(method == HttpMethod::Post || method == HttpMethod::Put ? context.sendCrc64
                                                                                     : context.recvCrc64);
    request->SetTransferredBytes(context.transferred);

    // The handle is replaced by a fresh one after a failed transfer. Its options point at context,
    // headerList and errorBuffer, which stay alive until this call resets them.
    pool_->Release(handle, result != CURLE_OK);

    if (const auto &body = response->Body()) {
        body->flush();
        // After a failed transfer, the caller's stream is moved back to where writing began. clear
        // comes first because seekp fails while the stream has an error flag.
        if (result != CURLE_OK && context.recvBodyPos != std::streampos(-1)) {
            OSS_LOG(LogLevel::Debug, kTag, "request(%p) setResponseBody, tellp:%lld, recvBodyPos:%lld",
                    static_cast<const void *>(request.get()), static_cast<long long>(body->tellp()),
                    static_cast<long long>(context.recvBodyPos));
            body->clear();
            body->seekp(context.recvBodyPos);
        }
    } else {
        response->SetBody(std::make_shared<std::stringstream>());
    }

    // Restores the request body's read position, whether or not the upload succeeded.
    if (requestBodyPos != std::streampos(-1)) {
        requestBody->clear();
        requestBody->seekg(requestBodyPos);
    }

    OSS_LOG(LogLevel::Debug, kTag, "request(%p) leave makeRequest, CURLcode:%d, ResponseCode:%d",
            static_cast<const void *>(request.get()), static_cast<int>(result), response->StatusCode());
    return response;
}

}  // namespace numbra::oss::client
