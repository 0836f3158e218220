/*
 * Runs one service operation through the transport with retries, and turns failed answers into
 * errors. AttemptRequest repeats AttemptOnceRequest, which builds the request through the
 * subclass's BuildHttpRequest, sends it and judges it with HasResponseError. Each failure first
 * passes through LearnClockOffset, which may change the shared atomic clock offset; the retry
 * strategy and the deadline then decide on another try. BuildError and BuildServiceError turn a
 * response into a ClientError, and that into a ServiceError read from the server's XML error
 * document.
 */
#include "oss/client/client.h"

#include <tinyxml2.h>

#include <chrono>
#include <sstream>

#include "oss/client/utils.h"

namespace numbra::oss::client {

namespace {

// Status 203 and statuses 300 to 599 keep the response body as the message, which
// BuildServiceError parses as XML; other statuses keep the status text.
bool IsServerErrorStatus(int status) { return status == 203 || (status >= 300 && status <= 599); }

bool StartsWith(const char *text, const char *prefix) {
    return text && std::string(text).compare(0, std::string(prefix).size(), prefix) == 0;
}

std::string ChildText(const tinyxml2::XMLElement *parent, const char *name) {
    const tinyxml2::XMLElement *child = parent->FirstChildElement(name);
    const char *text = child ? child->GetText() : nullptr;
    // Empty when the child is missing or has no text, so callers need no null checks.
    return text ? text : "";
}

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Client::Client(const std::string &serviceName, const ClientOptions &options,
               const std::shared_ptr<HttpClient> &httpClient)
    : serviceName_(serviceName), options_(options), httpClient_(httpClient) {}

Client::~Client() = default;

bool Client::HasResponseError(const std::shared_ptr<HttpResponse> &response) const {
    // Integer division sorts statuses by hundreds: 204 gives 2 and passes, while 199 and 302 give
    // 1 and 3 and fail.
    return !response || response->OutcomeStatus() / 100 != 2;
}

ClientOutcome Client::AttemptRequest(const std::string &endpoint, const ServiceRequest &request, HttpMethod method) {
    ClientOutcome outcome = AttemptOnceRequest(endpoint, request, method);
    // Counts the retries already made, so the strategy sees 0 before deciding on the first retry.
    long attempts = 0;
    while (!outcome.IsSuccess()) {
        // The offset is learnt before the retry decision, so any retried request is built after it
        // changed.
        LearnClockOffset(outcome.Error());
        const auto &strategy = options_.retryStrategy;
        if (!strategy || !strategy->ShouldRetry(outcome.Error(), attempts)) break;
        const long delay = strategy->DelayMs(outcome.Error(), attempts);
        // A default-constructed time point means no deadline. Otherwise, a pause of 300 ms with
        // only 200 ms left ends the loop with the last error.
        if (options_.deadline != std::chrono::steady_clock::time_point{} &&
            std::chrono::steady_clock::now() + std::chrono::milliseconds(delay) >= options_.deadline) {
            break;  // the next attempt could not start in time
        }
        httpClient_->WaitForRetry(delay);
        ++attempts;
        outcome = AttemptOnceRequest(endpoint, request, method);
    }
    return outcome;
}

ClientOutcome Client::AttemptOnceRequest(const std::string &endpoint, const ServiceRequest &request,
                                         HttpMethod method) {
    std::shared_ptr<HttpRequest> httpRequest = BuildHttpRequest(endpoint, request, method);
    std::shared_ptr<HttpResponse> response = httpClient_->MakeRequest(httpRequest);
    if (HasResponseError(response)) return BuildError(response);
    return response;
}

void Client::LearnClockOffset(const ClientError &error) {
    if (!options_.enableDateSkewAdjustment || error.Status() != 403 ||
        error.Message().find("RequestTimeTooSkewed") == std::string::npos) {
        return;
    }
    std::string serverTime;
    tinyxml2::XMLDocument document;
    // Only a parsable document whose root name starts with Error yields a ServerTime; otherwise
    // serverTime stays empty.
    if (document.Parse(error.Message().c_str(), error.Message().size()) == tinyxml2::XML_SUCCESS) {
        const tinyxml2::XMLElement *root = document.RootElement();
        if (root && StartsWith(root->Name(), "Error")) serverTime = ChildText(root, "ServerTime");
    }
    const int64_t t = ParseIsoTime(serverTime);
    // The offset is server time minus local time: a server at 1000 s and a local clock at 940 s
    // give +60. A result of -1 leaves the offset unchanged.
    if (t != -1) SetRequestDateOffset(t - NowSeconds());
}

ClientError Client::BuildError(const std::shared_ptr<HttpResponse> &response) {
    ClientError error;
    if (!response) {
        error.SetStatus(0);
        error.SetCode("NullptrError");
        error.SetMessage("HttpResponse is nullptr, should not be here.");
        return error;
    }
    const int status = response->OutcomeStatus();
    error.SetStatus(status);
    if (IsServerErrorStatus(status)) {
        error.SetCode("ServerError:" + std::to_string(status));
        if (const auto &body = response->Body()) {
            std::ostringstream text;
            body->clear();
            // Copies the body stream's buffer, from its current read position, into the message.
            text << body->rdbuf();
            error.SetMessage(text.str());
        }
    } else {
        error.SetCode("ClientError:" + std::to_string(status));
        error.SetMessage(response->StatusMsg());
    }
    error.SetHeaders(response->Headers());
    return error;
}

ServiceError Client::BuildServiceError(const ClientError &error) {
    ServiceError result;
    // Non-server statuses, and server errors without a body, keep the client error's code and
    // message as they are.
    if (!IsServerErrorStatus(error.Status()) || error.Message().empty()) {
        result.SetCode(error.Code());
        result.SetMessage(error.Message());
    } else {
        tinyxml2::XMLDocument document;
        const tinyxml2::XMLError parsed = document.Parse(error.Message().c_str(), error.Message().size());
        const tinyxml2::XMLElement *root = parsed == tinyxml2::XML_SUCCESS ? document.RootElement() : nullptr;
        if (parsed != tinyxml2::XML_SUCCESS) {
            result.SetCode("ParseXMLError:" + std::to_string(static_cast<int>(parsed)));
            result.SetMessage(tinyxml2::XMLDocument::ErrorIDToName(parsed));
        } else if (!root || !StartsWith(root->Name(), "Error")) {
            result.SetCode("ParseXMLError");
            result.SetMessage("Xml format invalid, root node name is not Error. the content is:\n" + error.Message());
        } else {
            result.SetCode(ChildText(root, "Code"));
            result.SetMessage(ChildText(root, "Message"));
            result.SetRequestId(ChildText(root, "RequestId"));
            result.SetHostId(ChildText(root, "HostId"));
        }
    }
    // Falls back to the request-id response header when the XML gave none or was not read.
    if (result.RequestId().empty()) {
        auto it = error.Headers().find("x-oss-request-id");
        if (it != error.Headers().end()) result.SetRequestId(it->second);
    }
    return result;
}

}  // namespace numbra::oss::client
