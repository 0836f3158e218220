#pragma once
// The outcome of an operation that can fail: ok, or an error with a code and
// a readable text. Subsystems return it; the bridge turns it into the texts,
// signals and callbacks the front end sees. Qt-free, so that the Qt-free
// libraries and the helper programs share it.
#include <string>
#include <utility>

namespace numbra {

/// What went wrong. The code is the failing subsystem's own (an enum value, an
/// errno, a libcurl code); the message is meant for logs and people.
struct Error {
    int code = 0;
    std::string message;
};

class Result {
public:
    /// Success.
    Result() = default;
    static Result success() { return Result(); }
    static Result failure(int code, std::string message) {
        Result result;
        result.m_ok = false;
        result.m_error = Error{code, std::move(message)};
        return result;
    }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    /// The error of a failed result; code 0 and no text after success.
    const Error &error() const { return m_error; }

private:
    bool m_ok = true;
    Error m_error;
};

}  // namespace numbra
