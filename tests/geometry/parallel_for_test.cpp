#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// Runs `count` tasks and returns how often each ran and the highest worker
// number seen.
std::vector<int> run_tasks(uint64_t count, int max_threads, int* workers_used) {
    std::vector<std::atomic<int>> hits(count);
    std::atomic<int> top{-1};
    parallel_tasks(
        count,
        [&](uint64_t task, int worker) {
            ++hits[task];
            int seen = top.load();
            while (worker > seen && !top.compare_exchange_weak(seen, worker)) {
            }
        },
        max_threads);
    *workers_used = top.load() + 1;
    std::vector<int> out;
    for (const auto& h : hits) out.push_back(h.load());
    return out;
}

TEST_F(ParallelForTest, TasksRunOnceEachWithinTheProcessorsAndTheCap) {
    const struct {
        int processors, cap;
        uint64_t count;
        int most_workers;
    } cases[] = {
        {1, 0, 500, 1},  // one processor: the caller alone
        {2, 0, 500, 2},  // the caller and one worker
        {16, 0, 500, kMaxChunks},
        {16, 3, 500, 3},
        {16, 0, 2, 2},  // never more threads than tasks
        {4, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.processors << " processors, cap " << c.cap << ", "
                                        << c.count << " tasks");
        set_hardware_threads_for_testing(c.processors);
        int workers = 0;
        const std::vector<int> hits = run_tasks(c.count, c.cap, &workers);
        for (uint64_t i = 0; i < c.count; ++i) ASSERT_EQ(hits[i], 1) << i;
        EXPECT_LE(workers, c.most_workers);
        EXPECT_EQ(extra_threads_in_use(), 0);
    }
}

TEST_F(ParallelForTest, TasksShareTheBudgetWithOtherLoops) {
    // Another render holds all but one of the threads: this call gets one.
    set_hardware_threads_for_testing(8);
    held_ = reserve_extra_threads(kMaxExtraThreads - 1);
    int workers = 0;
    run_tasks(1000, 0, &workers);
    EXPECT_LE(workers, 2);
    release_extra_threads(held_);
    // On two processors one extra thread is the limit for all callers
    // together, so a second render thread's tasks run on that thread alone.
    set_hardware_threads_for_testing(2);
    held_ = reserve_extra_threads(1);
    run_tasks(1000, 0, &workers);
    EXPECT_EQ(workers, 1);
}

TEST_F(ParallelForTest, ATaskErrorStopsNewTasksAndArrivesAfterTheWorkersStop) {
    set_hardware_threads_for_testing(4);
    std::atomic<int> started{0};
    try {
        // Every task but the first takes a while, so running them all would
        // take seconds; the first fails at once. The while is spent
        // spinning: a sleep this short rounds to nothing on Windows, where
        // the workers would then race through the tasks before the error.
        parallel_tasks(100'000, [&](uint64_t task, int) {
            ++started;
            if (task == 0) throw std::runtime_error("Mesh index out of range");
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
            while (std::chrono::steady_clock::now() < until) {
            }
        });
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Mesh index out of range");
    }
    // Tasks already taken finish, but the rest of the 100000 never start.
    EXPECT_LT(started.load(), 20'000);
    EXPECT_EQ(extra_threads_in_use(), 0);
}

}  // namespace
}  // namespace korvane
