/*
 * Prepares, signs and checks object-storage requests on top of the generic Client. MakeRequest
 * validates a request and the endpoint, then hands it to the base class's AttemptRequest.
 * BuildHttpRequest and HasResponseError override the base hooks that assemble the HTTP request and
 * judge its answer; the answer check adds a CRC-64 comparison. BuildHttpRequest signs through
 * AddSignInfo, while MakeSignedUrl builds a query-string signature without sending anything. Both
 * signing paths ask the provider for credentials at each call and share the signer made at
 * construction.
 */
#include "oss/client/ossclientimpl.h"

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "oss/client/clientlog.h"
#include "oss/client/curlhttpclient.h"
#include "oss/client/mimetypes.h"
#include "oss/client/modelerror.h"
#include "oss/client/ossutils.h"
#include "oss/client/redact.h"
#include "oss/client/utils.h"

namespace numbra::oss::client {

namespace {

const char kTag[] = "OssClientImpl";

// Unix time in whole seconds from the system clock; it is the base of the Date header and of
// signed-URL expiry, so a wrong local clock shifts both.
int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::shared_ptr<HttpClient> TransportFor(const ClientOptions &options) {
    // A transport given in the options is used as is; otherwise a curl-based client is made from
    // the same options.
    if (options.httpClient) return options.httpClient;
    return std::make_shared<CurlHttpClient>(options);
}

// Bytes from the read position to the end; the position is kept. 0 when unknown.
std::string RemainingLength(std::iostream &body) {
    auto position = body.tellg();
    // -1 means the position is unknown; the error flags are cleared so the stream stays readable,
    // and the length is reported as 0.
    if (position == std::streampos(-1)) {
        body.clear();
        return "0";
    }
    body.seekg(0, std::ios::end);
    auto end = body.tellg();
    // Seeking back keeps the caller's read position, so the upload starts where the caller left
    // off; e.g. a 1000-byte file already read up to byte 200 gives "800".
    body.seekg(position);
    // Both failures restore the flags and the position before falling back to 0.
    if (end == std::streampos(-1) || end < position) {
        body.clear();
        body.seekg(position);
        return "0";
    }
    return std::to_string(static_cast<long long>(end - position));
}

}  // namespace

OssClientImpl::OssClientImpl(const std::string &endpoint,
                             const std::shared_ptr<CredentialsProvider> &credentialsProvider,
                             const ClientOptions &options)
    : Client("OSS", options, TransportFor(options)),
      endpoint_(endpoint),
      credentialsProvider_(credentialsProvider),
      signer_(std::make_shared<HmacSha1Signer>()),
      executor_(options.executor ? options.executor : std::make_shared<ThreadExecutor>()),
      isValidEndpoint_(client::IsValidEndpoint(endpoint)) {}

OssClientImpl::~OssClientImpl() = default;

PutObjectOutcome OssClientImpl::PutObject(const PutObjectRequest &request) {
    OssOutcome outcome = MakeRequest(request, HttpMethod::Put);
    // A failure's ServiceError converts straight into a PutObjectOutcome; on success the generic
    // result becomes a PutObjectResult.
    if (!outcome.IsSuccess()) return outcome.Error();
    return PutObjectResult(outcome.Result());
}

OssOutcome OssClientImpl::MakeRequest(const OssRequest &request, HttpMethod method) {
    // Validate returns 0 when the request is valid; any other code becomes a ValidateError whose
    // message ModelErrorMessage derives from that code, and nothing is sent.
    if (int code = request.Validate()) return ServiceError("ValidateError", ModelErrorMessage(code));
    if (!isValidEndpoint_) return ServiceError("ValidateError", "The endpoint is invalid.");

    ClientOutcome outcome = AttemptRequest(endpoint_, request, method);
    if (!outcome.IsSuccess()) return BuildServiceError(outcome.Error());

    const std::shared_ptr<HttpResponse> &response = outcome.Result();
    const int both = RequestFlag::CheckCrc64 | RequestFlag::SaveClientCrc64;
    // Only with both flags set is the CRC-64 computed by the client added to the response headers.
    // Callers can then read it from the result next to any server hash.
    if ((request.Flags() & both) == both) {
        response->AddHeader("x-oss-hash-crc64ecma-by-client", std::to_string(response->Request().Crc64Result()));
    }
    return ServiceResult(response->Headers(), response->Body(), response->Header("x-oss-request-id"));
}

std::shared_ptr<HttpRequest> OssClientImpl::BuildHttpRequest(const std::string &endpoint,
                                                             const ServiceRequest &request, HttpMethod method) const {
    // Requests that are not an OssRequest get this empty target, so the content-type fallback, the
    // URL and the signature all see an empty bucket and key.
    static const OssRequest kNoTarget;
    const auto *ossRequest = dynamic_cast<const OssRequest *>(&request);
    const OssRequest &target = ossRequest ? *ossRequest : kNoTarget;

    auto httpRequest = std::make_shared<HttpRequest>(method);
    httpRequest->SetResponseStreamFactory(request.ResponseStreamFactory());

    // Headers.
    for (const auto &header : request.Headers()) httpRequest->AddHeader(header.first, header.second);
    // OssRequest::Headers always supplies a Content-Type, so this fallback from the key only acts
    // for other request types.
    if (!httpRequest->HasHeader("Content-Type")) httpRequest->AddHeader("Content-Type", MimeTypeForKey(target.Key()));
    httpRequest->AddHeader("User-Agent", Configuration().userAgent);
    // A caller-set x-oss-date is copied into Date, so the Date header and the date that is signed
    // agree with it.
    if (httpRequest->HasHeader("x-oss-date")) httpRequest->AddHeader("Date", httpRequest->Header("x-oss-date"));
    // Otherwise Date is the current time plus the base class's RequestDateOffset.
    if (!httpRequest->HasHeader("Date")) httpRequest->AddHeader("Date", HttpDate(NowSeconds() + RequestDateOffset()));

    // Body.
    std::shared_ptr<std::iostream> body = request.Body();
    if (!body) {
        // GET and POST without a body announce length 0; other methods drop any Content-Length.
        if (method == HttpMethod::Get || method == HttpMethod::Post) {
            httpRequest->AddHeader("Content-Length", "0");
        } else {
            httpRequest->RemoveHeader("Content-Length");
        }
    } else {
        // A Content-Length given by the caller is kept; otherwise the bytes from the stream's
        // current position to its end are counted.
        if (!httpRequest->HasHeader("Content-Length")) httpRequest->AddHeader("Content-Length", RemainingLength(*body));
        // Content-MD5 is made only when the flag asks for it and the caller gave none. It must be
        // set before signing, because the canonical string includes it.
        if ((request.Flags() & RequestFlag::ContentMd5) && !httpRequest->HasHeader("Content-MD5")) {
            httpRequest->AddHeader("Content-MD5", ComputeContentMd5(*body));
        }
    }
    httpRequest->SetBody(body);

    // Address and signature.
    if (request.Flags() & RequestFlag::ParamInPath) {
        httpRequest->SetUrl(UrlParts::Parse(request.Path()));
    } else {
        // Signing comes after all headers above are set, since the signature covers Content-MD5,
        // Content-Type, Date and x-oss- headers.
        AddSignInfo(httpRequest, target);
        UrlParts url = UrlParts::Parse(HostPart(endpoint, target.Bucket(), Configuration().isCname));
        // The URL path carries the key percent-encoded, while the signed resource uses it raw.
        url.Path = PathPart(endpoint, target.Bucket(), target.Key());
        const ParameterCollection parameters = request.Parameters();
        if (!parameters.empty()) url.Query = QueryText(parameters);
        httpRequest->SetUrl(url);
        OSS_LOG(LogLevel::Debug, kTag, "client(%p) request(%p) host:%s, path:%s", static_cast<const void *>(this),
                static_cast<const void *>(httpRequest.get()), url.Host.c_str(), url.Path.c_str());
    }

    httpRequest->SetProgress(request.Progress());
    // CRC-64 checking needs both the client option and the request flag.
    if (Configuration().enableCrc64 && (request.Flags() & RequestFlag::CheckCrc64)) httpRequest->SetCheckCrc64(true);
    return httpRequest;
}

void OssClientImpl::AddSignInfo(const std::shared_ptr<HttpRequest> &httpRequest, const OssRequest &request) const {
    // Credentials are read again for every signature; without a provider, empty keys are used.
    const Credentials credentials = credentialsProvider_ ? credentialsProvider_->GetCredentials() : Credentials("", "");
    if (!credentials.SecurityToken().empty()) {
        // The token header is added before the canonical string is built, so it is signed as an
        // x-oss- header.
        httpRequest->AddHeader("x-oss-security-token", credentials.SecurityToken());
    }
    const ParameterCollection parameters = request.Parameters();
    // E.g. bucket "bkt" and key "a/b.png" give "/bkt/a/b.png", a bucket alone gives "/bkt/", and
    // neither gives "/".
    std::string resource = "/";
    if (!request.Bucket().empty()) resource += request.Bucket() + "/";
    if (!request.Key().empty()) resource += request.Key();

    const std::string canonical = CanonicalString(MethodName(httpRequest->Method()), resource,
                                                  httpRequest->Header("Date"), httpRequest->Headers(), parameters);
    const std::string signature = signer_->Generate(canonical, credentials.AccessKeySecret());
    httpRequest->AddHeader("Authorization", "OSS " + credentials.AccessKeyId() + ":" + signature);

    OSS_LOG(LogLevel::Debug, kTag, "client(%p) request(%p) CanonicalString:%s", static_cast<const void *>(this),
            static_cast<const void *>(httpRequest.get()), canonical.c_str());
    // The Authorization value itself is never logged, only kRedacted.
    OSS_LOG(LogLevel::Debug, kTag, "client(%p) request(%p) Authorization:%s", static_cast<const void *>(this),
            static_cast<const void *>(httpRequest.get()), kRedacted);
}

bool OssClientImpl::HasResponseError(const std::shared_ptr<HttpResponse> &response) const {
    if (Client::HasResponseError(response)) return true;

    const HttpRequest &request = response->Request();
    // Ranged requests are skipped because the CRC of a partial body need not equal the hash the
    // server reports. The check also needs a server hash to compare against.
    if (request.CheckCrc64() && !request.HasHeader("Range") && response->HasHeader("x-oss-hash-crc64ecma")) {
        const std::string serverText = response->Header("x-oss-hash-crc64ecma");
        // The server hash is parsed as a decimal unsigned 64-bit number.
        const uint64_t server = std::strtoull(serverText.c_str(), nullptr, 10);
        const uint64_t client = request.Crc64Result();
        if (server != client) {
            // The mismatch is recorded on the response itself, as status 100001 with a message
            // giving both hashes, the bytes moved and the request id.
            response->SetStatusCode(100001);
            response->SetStatusMsg("Crc64 validation failed. Expected hash:" + std::to_string(server) +
                                   " not equal to calculated hash:" + std::to_string(client) +
                                   ". Transferd bytes:" + std::to_string(request.TransferredBytes()) +
                                   ". RequestId:" + response->Header("x-oss-request-id"));
            return true;
        }
    }
    // A 203 answer counts as an error when a callback was asked for, by the x-oss-callback header
    // or a callback query parameter.
    if (response->StatusCode() == 203 &&
        (request.HasHeader("x-oss-callback") || request.Url().Query.find("callback=") != std::string::npos)) {
        return true;
    }
    return false;
}

StringOutcome OssClientImpl::MakeSignedUrl(const std::string &bucket, const std::string &key) const {
    if (!IsValidBucketName(bucket) || !IsValidObjectKey(key)) {
        return ServiceError("ValidateError", "The Bucket or Key is invalid.");
    }
    // The expiry is absolute: at a clock reading of 1000000 seconds the URL carries
    // Expires=1000900.
    const std::string expires = std::to_string(NowSeconds() + 900);
    HeaderCollection headers;
    // Expires fills the date slot of the canonical string; it is not an x-oss- header, so no
    // header line is signed.
    headers["Expires"] = expires;

    const Credentials credentials = credentialsProvider_ ? credentialsProvider_->GetCredentials() : Credentials("", "");
    ParameterCollection parameters;
    // security-token is a signed sub-resource, so the token is both signed and carried in the URL.
    if (!credentials.SecurityToken().empty()) parameters["security-token"] = credentials.SecurityToken();

    const std::string canonical = CanonicalString("GET", "/" + bucket + "/" + key, expires, headers, parameters);
    const std::string signature = signer_->Generate(canonical, credentials.AccessKeySecret());

    // These three are added after signing and are not sub-resources, so they stay out of the
    // canonical string.
    parameters["Expires"] = expires;
    parameters["OSSAccessKeyId"] = credentials.AccessKeyId();
    parameters["Signature"] = signature;
    return HostPart(endpoint_, bucket, Configuration().isCname) + PathPart(endpoint_, bucket, key) + "?" +
           QueryText(parameters);
}

}  // namespace numbra::oss::client
