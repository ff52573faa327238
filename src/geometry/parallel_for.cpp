/*
 * Splits loops over short-lived threads that draw on one process-wide count of extra workers. Both
 * loops reserve extras first, run on the calling thread as well, join the workers, give the
 * reservation back and only then rethrow the first error. One loop cuts the range into fixed
 * chunks, the other lets threads pull tasks from a shared counter.
 */
#include "geometry/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane {

namespace {

std::atomic<int> g_extra_in_use{0};
std::atomic<int> g_hardware_override{0};

int hardware_threads() {
    // hardware_concurrency may return 0 when the number is unknown, so at least 1 is assumed.
    static const int detected = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const int forced = g_hardware_override.load();
    return forced > 0 ? forced : detected;
}

}  // namespace

namespace {

// Takes up to `wanted` threads while fewer than `limit` are in use in all.
int reserve_within(int wanted, int limit) {
    int used = g_extra_in_use.load();
    for (;;) {
        // With 5 in use, a limit of 7 and 4 wanted, this grants 2. The inner min keeps the free
        // count from going negative when a caller with a higher limit has already passed this one.
        const int f = std::min(limit - std::min(used, limit), wanted);
        if (f <= 0) return 0;
        // On failure the exchange reloads `used`, so the next round recomputes the grant from the
        // current count.
        if (g_extra_in_use.compare_exchange_weak(used, used + f)) return f;
    }
}

}  // namespace

int reserve_extra_threads(int wanted) {
    return reserve_within(wanted, kMaxExtraThreads);
}

void release_extra_threads(int count) {
    g_extra_in_use.fetch_sub(count);
}

int extra_threads_in_use() {
    return g_extra_in_use.load();
}

void set_hardware_threads_for_testing(int count) {
    g_hardware_override.store(count);
}

void parallel_for(uint64_t count, const ChunkBody& body) {
    // Fewer than 8192 elements stay on one thread; 20000 allow at most 4 chunks.
    const uint64_t by_size = count > 8191 ? count / 4096 : 1;
    const int k = static_cast<int>(std::min<uint64_t>(
        {static_cast<uint64_t>(kMaxChunks), static_cast<uint64_t>(hardware_threads()), by_size}));
    const int f = reserve_extra_threads(k - 1);
    if (f == 0) {
        body(0, count, 0);
        return;
    }

    std::exception_ptr first_error;
    std::mutex error_mutex;
    auto run = [&](int chunk) {
        const uint64_t parts = static_cast<uint64_t>(f) + 1;
        // Split by the threads granted, not those wanted. A chunk's end uses the same formula as
        // the next one's begin, so no element is lost or repeated: 20000 in 3 parts splits at 6666
        // and 13333.
        const uint64_t begin = static_cast<uint64_t>(chunk) * count / parts;
        const uint64_t end = static_cast<uint64_t>(chunk + 1) * count / parts;
        try {
            body(begin, end, chunk);
        } catch (...) {
            // An exception leaving a thread's function would terminate the process, so it is
            // stored for the caller.
            std::lock_guard lock(error_mutex);
            if (!first_error) first_error = std::current_exception();
        }
    };

    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(f));
    int started = 0;
    try {
        for (int i = 1; i <= f; ++i, ++started) workers.emplace_back(run, i);
    } catch (...) {
        // A worker could not start (no memory for its stack, a thread
        // limit): the calling thread runs the chunks it would have run.
    }
    run(0);
    for (int i = started + 1; i <= f; ++i) run(i);
    for (std::thread& t : workers) t.join();
    release_extra_threads(f);
    if (first_error) std::rethrow_exception(first_error);
}

void parallel_tasks(uint64_t count, const TaskBody& body, int max_threads) {
    if (count == 0) return;
    int wanted = static_cast<int>(std::min<uint64_t>(count, static_cast<uint64_t>(kMaxChunks))) - 1;
    if (max_threads > 0) wanted = std::min(wanted, max_threads - 1);
    // The limit covers extras of all running loops: on 4 processors with 2 already in use, one is
    // left.
    const int f = reserve_within(wanted, std::min(kMaxExtraThreads, hardware_threads() - 1));
    if (f == 0) {
        for (uint64_t task = 0; task < count; ++task) body(task, 0);
        return;
    }

    std::atomic<uint64_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr first_error;
    std::mutex error_mutex;
    auto run = [&](int worker) {
        // The atomic increment gives a task to one thread only; a task claimed after a failure is
        // dropped.
        for (uint64_t task = next++; task < count && !failed.load(); task = next++) {
            try {
                body(task, worker);
            } catch (...) {
                std::lock_guard lock(error_mutex);
                if (!first_error) first_error = std::current_exception();
                failed.store(true);
            }
        }
    };

    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(f));
    try {
        for (int i = 1; i <= f; ++i) workers.emplace_back(run, i);
    } catch (...) {
        // A worker that cannot start loses nothing: the caller and the
        // workers that did start still take every task.
    }
    run(0);
    for (std::thread& t : workers) t.join();
    release_extra_threads(f);
    if (first_error) std::rethrow_exception(first_error);
}

}  // namespace korvane
