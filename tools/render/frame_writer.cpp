/*
 * Producers put frames into a bounded queue, and writer threads take them out from the front and
 * run the write callback outside the lock, so several frames can be encoded at once. One mutex
 * guards the queue, the closing flag and the first failure. Full-queue and empty-queue waits share
 * one condition variable, so changes are announced with notify_all.
 */
#include "render/frame_writer.h"

#include <algorithm>

namespace korvane::render {

FrameWriter::FrameWriter(int threads, std::size_t capacity, Write write)
    : write_(std::move(write)), capacity_(std::max<std::size_t>(capacity, 1)) {
    for (int t = 0; t < std::max(threads, 1); ++t) threads_.emplace_back([this] { run(); });
}

FrameWriter::~FrameWriter() {
    try {
        finish();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the owner did not ask; nothing to tell
    }
}

bool FrameWriter::push(int64_t frame, sim::Image image) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < capacity_ || failure_ || closing_; });
    if (failure_ || closing_) return false;
    queue_.emplace_back(frame, std::move(image));
    changed_.notify_all();
    return true;
}

void FrameWriter::finish() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) {
        if (t.joinable()) t.join();
    }
    threads_.clear();
    std::exception_ptr failure;
    {
        std::lock_guard lock(mutex_);
        // Taking the failure out means a second finish(), such as the destructor's, does not throw
        // it again.
        failure = std::exchange(failure_, nullptr);
    }
    if (failure) std::rethrow_exception(failure);
}

void FrameWriter::run() {
    for (;;) {
        std::pair<int64_t, sim::Image> job;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !queue_.empty() || closing_ || failure_; });
            // When closing, a writer leaves only once the queue is empty, so frames already
            // accepted still get written; after a failure it leaves at once.
            if (failure_ || queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        changed_.notify_all();
        try {
            write_(job.first, job.second);
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
            queue_.clear();
            changed_.notify_all();
        }
    }
}

}  // namespace korvane::render
