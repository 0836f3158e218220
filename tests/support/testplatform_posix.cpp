#include "testplatform.h"

#include <clocale>
#include <cstdlib>

#include "tempdir.h"

namespace numbra::test {

void setEnvironment(const char *name, const char *value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// glibc loads locales from LOCPATH; localedef compiles de_DE there, so the
// test needs no locale installed on the machine.
struct GermanLocale::Files {
    TempDir dir;
};

GermanLocale::GermanLocale() : files_(std::make_unique<Files>()) {
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + files_->dir.file("de_DE.UTF-8") + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        failure_ = "localedef cannot build de_DE.UTF-8 here";
        return;
    }
    setEnvironment("LOCPATH", files_->dir.path().c_str());
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) failure_ = "the C library refuses the de_DE.UTF-8 built by localedef";
}

GermanLocale::~GermanLocale() {
    std::setlocale(LC_ALL, "C");
    setEnvironment("LOCPATH", nullptr);
}

}  // namespace numbra::test
