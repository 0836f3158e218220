#pragma once
#include <iosfwd>
#include <memory>
#include <string>

#include "oss/client/httptypes.h"

namespace numbra::oss::client {

/// Bits of ServiceRequest::Flags().
namespace RequestFlag {
constexpr int ContentMd5 = 1 << 0;      ///< send Content-MD5 of the body
constexpr int ParamInPath = 1 << 1;     ///< the request's path is the whole URL; sent unsigned
constexpr int CheckCrc64 = 1 << 2;      ///< verify the transfer with CRC-64
constexpr int SaveClientCrc64 = 1 << 3; ///< with CheckCrc64: record the client's CRC-64 in the result headers
}  // namespace RequestFlag

/// An operation request: headers, parameters and body, plus flags, path,
/// response-stream factory and progress callback.
class ServiceRequest {
public:
    virtual ~ServiceRequest();
    /// The headers to send.
    virtual HeaderCollection Headers() const = 0;
    /// The query parameters to send.
    virtual ParameterCollection Parameters() const = 0;
    /// The body stream, null when there is none.
    virtual std::shared_ptr<std::iostream> Body() const = 0;
    /// 0 when the request may be sent, else a validation code (see ModelErrorMessage).
    virtual int Validate() const = 0;
    /// Text body of requests that send one, empty otherwise.
    virtual std::string Payload() const = 0;
    /// Headers particular to the request kind.
    virtual HeaderCollection SpecialHeaders() const = 0;
    /// Parameters particular to the request kind.
    virtual ParameterCollection SpecialParameters() const = 0;

    /// RequestFlag bits.
    int Flags() const { return flags_; }
    /// Replaces the RequestFlag bits.
    void SetFlags(int flags) { flags_ = flags; }
    /// The complete URL when RequestFlag::ParamInPath is set.
    const std::string &Path() const { return path_; }
    /// Sets the path.
    void SetPath(const std::string &path) { path_ = path; }
    /// Makes the stream for a successful response's body.
    const IOStreamFactory &ResponseStreamFactory() const { return responseStreamFactory_; }
    /// Replaces the response-stream factory.
    void SetResponseStreamFactory(const IOStreamFactory &factory) { responseStreamFactory_ = factory; }
    /// Progress callback and user data.
    const TransferProgress &Progress() const { return progress_; }
    /// Sets the progress callback and user data.
    void SetProgress(const TransferProgress &progress) { progress_ = progress; }

protected:
    ServiceRequest();

private:
    int flags_ = 0;
    std::string path_;
    IOStreamFactory responseStreamFactory_;
    TransferProgress progress_;
};

}  // namespace numbra::oss::client
