// Response header lines as libcurl hands them to both HTTP clients, one line
// per call: the input is cut at each '\n' (kept) and every piece goes to the
// object-store client's and the analytics client's header handling.
#include <cstdlib>
#include <memory>
#include <string>

#include "analytics/client/curlrequest.h"
#include "oss/client/curlhttpclient.h"
#include "oss/client/httprequest.h"
#include "oss/client/httpresponse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    numbra::oss::client::HttpResponse oss(std::make_shared<numbra::oss::client::HttpRequest>());
    numbra::analytics::client::PostResponse analytics;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        const bool stored = numbra::oss::client::AddResponseHeaderLine(oss, line);
        if (stored != (line.find(':') != std::string::npos)) std::abort();
        numbra::analytics::client::AddHeaderLine(analytics, line);
        start = end;
    }
    (void)oss.Headers().size();
    return 0;
}
