// The speed and unit of a download progress report.
#include <gtest/gtest.h>

#include <cmath>

#include "net/downloader.h"

using numbra::net::DownloadSpeed;
using numbra::net::Downloader;

namespace {

struct SpeedCase {
    qlonglong bytes;
    qint64 elapsedMs;
    double value;  // NAN: not a number expected
    const char *unit;
    const char *text;
};

TEST(DownloadSpeed, UnitAndTextFollowTheThresholds) {
    // Text joins the value, printed to six significant digits, with the unit: 1048575 / 1024 is
    // 1023.999..., which shows as 1024kB/s.
    const SpeedCase cases[] = {
        {512, 1000, 512, "bytes/sec", "512bytes/sec"},
        {0, 10, 0, "bytes/sec", "0bytes/sec"},
        {1023, 1000, 1023, "bytes/sec", "1023bytes/sec"},
        {1024, 1000, 1, "kB/s", "1kB/s"},
        {1536, 1000, 1.5, "kB/s", "1.5kB/s"},
        {1048575, 1000, 1048575 / 1024.0, "kB/s", "1024kB/s"},
        {1048576, 1000, 1, "MB/s", "1MB/s"},
        {3 * 1048576, 2000, 1.5, "MB/s", "1.5MB/s"},
        {1234567, 1000, 1234567 / 1048576.0, "MB/s", "1.17737MB/s"},
        // A report in the first millisecond.
        {100, 0, INFINITY, "MB/s", "infMB/s"},
        {0, 0, NAN, "MB/s", "nanMB/s"},
    };
    for (const SpeedCase &c : cases) {
        // With 0 ms elapsed, 100 bytes give infinity and 0 bytes give NaN; both land in MB/s.
        const DownloadSpeed speed = Downloader::speedOf(c.bytes, c.elapsedMs);
        SCOPED_TRACE(c.text);
        // NaN never compares equal, not even to itself, so the NaN case is checked with isnan
        // instead of EXPECT_DOUBLE_EQ.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(speed.value));
        else
            EXPECT_DOUBLE_EQ(speed.value, c.value);
        EXPECT_EQ(speed.unit.toStdString(), c.unit);
        EXPECT_EQ(speed.text().toStdString(), c.text);
    }
}

}  // namespace
