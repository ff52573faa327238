#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "geometry/parallel_for.h"

namespace korvane {
namespace {

// Restores the real processor count and the thread budget after each test.
class ParallelForTest : public ::testing::Test {
protected:
    void TearDown() override {
        set_hardware_threads_for_testing(0);
        if (held_ > 0) release_extra_threads(held_);
    }
    int held_ = 0;
};

// Sums chunk results the way the refinement does and records coverage.
std::vector<int> run_and_cover(uint64_t count, int* chunks_used) {
    std::vector<int> hits(count, 0);
    std::atomic<int> max_chunk{-1};
    parallel_for(count, [&](uint64_t b, uint64_t e, int chunk) {
        for (uint64_t i = b; i < e; ++i) ++hits[i];
        int seen = max_chunk.load();
        while (chunk > seen && !max_chunk.compare_exchange_weak(seen, chunk)) {
        }
    });
    *chunks_used = max_chunk.load() + 1;
    return hits;
}

TEST_F(ParallelForTest, CoversEveryIndexOnceInAtMostEightChunks) {
    set_hardware_threads_for_testing(16);
    for (uint64_t count : {0ull, 1ull, 8191ull, 8192ull, 50'000ull, 1'000'003ull}) {
        int chunks = 0;
        const std::vector<int> hits = run_and_cover(count, &chunks);
        for (uint64_t i = 0; i < count; ++i)
            ASSERT_EQ(hits[i], 1) << "count " << count << " i " << i;
        EXPECT_LE(chunks, kMaxChunks);
        if (count <= 8191) {
            EXPECT_LE(chunks, 1) << count;
        }
    }
    EXPECT_EQ(extra_threads_in_use(), 0);
}

TEST_F(ParallelForTest, OneProcessorOrASpentBudgetRunsOnTheCallingThread) {
    set_hardware_threads_for_testing(1);
    int chunks = 0;
    run_and_cover(100'000, &chunks);
    EXPECT_EQ(chunks, 1);

    set_hardware_threads_for_testing(8);
    held_ = reserve_extra_threads(kMaxExtraThreads);
    ASSERT_EQ(held_, kMaxExtraThreads);
    run_and_cover(100'000, &chunks);
    EXPECT_EQ(chunks, 1);
}

TEST_F(ParallelForTest, AWorkerErrorArrivesAfterEveryWorkerIsJoined) {
    set_hardware_threads_for_testing(4);
    std::atomic<int> finished{0};
    try {
        parallel_for(100'000, [&](uint64_t, uint64_t, int chunk) {
            if (chunk == 2) throw std::runtime_error("Non-positive bend radius");
            ++finished;
        });
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Non-positive bend radius");
    }
    EXPECT_EQ(finished.load(), 3);
    EXPECT_EQ(extra_threads_in_use(), 0);
}

}  // namespace
}  // namespace korvane
