#pragma once
// Small shared HTTP vocabulary of the object-storage client: method and scheme
// names, the header and parameter maps, stream factories and progress reports.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>

namespace numbra::oss::client {

/// HTTP methods; the numeric values are part of the client's interface.
enum class HttpMethod { Get = 0, Head = 1, Post = 2, Put = 3, Delete = 4, Connect = 5, Options = 6, Patch = 7, Trace = 8 };

/// URL schemes; the numeric values are part of the client's interface.
enum class Scheme { Http = 0, Https = 1 };

/// "GET", "HEAD", ... for a method; empty text for a value outside the enumeration.
const char *MethodName(HttpMethod method);

/// "http" or "https".
const char *SchemeName(Scheme scheme);

/// Orders names by their ASCII lower-case form, so that header lookups ignore case.
struct CaseInsensitiveLess {
    /// True when a sorts before b, ignoring ASCII case.
    bool operator()(const std::string &a, const std::string &b) const;
};

/// Header map: case-insensitive names, iterated in lower-case alphabetical order.
using HeaderCollection = std::map<std::string, std::string, CaseInsensitiveLess>;

/// Parameter map: names ordered byte by byte, case-sensitive.
using ParameterCollection = std::map<std::string, std::string>;

/// Makes a new body stream for a response.
using IOStreamFactory = std::function<std::shared_ptr<std::iostream>()>;

/// The default response-stream factory: a new, empty in-memory stream.
std::shared_ptr<std::iostream> DefaultIOStreamFactory();

/// Progress report: bytes of this step, bytes so far, expected total (-1 when unknown), user data.
using ProgressCallback = std::function<void(int64_t increment, int64_t transferred, int64_t total, void *userData)>;

/// A progress callback together with the user data passed back to it; both optional.
struct TransferProgress {
    ProgressCallback Handler;   ///< called on every transferred block when set
    void *UserData = nullptr;   ///< handed to Handler unchanged
};

}  // namespace numbra::oss::client
