// CRC-64 and the curl handle pool (no network).
#include <gtest/gtest.h>

#include <random>

#include "oss/client/clientlibrary.h"
#include "oss/client/crc64.h"
#include "oss/client/curlhandlepool.h"
#include "oracles.h"

namespace {

using namespace numbra::oss::client;

// The nested loops pick every pair of cut points with first ≤ second in the 9-byte input, 55 pairs
// in all, so pieces of length zero and cuts at either end are fed through the seed-chaining of
// Update. Each split must give the same check value as one call.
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
    // An empty input with seed 0 must leave the CRC at 0, so a zero-length Update changes nothing.
    EXPECT_EQ(Crc64::Update(0, "", 0), 0u);
}

// Pieces of pseudo-random bytes (std::mt19937 seeded with 3, one piece after
// the other) with the CRC-64 xz stores for each. Where xz runs, its live answer
// is checked against the table too, so the table stays xz's own; elsewhere the
// table is the oracle.
TEST(Crc64, AgreesWithXz) {
    const struct {
        size_t size;
        uint64_t xz;
    } pieces[] = {
        {1, 0x830979977a9c6857ULL},    {7, 0xca7707156b2be462ULL},    {8, 0xe431768d0caeefdfULL},
        {9, 0xe93f8b7235b1acc6ULL},    {4096, 0x3ec49c85f33c16bbULL}, {100003, 0x498cd5fddd0d1efaULL},
    };
    // The table values only hold for this seed and this order of pieces. Each piece draws its
    // bytes straight after the previous one, so reordering, resizing or reseeding any entry shifts
    // every later piece.
    std::mt19937 random(3);
    for (const auto &piece : pieces) {
        std::string bytes(piece.size, '\0');
        for (auto &b : bytes) b = static_cast<char>(random());
        // XzCrc64 yields no value where xz cannot be run. In that case only the table is checked.
        if (const auto live = numbra::test::XzCrc64(bytes)) {
            EXPECT_EQ(*live, piece.xz) << "xz itself, " << piece.size;
        }
        // A third of the size is cut off first, so the two Update calls get uneven pieces. For
        // size 1 the first call covers zero bytes, and for 100003 the pieces are 33334 and 66669
        // bytes.
        const size_t split = piece.size / 3;  // two uneven pieces
        uint64_t crc = Crc64::Update(0, bytes.data(), split);
        crc = Crc64::Update(crc, bytes.data() + split, piece.size - split);
        EXPECT_EQ(crc, piece.xz) << piece.size;
    }
}

class HandlePool : public ::testing::Test {
protected:
    void SetUp() override { InitClientLibrary(); }
    void TearDown() override { ShutdownClientLibrary(); }
};

TEST_F(HandlePool, GrowsByTwoSixSixteenAndReusesTheLastReturned) {
    // With a cap of 16, the expected counts show the pool growing in steps as handles run out. Two
    // handles are created on the first Acquire, six by the third and all 16 by the seventh, and
    // the count never rises above the cap.
    CurlHandlePool pool(16, 10000, 5000);
    std::vector<void *> taken;
    const unsigned expectedCreated[] = {2, 2, 6, 6, 6, 6, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
    for (unsigned i = 0; i < 16; ++i) {
        taken.push_back(pool.Acquire());
        ASSERT_NE(taken.back(), nullptr);
        EXPECT_EQ(pool.Created(), expectedCreated[i]) << i;
    }
    EXPECT_EQ(pool.Idle(), 0u);
    // Releasing 4 and then 9 and acquiring twice checks that idle handles are handed out
    // last-released first.
    pool.Release(taken[4], false);
    pool.Release(taken[9], false);
    EXPECT_EQ(pool.Acquire(), taken[9]);  // last in, first out
    EXPECT_EQ(pool.Acquire(), taken[4]);
    for (void *handle : taken) pool.Release(handle, false);
    EXPECT_EQ(pool.Idle(), 16u);
    EXPECT_EQ(pool.Created(), 16u);
}

// After a release flagged as failed and a new Acquire, the pool still counts only 2 created
// handles with both idle. Replacing the failed handle does not push the total past the cap of 2.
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
    // With a cap of zero, Acquire must return null straight away. Waiting stays 0, so no caller is
    // left queued for a handle that can never come.
    CurlHandlePool pool(0, 10000, 5000);
    EXPECT_EQ(pool.Acquire(), nullptr);
    EXPECT_EQ(pool.Waiting(), 0u);
}

}  // namespace
