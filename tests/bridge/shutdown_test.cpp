// The bridge going away while its background work still runs: the network
// checks' upload and the analytics tracking tasks are awaited, and a
// download check still receiving is dropped, never left to run against a
// destroyed bridge. The sanitizer run (scripts/test.d/asan.sh)
// runs this under AddressSanitizer, where any use after free would show.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <memory>

#include "bridge/ldutil.h"
#include "localstore.h"
#include "nginxfixture.h"
#include "tempdir.h"
#include "testserver.h"

namespace {

TEST(BridgeShutdown, WaitsForChecksAndTrackingStillRunning) {
    numbra::test::TempDir dir;
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.path()));
    QCoreApplication::setOrganizationName("Ormond");
    QCoreApplication::setApplicationName("Numbra");

    numbra::test::LocalStore store;
    ASSERT_TRUE(store.start()) << store.error();
    numbra::test::TestServer collector;
    ASSERT_TRUE(collector.startPython("collector.py")) << collector.error();
    qputenv("NUMBRA_OSS_ENDPOINT", store.endpoint().toUtf8());
    qputenv("NUMBRA_OSS_BUCKET", "shutdown-bucket");
    // A download check served slowly enough to be still receiving at the end.
    numbra::test::NginxFixture nginx;
    ASSERT_TRUE(nginx.start(false)) << nginx.error();
    ASSERT_TRUE(nginx.addFile("speed.bin", numbra::test::NginxFixture::patternBytes(8 * nginx.slowRate())));
    // The store holds the probe's upload for a moment, so the bridge goes
    // while the upload runs.
    store.script(R"(["delay:1"])");

    auto util = std::make_unique<LDUtil>();
    util->setOssKey(numbra::test::kStoreKeyId, numbra::test::kStoreKeySecret);
    const QString data = util->getWritablePath();
    ASSERT_TRUE(util->writeString("probe image", data + "/probe.png"));
    ASSERT_TRUE(util->sensorsInit(data + "/staging", QString::fromStdString(collector.baseUrl()) + "/sa",
                                  "device-9", false, 100, "screen", 800, 600));
    for (int i = 0; i < 5; ++i) util->sensorsTrack("Shutdown", QStringLiteral("{\"i\":%1}").arg(i));
    util->pushOssDetection("u1", "probe");
    util->downloadDetection(QString::fromStdString(nginx.url("/slow/speed.bin")), "speed.bin");
    // Let the download start receiving before the bridge goes (into the file
    // itself or into a partial file beside it).
    const auto receiving = [&] {
        return QFileInfo(data + "/speed.bin").size() > 0 || QFileInfo(data + "/speed.bin.part").size() > 0;
    };
    QElapsedTimer started;
    started.start();
    while (started.elapsed() < 5000 && !receiving()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(receiving()) << "the download never started receiving";
    util.reset();
    // Events still queued for the bridge or the download run now; none may
    // reach what is gone.
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    // The upload was awaited: the store holds the probe object.
    bool stored = false;
    for (const QJsonValue &object : store.objects()) {
        stored = stored || object.toObject()["key"].toString().startsWith("probe/u1_");
    }
    EXPECT_TRUE(stored);
    qunsetenv("NUMBRA_OSS_ENDPOINT");
    qunsetenv("NUMBRA_OSS_BUCKET");
}

}  // namespace
