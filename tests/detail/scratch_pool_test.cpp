#include "detail/scratch_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace korvane {
namespace {

// Element types of their own, so no other test's buffers share the pools.
struct Reused {
    float v = 0;
};
struct Big {
    char bytes[1 << 20];
};
struct Shared {
    int v = 0;
};

TEST(ScratchPool, TheNextFrameReusesTheMemoryOfTheLast) {
    const float* first = nullptr;
    {
        ScratchVector<Reused> a(1000);
        first = &(*a)[0].v;
    }
    EXPECT_EQ(scratch_pool_bytes<Reused>(), 1000 * sizeof(Reused));
    {
        // A smaller request takes the pooled vector, sized as asked.
        ScratchVector<Reused> b(600);
        EXPECT_EQ(&(*b)[0].v, first);
        EXPECT_EQ(b->size(), 600u);
        EXPECT_EQ(scratch_pool_bytes<Reused>(), 0u);
        // A second one at the same time gets memory of its own.
        ScratchVector<Reused> c(600);
        EXPECT_NE(&(*c)[0].v, first);
    }
}

TEST(ScratchPool, KeepsNoMoreThanItsBound) {
    const std::size_t per_vector = 50;  // MiB each
    {
        std::vector<std::unique_ptr<ScratchVector<Big>>> held;
        for (int i = 0; i < 3; ++i)
            held.push_back(std::make_unique<ScratchVector<Big>>(per_vector));
    }
    // Three vectors of 50 MiB came back; two fit under 128 MiB.
    EXPECT_EQ(scratch_pool_bytes<Big>(), 2 * per_vector * sizeof(Big));
    EXPECT_LE(scratch_pool_bytes<Big>(), kScratchPoolBytes);
}

TEST(ScratchPool, ConcurrentFramesNeverShareAVector) {
    std::vector<std::thread> threads;
    std::atomic<int> clashes{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &clashes] {
            for (int round = 0; round < 200; ++round) {
                ScratchVector<Shared> v(64 + static_cast<std::size_t>(round % 7));
                for (Shared& s : *v) s.v = t;
                std::this_thread::yield();
                for (const Shared& s : *v) {
                    if (s.v != t) ++clashes;
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(clashes.load(), 0);
}

}  // namespace
}  // namespace korvane
