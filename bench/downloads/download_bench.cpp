// Downloads one URL through the bridge's download queue and prints one line:
//   RESULT ok=<0|1> bytes=<file size> ms=<wall time> maxrss_kib=<peak RSS>
// Usage: download_bench <url> <save folder> <save name>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <sys/resource.h>

#include "bridge/ldutil.h"

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <url> <save folder> <save name>\n", argv[0]);
        return 2;
    }
    const QString url = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);

    LDUtil util;
    QObject::connect(&util.downloader(), &numbra::net::Downloader::finished, &app, &QCoreApplication::quit);
    QElapsedTimer clock;
    clock.start();
    util.download(url, name, folder);
    app.exec();
    const qint64 ms = clock.elapsed();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("RESULT ok=%d bytes=%lld ms=%lld maxrss_kib=%ld\n", util.downloader().completedCount() == 1 ? 1 : 0,
                static_cast<long long>(QFileInfo(folder + "/" + name).size()), static_cast<long long>(ms),
                usage.ru_maxrss);
    return util.downloader().completedCount() == 1 ? 0 : 1;
}
