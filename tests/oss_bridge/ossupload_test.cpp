// The upload routine's configuration and speed text.
#include <gtest/gtest.h>

#include <cstdlib>

#include "oss/client/ossutils.h"
#include "oss/ossupload.h"

namespace {

using namespace numbra::storage;

// 1048576 bytes in 2000 ms is 1024 kB over 2 s, which gives 512.00kB/s. A time of 0 ms is counted
// as 1 ms, so 2048 bytes give 2 kB per 0.001 s, which is 2000.00kB/s.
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
    };
    for (const Case &c : cases) EXPECT_EQ(speedText(c.bytes, c.ms), c.text) << c.bytes << " in " << c.ms;
}

// Here the defaults are an https endpoint on an .example host and a bucket name, and both must
// pass the client's validity checks.
TEST(UploadConfiguration, DefaultsAreValidAndEnvironmentOverrides) {
    unsetenv("NUMBRA_OSS_ENDPOINT");
    unsetenv("NUMBRA_OSS_BUCKET");
    EXPECT_EQ(configuredEndpoint(), kDefaultEndpoint);
    EXPECT_EQ(configuredBucket(), kDefaultBucket);
    EXPECT_EQ(configuredEndpoint().rfind("https://", 0), 0u);
    EXPECT_NE(configuredEndpoint().find(".example"), std::string::npos);
    EXPECT_TRUE(oss::IsValidEndpoint(configuredEndpoint()));
    EXPECT_TRUE(oss::IsValidBucketName(configuredBucket()));

    setenv("NUMBRA_OSS_ENDPOINT", "http://127.0.0.1:9", 1);
    setenv("NUMBRA_OSS_BUCKET", "other-bucket", 1);
    EXPECT_EQ(configuredEndpoint(), "http://127.0.0.1:9");
    EXPECT_EQ(configuredBucket(), "other-bucket");

    // Set but empty counts as unset.
    setenv("NUMBRA_OSS_ENDPOINT", "", 1);
    setenv("NUMBRA_OSS_BUCKET", "", 1);
    // Variables set to an empty string fall back to the compiled defaults.
    EXPECT_EQ(configuredEndpoint(), kDefaultEndpoint);
    EXPECT_EQ(configuredBucket(), kDefaultBucket);
}

}  // namespace
