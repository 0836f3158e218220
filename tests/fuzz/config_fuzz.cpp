// The configuration file urls.txt, as read at every start.
#include <QString>

#include "host/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const auto flags = numbra::host::config::parseConfig(text);
    (void)flags;
    return 0;
}
