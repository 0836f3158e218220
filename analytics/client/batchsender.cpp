/*
 * Encodes a batch's JSON array text and posts it to the configured collector URL, reporting
 * anything other than status 200 on standard error.
 */
#include "analytics/client/batchsender.h"

#include <iostream>

#include "analytics/client/curlrequest.h"
#include "analytics/client/encoding.h"

namespace numbra::analytics::client {

bool BatchSender::Send(const std::string &json_array_text,
                       const std::vector<std::pair<std::string, std::string>> &headers) const {
    std::string body;
    if (!EncodeBody(json_array_text, body)) return false;
    // An empty content type means no Content-Type header is added; the timeout is 3 seconds.
    PostResponse response = PostForm(server_url_, std::string(), body, 3, headers);
    if (response.status == 200) return true;
    std::cerr << "Analytics SDK send failed: " << response.body << std::endl;
    return false;
}

}  // namespace numbra::analytics::client
