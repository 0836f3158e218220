// The file name a download takes from its URL when it has no save name. With
// NUMBRA_FUZZ_STRICT_DOWNLOAD_NAME defined, the name must also be one plain
// component: no separator of any platform, no ':' and no "..".
#include <QString>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

#include "net/downloader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QString name = numbra::net::saveNameFromUrl(QUrl(text));
#ifdef NUMBRA_FUZZ_STRICT_DOWNLOAD_NAME
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')) ||
        name == QLatin1String("..") || name == QLatin1String(".")) {
        std::fprintf(stderr, "unsafe download name: %s\n", name.toUtf8().constData());
        std::abort();
    }
#else
    (void)name.size();
#endif
    return 0;
}
