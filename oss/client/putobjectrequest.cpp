/*
 * Describes the upload of one object from a caller's stream. The stream becomes the body, the
 * metadata becomes headers, and CRC-64 checking is requested for every upload. Validate checks the
 * bucket, the key and the stream before MakeRequest sends anything.
 */
#include "oss/client/putobjectrequest.h"

#include <iostream>

#include "oss/client/mimetypes.h"
#include "oss/client/modelerror.h"
#include "oss/client/ossutils.h"

namespace numbra::oss::client {

PutObjectRequest::PutObjectRequest(const std::string &bucket, const std::string &key,
                                   const std::shared_ptr<std::iostream> &content)
    : PutObjectRequest(bucket, key, content, ObjectMetaData()) {}

PutObjectRequest::PutObjectRequest(const std::string &bucket, const std::string &key,
                                   const std::shared_ptr<std::iostream> &content, const ObjectMetaData &metaData)
    : OssObjectRequest(bucket, key), content_(content), metaData_(metaData) {
    // The flag is added to the existing flags rather than replacing them; the check still needs
    // the client option to be enabled.
    SetFlags(Flags() | RequestFlag::CheckCrc64);
}

PutObjectRequest::~PutObjectRequest() = default;

// The caller's own stream object is returned, so sending reads it from its current position and
// moves that position.
std::shared_ptr<std::iostream> PutObjectRequest::Body() const { return content_; }

int PutObjectRequest::Validate() const {
    if (!IsValidBucketName(bucket_)) return ModelError::InvalidBucketName;
    if (!IsValidObjectKey(key_)) return ModelError::InvalidObjectKey;
    if (!content_) return ModelError::RequestBodyNull;
    // The checks run in order and the first failure wins; a stream with both badbit and failbit
    // set reports the bad-state code.
    if (content_->rdstate() & std::ios::badbit) return ModelError::RequestBodyBad;
    if (content_->rdstate() & std::ios::failbit) return ModelError::RequestBodyFail;
    return 0;
}

HeaderCollection PutObjectRequest::SpecialHeaders() const {
    HeaderCollection headers = metaData_.ToHeaderCollection();
    // A Content-Type from the metadata wins; otherwise it is derived from the key.
    if (headers.count("Content-Type") == 0) headers["Content-Type"] = MimeTypeForKey(key_);
    return headers;
}

}  // namespace numbra::oss::client
