#pragma once
#include <string>

namespace numbra::oss::client {

/// Validation codes a request's Validate() can return.
namespace ModelError {
constexpr int InvalidBucketName = 101001;  ///< bucket breaks the naming rule
constexpr int InvalidObjectKey = 101002;   ///< key breaks the naming rule
constexpr int RequestBodyNull = 101016;    ///< no content stream
constexpr int RequestBodyFail = 101017;    ///< content stream in fail state
constexpr int RequestBodyBad = 101018;     ///< content stream in bad state
}  // namespace ModelError

/// The message of a validation code: rows 101000 to 101070 of the client's table;
/// 101071 to 101999 give the row of 101000; other codes "Model error, but undefined.".
std::string ModelErrorMessage(int code);

}  // namespace numbra::oss::client
