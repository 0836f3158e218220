// The environment list env_vars.txt, applied to the process environment,
// which is put back after every input so that runs stay independent.
#include <QString>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/envlist.h"

extern char **environ;

namespace {

std::vector<std::string> savedEnvironment() {
    std::vector<std::string> saved;
    for (char **entry = environ; entry && *entry; ++entry) saved.emplace_back(*entry);
    return saved;
}

void restore(const std::vector<std::string> &saved) {
    clearenv();
    for (const std::string &entry : saved) {
        const auto equals = entry.find('=');
        setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const std::vector<std::string> saved = savedEnvironment();
    numbra::host::envlist::apply(QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size)));
    restore(saved);
    return 0;
}
