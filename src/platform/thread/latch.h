// A single-use countdown latch: threads wait until the count reaches zero.
//
// Ours rather than std::latch / std::barrier because the futex-style waiting of
// mingw-w64's C++ library (GCC 12) can lose a wake-up on Windows and leave a
// waiter blocked for good. A mutex and a condition variable cannot: the count
// is read and changed under the mutex, and the last arrival wakes everyone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace korvane {

class Latch {
public:
    explicit Latch(std::ptrdiff_t count) : count_(count) {}
    Latch(const Latch&) = delete;
    Latch& operator=(const Latch&) = delete;

    // Lowers the count by `n` (never below zero); at zero every waiter wakes.
    void count_down(std::ptrdiff_t n = 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        count_ = n >= count_ ? 0 : count_ - n;
        // Notified under the lock: a waiter that returns may destroy the latch
        // at once, which must not happen while this call still touches it.
        if (count_ == 0) reached_zero_.notify_all();
    }

    // Blocks until the count is zero.
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        reached_zero_.wait(lock, [this] { return count_ == 0; });
    }

    // count_down() then wait(): a start line the given number of threads
    // cross together.
    void arrive_and_wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        count_ = count_ > 0 ? count_ - 1 : 0;
        if (count_ == 0) {
            reached_zero_.notify_all();
            return;
        }
        reached_zero_.wait(lock, [this] { return count_ == 0; });
    }

    bool try_wait() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_ == 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable reached_zero_;
    std::ptrdiff_t count_;
};

}  // namespace korvane
