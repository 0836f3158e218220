// The upload routine's configuration and speed text.
#include <gtest/gtest.h>

#include <QString>

#include <cstdlib>
#include <random>

#include "oss/client/ossutils.h"
#include "oss/ossupload.h"

namespace {

using namespace numbra::oss;

TEST(UploadSpeed, KilobytesPerSecondWithTwoDecimals) {
    struct Case {
        double bytes, ms;
        const char *text;
    };
    const Case cases[] = {
        {1048576, 2000, "512.00kB/s"},
        {1000, 3000, "0.33kB/s"},
        {0, 15, "0.00kB/s"},
        // Faster than the clock can tell: counted as one millisecond.
        {2048, 0, "2000.00kB/s"},
        {2048, 1, "2000.00kB/s"},
        // Exact halves are rounded up, as the toolkit's number formatting does.
        {92800, 1000, "90.63kB/s"},
        {28800, 1000, "28.13kB/s"},
        {128, 1000, "0.13kB/s"},
        {896, 1000, "0.88kB/s"},
    };
    for (const Case &c : cases) EXPECT_EQ(speedText(c.bytes, c.ms), c.text) << c.bytes << " in " << c.ms;
}

// The toolkit's own formatting, QString::number(speed, 'f', 2), is the oracle.
TEST(UploadSpeed, AgreesWithTheToolkitsNumberFormatting) {
    std::mt19937_64 random(11);
    for (int i = 0; i < 200000; ++i) {
        // Small sizes and times give many exact halves; large ones the ordinary case.
        const bool small = i % 2 == 0;
        const double bytes = static_cast<double>(random() % (small ? 4096 : 2000000000));
        const double ms = static_cast<double>(random() % (small ? 64 : 600000) + 1);
        const double speed = bytes / 1024.0 / (ms / 1000.0);
        const std::string expected = QString::number(speed, 'f', 2).toStdString() + "kB/s";
        ASSERT_EQ(speedText(bytes, ms), expected) << bytes << " in " << ms;
    }
}

TEST(UploadConfiguration, DefaultsAreEmptyAndEnvironmentOverrides) {
    unsetenv("NUMBRA_OSS_ENDPOINT");
    unsetenv("NUMBRA_OSS_BUCKET");
    // The build configures no store: nothing is sent until one is given.
    EXPECT_EQ(configuredEndpoint(), kDefaultEndpoint);
    EXPECT_EQ(configuredBucket(), kDefaultBucket);
    EXPECT_EQ(configuredEndpoint(), "");
    EXPECT_EQ(configuredBucket(), "");

    setenv("NUMBRA_OSS_ENDPOINT", "http://127.0.0.1:9", 1);
    setenv("NUMBRA_OSS_BUCKET", "other-bucket", 1);
    EXPECT_EQ(configuredEndpoint(), "http://127.0.0.1:9");
    EXPECT_EQ(configuredBucket(), "other-bucket");

    // Set but empty counts as unset.
    setenv("NUMBRA_OSS_ENDPOINT", "", 1);
    setenv("NUMBRA_OSS_BUCKET", "", 1);
    EXPECT_EQ(configuredEndpoint(), kDefaultEndpoint);
    EXPECT_EQ(configuredBucket(), kDefaultBucket);
}

TEST(UploadConfiguration, MissingSettingsAreNamedInOrder) {
    struct Case {
        const char *id, *secret, *endpoint, *bucket;
        const char *reason;  // start of the reason; "" when complete
    };
    const Case cases[] = {
        {"i", "s", "http://127.0.0.1:9", "b", ""},
        {"i", "s", "", "b", "no object-store endpoint"},
        {"", "", "", "", "no object-store endpoint"},
        {"i", "s", "http://127.0.0.1:9", "", "no object-store bucket"},
        {"", "s", "http://127.0.0.1:9", "b", "no object-store key"},
        {"i", "", "http://127.0.0.1:9", "b", "no object-store key"},
    };
    for (const Case &c : cases) {
        const std::string reason = numbra::oss::missingConfiguration(c.id, c.secret, c.endpoint, c.bucket);
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
        EXPECT_EQ(reason.empty(), *c.reason == '\0') << reason;
    }
}

TEST(UploadConfiguration, DeadlineDefaultsToAMinute) {
    struct Case {
        const char *value;  // nullptr: unset
        long long deadline;
    };
    const Case cases[] = {{nullptr, 60000}, {"2500", 2500}, {"", 60000}, {"0", 60000}, {"-5", 60000}, {"9x", 60000}};
    for (const Case &c : cases) {
        if (c.value) setenv("NUMBRA_OSS_DEADLINE_MS", c.value, 1); else unsetenv("NUMBRA_OSS_DEADLINE_MS");
        EXPECT_EQ(numbra::oss::configuredDeadlineMs(), c.deadline) << (c.value ? c.value : "unset");
    }
    unsetenv("NUMBRA_OSS_DEADLINE_MS");
}

}  // namespace
