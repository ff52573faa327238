#include "detail/concurrent_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "detail/render_context.h"
#include "platform/thread/latch.h"

// Threads are ordered with latches only. The one place a test relies on the
// cache's waiting slice is WaitingRender: a waiter polls its stop request
// after each slice, and that poll tells the test the thread is waiting.

namespace korvane {
namespace {

struct Blob {
    int id;
    uint64_t bytes;
};

uint64_t blob_bytes(const Blob& blob) {
    return blob.bytes;
}

using BlobCache = ConcurrentCache<Blob>;
using Keys = std::vector<uint64_t>;

std::shared_ptr<Blob> blob(int id, uint64_t bytes = 1) {
    return std::make_shared<Blob>(Blob{id, bytes});
}

// The stop request of a render that waits for another thread's build. Its
// first poll is the lookup's own checkpoint; the second can only come after
// a waiting slice (or after a build of its own), which is when
// wait_until_waiting returns. With `stop_once_waiting` the render is stopped
// from that second poll on.
class WaitingRender {
public:
    explicit WaitingRender(bool stop_once_waiting = false)
        : stop_once_waiting_(stop_once_waiting) {}

    CancelCheck cancel() {
        return [this] {
            const int poll = polls_.fetch_add(1);
            if (poll == 1) waiting_.count_down();
            return stop_once_waiting_ && poll >= 1;
        };
    }
    void wait_until_waiting() { waiting_.wait(); }

private:
    const bool stop_once_waiting_;
    std::atomic<int> polls_{0};
    Latch waiting_{1};
};

template <typename F>
std::string error_text(F&& request) {
    try {
        request();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

constexpr CacheLimits kRoomy{8, 1000};

TEST(CheckCancel, ThrowsOnlyWhenTheHostAskedToStop) {
    EXPECT_NO_THROW(check_cancel(CancelCheck{}));
    EXPECT_NO_THROW(check_cancel([] { return false; }));
    EXPECT_THROW(check_cancel([] { return true; }), Cancelled);
}

TEST(ConcurrentCache, RejectsAMissingByteEstimate) {
    EXPECT_THROW(BlobCache(kRoomy, nullptr), std::invalid_argument);
}

TEST(ConcurrentCache, ConcurrentRequestsForOneKeyBuildOnce) {
    BlobCache cache(kRoomy, blob_bytes);
    std::atomic<int> builds{0};
    Latch building{1};
    WaitingRender waiter;
    auto first = std::async(std::launch::async, [&] {
        return cache.get(1, {}, [&] {
            ++builds;
            building.count_down();
            waiter.wait_until_waiting();
            return blob(10);
        });
    });
    building.wait();
    const auto second = cache.get(1, waiter.cancel(), [&] {
        ++builds;
        return blob(20);
    });
    const auto built = first.get();
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(second, built);
    EXPECT_EQ(built->id, 10);
    EXPECT_EQ(cache.keys(), Keys{1});
}

TEST(ConcurrentCache, EvictsTheLeastRecentlyUsedBeyondMaxEntries) {
    BlobCache cache({2, 1000}, blob_bytes);
    int builds = 0;
    for (const int key : {1, 2, 1, 3}) {
        cache.get(key, {}, [&] {
            ++builds;
            return blob(key);
        });
    }
    EXPECT_EQ(builds, 3);  // the second K1 was a hit
    EXPECT_EQ(cache.keys(), (Keys{3, 1}));
    EXPECT_EQ(cache.bytes(), 2u);
}

TEST(ConcurrentCache, KeepsTheNewestEntryEvenBeyondMaxBytes) {
    BlobCache cache({8, 100}, blob_bytes);
    EXPECT_EQ(cache.get(1, {}, [] { return blob(1, 150); })->id, 1);
    EXPECT_EQ(cache.keys(), Keys{1});
    EXPECT_EQ(cache.bytes(), 150u);

    cache.get(2, {}, [] { return blob(2, 10); });
    EXPECT_EQ(cache.keys(), Keys{2});
    EXPECT_EQ(cache.bytes(), 10u);

    // One insertion may evict several entries: 10 + 40 + 40 + 40 exceeds 100
    // until both older ones are gone.
    cache.get(3, {}, [] { return blob(3, 40); });
    cache.get(4, {}, [] { return blob(4, 40); });
    EXPECT_EQ(cache.bytes(), 90u);
    cache.get(5, {}, [] { return blob(5, 40); });
    EXPECT_EQ(cache.keys(), (Keys{5, 4}));
    EXPECT_EQ(cache.bytes(), 80u);
}

TEST(ConcurrentCache, EmptyValueIsReturnedButNotCached) {
    BlobCache cache(kRoomy, blob_bytes);
    int builds = 0;
    const auto build_nothing = [&] {
        ++builds;
        return std::shared_ptr<Blob>();
    };
    EXPECT_EQ(cache.get(1, {}, build_nothing), nullptr);
    EXPECT_EQ(cache.get(1, {}, build_nothing), nullptr);
    EXPECT_EQ(builds, 2);
    EXPECT_TRUE(cache.keys().empty());
}

TEST(ConcurrentCache, BuilderAskingForItsOwnKeyGetsAnErrorNotADeadlock) {
    BlobCache cache(kRoomy, blob_bytes);
    bool inner_built = false;
    std::string inner_error;
    const auto value = cache.get(7, {}, [&] {
        inner_error = error_text([&] {
            cache.get(7, {}, [&] {
                inner_built = true;
                return blob(99);
            });
        });
        return blob(1);
    });
    EXPECT_EQ(inner_error, "Recursive cache key");
    EXPECT_FALSE(inner_built);
    EXPECT_EQ(value->id, 1);

    // Left uncaught it ends the outer request, and leaves no flight behind.
    const auto recurse = [&] { return cache.get(8, {}, [] { return blob(0); }); };
    EXPECT_THROW(cache.get(8, {}, recurse), std::logic_error);
    EXPECT_EQ(cache.get(8, {}, [] { return blob(2); })->id, 2);
}

TEST(ConcurrentCache, BuilderMayAskForOtherKeys) {
    BlobCache cache(kRoomy, blob_bytes);
    const auto outer = cache.get(1, {}, [&] {
        const auto inner = cache.get(2, {}, [] { return blob(2); });
        return blob(inner->id + 10);
    });
    EXPECT_EQ(outer->id, 12);
    EXPECT_EQ(cache.keys(), (Keys{1, 2}));
}

TEST(ConcurrentCache, WaiterRebuildsWhenTheBuildersRenderIsStopped) {
    // The stop is seen either by the builder's own checkpoint or by the
    // cache's checkpoint right after the build.
    for (const bool builder_checks : {true, false}) {
        SCOPED_TRACE(builder_checks ? "builder checks" : "cache checks after the build");
        BlobCache cache(kRoomy, blob_bytes);
        std::atomic<bool> first_stopped{false};
        const CancelCheck first_cancel = [&] { return first_stopped.load(); };
        Latch building{1};
        WaitingRender waiter;
        auto first = std::async(std::launch::async, [&] {
            return cache.get(5, first_cancel, [&] {
                building.count_down();
                waiter.wait_until_waiting();
                first_stopped = true;
                if (builder_checks) check_cancel(first_cancel);
                return blob(1);
            });
        });
        building.wait();
        const auto second = cache.get(5, waiter.cancel(), [] { return blob(2); });
        EXPECT_THROW(first.get(), Cancelled);
        EXPECT_EQ(second->id, 2);
        EXPECT_EQ(cache.keys(), Keys{5});
    }
}

TEST(ConcurrentCache, WaiterWhoseRenderIsStoppedLeavesTheBuildRunning) {
    BlobCache cache(kRoomy, blob_bytes);
    Latch building{1};
    Latch waiter_gone{1};
    auto first = std::async(std::launch::async, [&] {
        return cache.get(5, {}, [&] {
            building.count_down();
            waiter_gone.wait();
            return blob(1);
        });
    });
    building.wait();
    WaitingRender waiter(/*stop_once_waiting=*/true);
    EXPECT_THROW(cache.get(5, waiter.cancel(), [] { return blob(2); }), Cancelled);
    waiter_gone.count_down();
    EXPECT_EQ(first.get()->id, 1);
    EXPECT_EQ(cache.keys(), Keys{5});
}

TEST(ConcurrentCache, ClearDuringABuildHandsOutTheValueWithoutInsertingIt) {
    BlobCache cache(kRoomy, blob_bytes);
    cache.get(1, {}, [] { return blob(1, 100); });
    Latch building{1};
    WaitingRender waiter;
    auto first = std::async(std::launch::async, [&] {
        return cache.get(2, {}, [&] {
            building.count_down();
            waiter.wait_until_waiting();
            cache.clear();
            return blob(2);
        });
    });
    building.wait();
    const auto second = cache.get(2, waiter.cancel(), [] { return blob(3); });
    const auto built = first.get();
    EXPECT_EQ(second, built);
    EXPECT_EQ(built->id, 2);
    EXPECT_TRUE(cache.keys().empty());
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_EQ(cache.get(2, {}, [] { return blob(4); })->id, 4);
}

TEST(ConcurrentCache, BuildFailureReachesWaitersAndALaterRequestRetries) {
    BlobCache cache(kRoomy, blob_bytes);
    std::atomic<int> builds{0};
    Latch building{1};
    WaitingRender waiter;
    auto first = std::async(std::launch::async, [&] {
        return error_text([&] {
            cache.get(4, {}, [&]() -> std::shared_ptr<Blob> {
                ++builds;
                building.count_down();
                waiter.wait_until_waiting();
                throw std::runtime_error("paper jam");
            });
        });
    });
    building.wait();
    // Both threads catch the same exception object. Its reference count lives
    // in the uninstrumented standard library, so the thread sanitizer cannot
    // see that the last release comes after the other thread's read; letting
    // the builder's thread finish before our catch ends gives it an order it
    // can see.
    std::string waiter_error = "no error";
    std::string builder_error;
    try {
        cache.get(4, waiter.cancel(), [&] {
            ++builds;
            return blob(5);
        });
    } catch (const std::exception& e) {
        waiter_error = e.what();
        builder_error = first.get();
    }
    if (first.valid()) builder_error = first.get();
    EXPECT_EQ(waiter_error, "paper jam");
    EXPECT_EQ(builder_error, "paper jam");
    EXPECT_EQ(builds, 1);
    EXPECT_TRUE(cache.keys().empty());

    EXPECT_EQ(cache
                  .get(4, {},
                       [&] {
                           ++builds;
                           return blob(4);
                       })
                  ->id,
              4);
    EXPECT_EQ(builds, 2);
}

TEST(ConcurrentCache, ManyThreadsOverFewKeysAlwaysGetTheirKeysValue) {
    BlobCache cache({3, 1000}, blob_bytes);
    constexpr int kThreads = 4;
    Latch start{kThreads};
    std::vector<std::future<int>> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.push_back(std::async(std::launch::async, [&cache, &start, t] {
            start.arrive_and_wait();
            int wrong = 0;
            for (int i = 0; i < 300; ++i) {
                const int key = (i * 7 + t) % 8;
                const auto value = cache.get(static_cast<uint64_t>(key), {}, [key] {
                    std::this_thread::yield();
                    return blob(key);
                });
                if (value->id != key) ++wrong;
            }
            return wrong;
        }));
    }
    for (auto& worker : workers) EXPECT_EQ(worker.get(), 0);
    EXPECT_LE(cache.keys().size(), 3u);
}

}  // namespace
}  // namespace korvane
