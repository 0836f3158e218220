#pragma once
#include <iosfwd>
#include <memory>

#include "oss/client/objectmetadata.h"
#include "oss/client/ossrequest.h"

namespace numbra::oss::client {

/// Uploads one object from a stream; verified with CRC-64.
class PutObjectRequest : public OssObjectRequest {
public:
    /// Uploads the bytes from the content stream's read position to its end.
    PutObjectRequest(const std::string &bucket, const std::string &key, const std::shared_ptr<std::iostream> &content);
    /// The same with object metadata.
    PutObjectRequest(const std::string &bucket, const std::string &key, const std::shared_ptr<std::iostream> &content,
                     const ObjectMetaData &metaData);
    ~PutObjectRequest() override;

    /// The content stream.
    std::shared_ptr<std::iostream> Body() const override;
    /// 101001 bad bucket, 101002 bad key, 101016 no content, 101018 content in bad state,
    /// 101017 content in fail state, else 0.
    int Validate() const override;
    /// Metadata headers plus Content-Type from the key when the metadata has none.
    HeaderCollection SpecialHeaders() const override;

    /// The object metadata.
    ObjectMetaData &MetaData() { return metaData_; }
    /// The object metadata.
    const ObjectMetaData &MetaData() const { return metaData_; }

private:
    std::shared_ptr<std::iostream> content_;
    ObjectMetaData metaData_;
};

}  // namespace numbra::oss::client
