#pragma once
// Owners of libcurl's handles: an easy handle and a header list are released
// whatever way their scope ends.
#include <curl/curl.h>

#include <memory>

namespace numbra {

struct CurlEasyDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

/// An easy handle; empty when curl_easy_init failed.
using CurlHandle = std::unique_ptr<CURL, CurlEasyDeleter>;

inline CurlHandle makeCurlHandle() { return CurlHandle(curl_easy_init()); }

/// A header list that grows by append(); get() is what CURLOPT_HTTPHEADER takes.
class CurlHeaderList {
public:
    /// False when libcurl could not copy the line (out of memory); the list
    /// keeps what it had.
    bool append(const char *line) {
        curl_slist *grown = curl_slist_append(m_list.get(), line);
        if (!grown) return false;
        m_list.release();
        m_list.reset(grown);
        return true;
    }
    curl_slist *get() const { return m_list.get(); }

private:
    std::unique_ptr<curl_slist, CurlSlistDeleter> m_list;
};

}  // namespace numbra
