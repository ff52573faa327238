#include "platform/thread/latch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace korvane {
namespace {

TEST(Latch, OpensOnlyWhenTheCountReachesZero) {
    Latch latch(3);
    EXPECT_FALSE(latch.try_wait());
    latch.count_down();
    EXPECT_FALSE(latch.try_wait());
    // More than is left still only empties it.
    latch.count_down(5);
    EXPECT_TRUE(latch.try_wait());
    latch.wait();
    latch.arrive_and_wait();
    EXPECT_TRUE(latch.try_wait());
}

TEST(Latch, WaiterWakesWhenAnotherThreadCountsDown) {
    Latch latch(1);
    std::atomic<bool> released{false};
    std::thread waiter([&] {
        latch.wait();
        released = true;
    });
    latch.count_down();
    waiter.join();
    EXPECT_TRUE(released.load());
}

// A lost wake-up leaves a thread blocked for good; many short rounds of a
// start line shared by several threads make one likely, and ctest's timeout
// turns it into a failure.
TEST(Latch, ThreadsCrossAStartLineTogetherRoundAfterRound) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        Latch start(kThreads);
        std::atomic<int> arrived{0};
        std::atomic<int> early{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < kThreads; ++t) {
            pool.emplace_back([&] {
                arrived.fetch_add(1);
                start.arrive_and_wait();
                // Nobody is past the line before everyone has reached it.
                if (arrived.load() != kThreads) early.fetch_add(1);
            });
        }
        for (std::thread& t : pool) t.join();
        ASSERT_EQ(early.load(), 0) << "round " << round;
    }
}

}  // namespace
}  // namespace korvane
