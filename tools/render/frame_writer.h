// Frames on their way to disk. Render threads hand each finished frame over
// and go straight on to the next while writer threads encode and write it.
// The queue is bounded, so a slow disk holds the renders back rather than
// filling memory with frames.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "sim/pixel_buffer.h"

namespace korvane::render {

class FrameWriter {
public:
    using Write = std::function<void(int64_t frame, sim::Image& image)>;

    // `threads` writers (at least 1) call `write` for one frame at a time;
    // at most `capacity` frames (at least 1) wait for them.
    FrameWriter(int threads, std::size_t capacity, Write write);
    // Finishes, dropping a failure nobody asked for.
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Queues a frame, waiting for room. False once a write has failed: the
    // frame is not taken and no later one will be.
    bool push(int64_t frame, sim::Image image);
    // Writes every queued frame (none after a failure), stops the writers,
    // and rethrows the first write's exception.
    void finish();

private:
    void run();

    Write write_;
    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<int64_t, sim::Image>> queue_;
    bool closing_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace korvane::render
