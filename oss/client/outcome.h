#pragma once
#include <utility>

namespace numbra::oss::client {

/// The result convention of the client: a success flag plus either a result or an error.
/// Nothing is thrown; reading Result() of a failure gives a default-made result.
template <typename E, typename R>
class Outcome {
public:
    /// A failure with a default error.
    Outcome() = default;
    /// A success holding the result.
    Outcome(const R &result) : success_(true), result_(result) {}
    /// A success holding the result.
    Outcome(R &&result) : success_(true), result_(std::move(result)) {}
    /// A failure holding the error.
    Outcome(const E &error) : error_(error) {}
    /// A failure holding the error.
    Outcome(E &&error) : error_(std::move(error)) {}

    /// True when the operation succeeded.
    bool IsSuccess() const { return success_; }
    /// The result (meaningful on success).
    const R &Result() const { return result_; }
    /// The result (meaningful on success).
    R &Result() { return result_; }
    /// The error (meaningful on failure).
    const E &Error() const { return error_; }
    /// The error (meaningful on failure).
    E &Error() { return error_; }

private:
    bool success_ = false;
    E error_{};
    R result_{};
};

}  // namespace numbra::oss::client
