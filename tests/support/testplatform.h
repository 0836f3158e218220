#pragma once
// The few things tests do differently on Linux and on Windows: the process
// environment and a German C locale. One implementation per platform
// (testplatform_posix.cpp, testplatform_win.cpp), chosen by the build files.
#include <memory>
#include <string>

namespace numbra::test {

/// Sets a variable of this process's environment; a null value removes it
/// (on Windows an empty one does too: its environment holds no empty values).
void setEnvironment(const char *name, const char *value);

/// Switches the C library to a German locale (comma as the decimal separator,
/// German day names) for the object's lifetime, then back to the "C" locale.
class GermanLocale {
public:
    GermanLocale();
    ~GermanLocale();
    GermanLocale(const GermanLocale &) = delete;
    GermanLocale &operator=(const GermanLocale &) = delete;

    /// Empty when the locale is active; otherwise why it could not be made so.
    const std::string &failure() const { return failure_; }

private:
    struct Files;
    std::unique_ptr<Files> files_;
    std::string failure_;
};

}  // namespace numbra::test
