#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>

#include "oss/client/httprequest.h"
#include "oss/client/httpresponse.h"

namespace numbra::oss::client {

/// A transport: sends one prepared request and returns the answer, never throwing.
class HttpClient {
public:
    HttpClient();
    virtual ~HttpClient();

    /// Sends the request synchronously; the response is never null. A failure
    /// below HTTP is the response's TransportError(), apart from its status.
    virtual std::shared_ptr<HttpResponse> MakeRequest(const std::shared_ptr<HttpRequest> &request) = 0;

    /// Blocks the calling thread for the given milliseconds of the steady clock (0: no wait).
    void WaitForRetry(long milliseconds) const;

protected:
    mutable std::mutex requestLock_;              ///< guards the retry wait
    mutable std::condition_variable requestSignal_;  ///< the retry wait waits on it
};

}  // namespace numbra::oss::client
