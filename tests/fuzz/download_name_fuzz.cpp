// The file name a download takes from its URL when it has no save name: it
// must be one plain component (no separator of any platform, no ':', no ".."),
// so that the file never lands outside its folder.
#include <QString>
#include <QUrl>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "net/downloader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QString name = numbra::net::saveNameFromUrl(QUrl(text));
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')) ||
        name == QLatin1String("..") || name == QLatin1String(".")) {
        std::fprintf(stderr, "unsafe download name: %s\n", name.toUtf8().constData());
        std::abort();
    }
    return 0;
}
