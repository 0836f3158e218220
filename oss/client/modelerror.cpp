#include "oss/client/modelerror.h"

namespace numbra::oss::client {

namespace {

const char kArgumentInvalid[] = "Argument is invalid, please check.";

}  // namespace

std::string ModelErrorMessage(int code) {
    if (code < 101000 || code > 101999) return "Model error, but undefined.";
    switch (code) {
    case ModelError::InvalidBucketName:
        return "The bucket name is invalid. A bucket name must  be comprised of lower-case characters, numbers or "
               "dash(-) with 3-63 characters long.";
    case ModelError::InvalidObjectKey:
        return "The object key is invalid. An object name should be between 1-1023 bytes long and cannot begin with "
               "'/' or '\\'";
    case ModelError::RequestBodyNull:
        return "Request body is null.";
    case ModelError::RequestBodyFail:
        return "Request body is in fail state. Logical error on i/o operation.";
    case ModelError::RequestBodyBad:
        return "Request body is in bad state. Read/writing error on i/o operation.";
    default:
        // The other rows of 101000..101070 belong to operations this client does not
        // offer; they and the codes above the table share the general text.
        return kArgumentInvalid;
    }
}

}  // namespace numbra::oss::client
