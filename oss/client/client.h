#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "oss/client/clienterror.h"
#include "oss/client/clientoptions.h"
#include "oss/client/httpclient.h"
#include "oss/client/outcome.h"
#include "oss/client/serviceerror.h"
#include "oss/client/servicerequest.h"

namespace numbra::oss::client {

/// A transport answer or the error made from it.
using ClientOutcome = Outcome<ClientError, std::shared_ptr<HttpResponse>>;

/// The protocol-independent part of a client: options, transport, the retry loop,
/// error conversion and the learnt clock offset.
class Client {
public:
    /// A client of the named service using the transport (which must not be null).
    Client(const std::string &serviceName, const ClientOptions &options, const std::shared_ptr<HttpClient> &httpClient);
    virtual ~Client();

    /// Prepares and signs the transport request for an operation request.
    virtual std::shared_ptr<HttpRequest> BuildHttpRequest(const std::string &endpoint, const ServiceRequest &request,
                                                          HttpMethod method) const = 0;
    /// True when the response is a failure: missing, or a status outside 2xx.
    virtual bool HasResponseError(const std::shared_ptr<HttpResponse> &response) const;

    /// "OSS".
    const std::string &ServiceName() const { return serviceName_; }
    /// The client's copy of the options.
    const ClientOptions &Configuration() const { return options_; }
    /// The transport.
    const std::shared_ptr<HttpClient> &Transport() const { return httpClient_; }

    /// Seconds added to the local clock for every Date header.
    int64_t RequestDateOffset() const { return requestDateOffset_.load(); }
    /// Changes the clock offset.
    void SetRequestDateOffset(int64_t seconds) { requestDateOffset_.store(seconds); }

    /// Error from a failed response: "ServerError:<status>" with the body, or
    /// "ClientError:<status>" with the status text, or "NullptrError".
    static ClientError BuildError(const std::shared_ptr<HttpResponse> &response);
    /// Service error from a client error; server errors are read from their XML document.
    static ServiceError BuildServiceError(const ClientError &error);

protected:
    /// Attempts the request until it succeeds or the retry strategy gives up.
    ClientOutcome AttemptRequest(const std::string &endpoint, const ServiceRequest &request, HttpMethod method);
    /// One attempt: prepare, send, judge.
    ClientOutcome AttemptOnceRequest(const std::string &endpoint, const ServiceRequest &request, HttpMethod method);

private:
    void LearnClockOffset(const ClientError &error);

    std::string serviceName_;
    ClientOptions options_;
    std::shared_ptr<HttpClient> httpClient_;
    std::atomic<int64_t> requestDateOffset_{0};
};

}  // namespace numbra::oss::client
