// CRC-64 and the curl handle pool (no network).
#include <gtest/gtest.h>

#include <random>

#include "fakes.h"
#include "oss/client/clientlibrary.h"
#include "oss/client/crc64.h"
#include "oss/client/curlhandlepool.h"
#include "tempdir.h"

namespace {

using namespace numbra::oss::client;

TEST(Crc64, CheckValueForAnyChunking) {
    const std::string input = "123456789";
    const uint64_t check = 0x995DC9BBDF1939FAULL;  // published CRC-64/XZ check value
    EXPECT_EQ(Crc64::Update(0, input.data(), input.size()), check);
    for (size_t first = 0; first <= input.size(); ++first) {
        for (size_t second = first; second <= input.size(); ++second) {
            uint64_t crc = Crc64::Update(0, input.data(), first);
            crc = Crc64::Update(crc, input.data() + first, second - first);
            crc = Crc64::Update(crc, input.data() + second, input.size() - second);
            EXPECT_EQ(crc, check) << first << "," << second;
        }
    }
    EXPECT_EQ(Crc64::Update(0, "", 0), 0u);
}

// xz stores the CRC-64 of the uncompressed data in its block index.
TEST(Crc64, AgreesWithXz) {
    numbra::test::TempDir dir;
    std::mt19937 random(3);
    for (size_t size : {1u, 7u, 8u, 9u, 4096u, 100003u}) {
        std::string bytes(size, '\0');
        for (auto &b : bytes) b = static_cast<char>(random());
        ASSERT_TRUE(numbra::test::writeFile(dir.file("data"), bytes));
        std::string listing = numbra::test::RunCommand("xz -C crc64 -0 -k -f " + dir.file("data") +
                                                  " && xz --robot --list -vv " + dir.file("data.xz") +
                                                  " | awk -F'\\t' '$1==\"block\"{print $11}'");
        ASSERT_FALSE(listing.empty());
        const size_t split = size / 3;  // two uneven pieces
        uint64_t crc = Crc64::Update(0, bytes.data(), split);
        crc = Crc64::Update(crc, bytes.data() + split, size - split);
        EXPECT_EQ(crc, std::stoull(listing, nullptr, 16)) << size;
    }
}

class HandlePool : public ::testing::Test {
protected:
    void SetUp() override { InitClientLibrary(); }
    void TearDown() override { ShutdownClientLibrary(); }
};

TEST_F(HandlePool, GrowsByTwoSixSixteenAndReusesTheLastReturned) {
    CurlHandlePool pool(16, 10000, 5000);
    std::vector<void *> taken;
    const unsigned expectedCreated[] = {2, 2, 6, 6, 6, 6, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
    for (unsigned i = 0; i < 16; ++i) {
        taken.push_back(pool.Acquire());
        ASSERT_NE(taken.back(), nullptr);
        EXPECT_EQ(pool.Created(), expectedCreated[i]) << i;
    }
    EXPECT_EQ(pool.Idle(), 0u);
    pool.Release(taken[4], false);
    pool.Release(taken[9], false);
    EXPECT_EQ(pool.Acquire(), taken[9]);  // last in, first out
    EXPECT_EQ(pool.Acquire(), taken[4]);
    for (void *handle : taken) pool.Release(handle, false);
    EXPECT_EQ(pool.Idle(), 16u);
    EXPECT_EQ(pool.Created(), 16u);
}

TEST_F(HandlePool, FailedTransfersGetAFreshHandle) {
    CurlHandlePool pool(2, 10000, 5000);
    void *first = pool.Acquire();
    pool.Release(first, true);
    void *again = pool.Acquire();
    ASSERT_NE(again, nullptr);
    pool.Release(again, false);
    EXPECT_EQ(pool.Created(), 2u);
    EXPECT_EQ(pool.Idle(), 2u);
}

TEST_F(HandlePool, NoHandleAtAllFailsAtOnce) {
    CurlHandlePool pool(0, 10000, 5000);
    EXPECT_EQ(pool.Acquire(), nullptr);
    EXPECT_EQ(pool.Waiting(), 0u);
}

}  // namespace
