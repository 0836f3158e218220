// Registering and unregistering resource packs by path.
#include "host/packs.h"

#include <QFile>
#include <QQmlApplicationEngine>
#include <gtest/gtest.h>

namespace {

// The compiled pack placed in the build's bin folder; the tests that register it need the file to
// exist.
const QString kPack = QStringLiteral(NUMBRA_BINARY_DIR "/bin/ui.rcc");

TEST(Packs, MissingOrUnknownPathsFail) {
    // A missing file can be neither registered nor unregistered. An existing pack that was never
    // registered also makes unregisterRcc return false.
    EXPECT_FALSE(numbra::host::packs::registerRcc(QStringLiteral("/nonexistent/ui.rcc")));
    EXPECT_FALSE(numbra::host::packs::unregisterRcc(QStringLiteral("/nonexistent/ui.rcc")));
    EXPECT_FALSE(numbra::host::packs::unregisterRcc(kPack)) << "never registered";
}

TEST(Packs, RegisteredPackServesItsFilesUntilUnregistered) {
    ASSERT_TRUE(QFile::exists(kPack));
    ASSERT_TRUE(numbra::host::packs::registerRcc(kPack));
    // While the pack is registered, its files appear under ":/".
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/common/Main.qml")));
    EXPECT_TRUE(numbra::host::packs::unregisterRcc(kPack));
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/common/Main.qml")));
    EXPECT_FALSE(numbra::host::packs::unregisterRcc(kPack)) << "already gone";
}

// unregisterRcc returns true even while a file from the pack is open, and the pack's paths stop
// resolving at once. The later false shows that the pack was not left registered.
TEST(Packs, UnloadingAPackInUseStillCountsAsUnloaded) {
    ASSERT_TRUE(numbra::host::packs::registerRcc(kPack));
    {
        // An open file keeps the pack's data referenced.
        QFile inUse(QStringLiteral(":/common/Main.qml"));
        ASSERT_TRUE(inUse.open(QIODevice::ReadOnly));
        EXPECT_TRUE(numbra::host::packs::unregisterRcc(kPack));
        EXPECT_FALSE(QFile::exists(QStringLiteral(":/common/Main.qml")));
    }
    EXPECT_FALSE(numbra::host::packs::unregisterRcc(kPack));
}

}  // namespace
