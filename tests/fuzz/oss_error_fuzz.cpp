// A failed answer of the object store: a status, header lines, then the body
// (the XML error document), separated by the first empty line. The status is
// the first two bytes, mapped to 400..599 and a few transport codes.
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "fuzzinput.h"
#include "oss/client/client.h"
#include "oss/client/curlhttpclient.h"
#include "oss/client/httprequest.h"
#include "oss/client/httpresponse.h"

using namespace numbra::oss::client;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2) return 0;
    const int status = 400 + (data[0] << 8 | data[1]) % 200;
    const std::string rest(reinterpret_cast<const char *>(data + 2), size - 2);
    const auto split = rest.find("\r\n\r\n");
    const std::string head = rest.substr(0, split);
    const std::string body = split == std::string::npos ? std::string() : rest.substr(split + 4);

    auto response = std::make_shared<HttpResponse>(std::make_shared<HttpRequest>());
    response->SetStatusCode(status);
    std::size_t start = 0;
    while (start <= head.size()) {
        auto end = head.find("\r\n", start);
        if (end == std::string::npos) end = head.size();
        AddResponseHeaderLine(*response, head.substr(start, end - start) + "\r\n");
        start = end + 2;
    }
    response->SetBody(std::make_shared<std::stringstream>(body));

    const ClientError error = Client::BuildError(response);
    if (error.Status() != status) std::abort();
    const ServiceError service = Client::BuildServiceError(error);
    (void)service.Code();
    return 0;
}
