// The process-wide single-flight cache of derived products (geometry, contour
// fields, torn edges, surface maps, ...). It maps a 64-bit key to a shared,
// immutable value, keeps the most recently used entries within an entry-count
// and a byte limit, and builds each key only once when several render threads
// ask for it at the same time. Waiting threads keep polling their own render's
// stop request.
//
// One mutex per instance, held only for list and map updates, never while a
// value is built; nested caches therefore never create a lock order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "detail/cache_limits.h"
#include "detail/render_context.h"

namespace korvane {

// A callable that builds one cached value: returns a shared pointer to a new T
// (an empty pointer means "nothing to cache").
template <typename Build, typename T>
concept CacheBuilder =
    std::is_convertible_v<std::invoke_result_t<Build&>, std::shared_ptr<const T>>;

template <typename T>
class ConcurrentCache {
public:
    // Bytes one value counts against the byte limit. Only the large sample
    // arrays are counted; each product type supplies its own function.
    using ByteEstimate = uint64_t (*)(const T&);

    // One build in progress, shared by the building thread and its waiters.
    // Every field is guarded by the cache's mutex.
    struct Flight {
        std::thread::id owner;  // the building thread
        bool done = false;      // set once the build finished, successfully or not
        std::shared_ptr<const T> value;
        std::exception_ptr error;
        std::condition_variable ready;  // notified (all) when `done` is set
    };

    // How long a waiter sleeps before it polls its own stop request again.
    static constexpr std::chrono::milliseconds kWaitSlice{20};

    // Throws std::invalid_argument when `estimate` is null.
    ConcurrentCache(CacheLimits limits, ByteEstimate estimate)
        : max_entries_(limits.max_entries), max_bytes_(limits.max_bytes), estimate_(estimate) {
        if (estimate_ == nullptr) throw std::invalid_argument("cache needs a byte estimate");
    }
    ConcurrentCache(const ConcurrentCache&) = delete;
    ConcurrentCache& operator=(const ConcurrentCache&) = delete;

    // Returns the value cached under `key`, or waits for the build of `key`
    // that another thread runs, or runs `build` (no lock held) and caches its
    // result. `build` returns a shared pointer to a new T; an empty result is
    // handed out but not cached. Throws Cancelled when `cancel` reports a
    // stop, std::logic_error "Recursive cache key" when called by the builder
    // of `key` itself, or whatever `build` throws (also to the threads that
    // were waiting for that build).
    template <CacheBuilder<T> Build>
    std::shared_ptr<const T> get(uint64_t key, const CancelCheck& cancel, Build&& build) {
        for (;;) {
            check_cancel(cancel);
            std::unique_lock lock(mutex_);
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->key == key) {
                    entries_.splice(entries_.begin(), entries_, it);
                    return it->value;
                }
            }
            const auto found = flights_.find(key);
            if (found == flights_.end()) return build_and_publish(lock, key, cancel, build);

            const std::shared_ptr<Flight> flight = found->second;
            if (flight->owner == std::this_thread::get_id()) {
                // The builder asked, directly or through nested caches, for
                // the very key it is building: waiting would never end.
                throw std::logic_error("Recursive cache key");
            }
            while (!flight->done) {
                flight->ready.wait_for(lock, kWaitSlice);
                if (!flight->done) {
                    lock.unlock();
                    check_cancel(cancel);
                    lock.lock();
                }
            }
            std::shared_ptr<const T> value = flight->value;
            const std::exception_ptr error = flight->error;
            lock.unlock();
            check_cancel(cancel);
            if (!error) return value;
            // Another render was stopped while building; that stop is not
            // ours, so look again and build the key ourselves if nobody
            // else does. Any other failure reaches this caller too.
            try {
                std::rethrow_exception(error);
            } catch (const Cancelled&) {
            }
        }
    }

    // Removes every entry. A build that is running now still hands its value
    // to its waiters but does not insert it.
    void clear() {
        std::list<Entry> removed;  // released after the mutex
        std::lock_guard lock(mutex_);
        removed.swap(entries_);
        bytes_ = 0;
        ++generation_;
    }

    // Keys cached now, most recently used first.
    std::vector<uint64_t> keys() const {
        std::lock_guard lock(mutex_);
        std::vector<uint64_t> result;
        result.reserve(entries_.size());
        for (const Entry& entry : entries_) result.push_back(entry.key);
        return result;
    }

    // Sum of the byte estimates of the entries cached now.
    uint64_t bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }

private:
    struct Entry {
        uint64_t key;
        std::shared_ptr<const T> value;
        uint64_t bytes;  // fixed when inserted
    };

    // Called with `lock` held and no flight for `key`; returns with it released.
    template <typename Build>
    std::shared_ptr<const T> build_and_publish(std::unique_lock<std::mutex>& lock, uint64_t key,
                                               const CancelCheck& cancel, Build& build) {
        const auto flight = std::make_shared<Flight>();
        flight->owner = std::this_thread::get_id();
        flights_.emplace(key, flight);
        const uint64_t generation = generation_;
        lock.unlock();

        std::shared_ptr<const T> value;
        std::list<Entry> evicted;  // released after the mutex
        try {
            value = build();
            check_cancel(cancel);
            const uint64_t estimate = value ? estimate_(*value) : 0;
            lock.lock();
            if (value && generation_ == generation) insert(key, value, estimate, evicted);
        } catch (...) {
            // Nothing is inserted; the waiters learn why the build ended.
            if (!lock.owns_lock()) lock.lock();
            finish(key, *flight, nullptr, std::current_exception());
            lock.unlock();
            flight->ready.notify_all();
            throw;
        }
        finish(key, *flight, value, nullptr);
        lock.unlock();
        flight->ready.notify_all();
        return value;
    }

    // With the mutex held. The newest entry stays even when it alone exceeds
    // the byte limit; it is the one the caller is about to use.
    void insert(uint64_t key, const std::shared_ptr<const T>& value, uint64_t estimate,
                std::list<Entry>& evicted) {
        entries_.push_front(Entry{key, value, estimate});
        bytes_ += estimate;
        while (entries_.size() > 1 && (entries_.size() > max_entries_ || bytes_ > max_bytes_)) {
            bytes_ -= entries_.back().bytes;
            evicted.splice(evicted.end(), entries_, std::prev(entries_.end()));
        }
    }

    // With the mutex held.
    void finish(uint64_t key, Flight& flight, std::shared_ptr<const T> value,
                std::exception_ptr error) {
        flight.value = std::move(value);
        flight.error = std::move(error);
        flight.done = true;
        flights_.erase(key);
    }

    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<uint64_t, std::shared_ptr<Flight>> flights_;
    const uint64_t max_entries_;
    const uint64_t max_bytes_;
    const ByteEstimate estimate_;
    uint64_t bytes_ = 0;
    uint64_t generation_ = 0;
};

}  // namespace korvane
