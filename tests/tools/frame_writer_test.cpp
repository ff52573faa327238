#include "render/frame_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

namespace korvane::render {
namespace {

// Every frame handed over is written once, with its own image, by the
// writer threads; a render thread waits only when the queue is full.
TEST(FrameWriterThreads, WritesEveryFrameOnce) {
    std::mutex mutex;
    std::multiset<int64_t> written;
    std::atomic<int> wrong{0};
    FrameWriter writer(2, 3, [&](int64_t frame, sim::Image& image) {
        if (image.width != static_cast<int>(frame % 7) + 1) ++wrong;
        std::lock_guard lock(mutex);
        written.insert(frame);
    });
    {
        std::vector<std::jthread> renders;
        for (int t = 0; t < 3; ++t) {
            renders.emplace_back([&writer, t] {
                for (int64_t frame = t; frame < 60; frame += 3) {
                    EXPECT_TRUE(writer.push(frame, sim::Image(static_cast<int>(frame % 7) + 1, 1)));
                }
            });
        }
    }
    writer.finish();
    EXPECT_EQ(wrong.load(), 0);
    ASSERT_EQ(written.size(), 60u);
    for (int64_t frame = 0; frame < 60; ++frame) EXPECT_EQ(written.count(frame), 1u) << frame;
}

// The queue never holds more than its capacity: a slow writer holds the
// renders back instead of letting frames pile up in memory.
TEST(FrameWriterThreads, TheQueueIsBounded) {
    std::atomic<int> pushed{0};
    std::atomic<bool> release{false};
    FrameWriter writer(1, 2, [&](int64_t, sim::Image&) {
        while (!release.load()) std::this_thread::yield();
    });
    std::jthread render([&] {
        for (int frame = 0; frame < 10; ++frame) {
            writer.push(frame, sim::Image(1, 1));
            ++pushed;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // One frame in the writer's hands and two waiting.
    EXPECT_EQ(pushed.load(), 3);
    release.store(true);
    render.join();
    writer.finish();
    EXPECT_EQ(pushed.load(), 10);
}

// A failed write stops the queue: later frames are refused, and finish hands
// the failure on.
TEST(FrameWriterThreads, AFailedWriteStopsTheRest) {
    std::atomic<int> writes{0};
    FrameWriter writer(1, 1, [&](int64_t frame, sim::Image&) {
        ++writes;
        if (frame == 2) throw std::runtime_error("disk full at frame 2");
    });
    bool refused = false;
    for (int frame = 0; frame < 50 && !refused; ++frame) {
        refused = !writer.push(frame, sim::Image(1, 1));
    }
    EXPECT_TRUE(refused);
    try {
        writer.finish();
        ADD_FAILURE() << "finish did not rethrow";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "disk full at frame 2");
    }
    EXPECT_LE(writes.load(), 4);
}

}  // namespace
}  // namespace korvane::render
