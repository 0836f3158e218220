#include "testplatform.h"

#include <clocale>
#include <cstdlib>

namespace numbra::test {

void setEnvironment(const char *name, const char *value) {
    // An empty value removes the variable.
    _putenv_s(name, value ? value : "");
}

// Windows carries its locales with the system.
struct GermanLocale::Files {};

GermanLocale::GermanLocale() {
    if (!std::setlocale(LC_ALL, "German_Germany.1252")) failure_ = "the C library has no German_Germany.1252 locale";
}

GermanLocale::~GermanLocale() { std::setlocale(LC_ALL, "C"); }

}  // namespace numbra::test
