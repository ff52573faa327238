// The effect's parallel loops. All concurrent calls in the process share a
// budget of at most 7 extra worker threads; a call that finds the budget spent
// runs on its own thread. Results must not depend on how the work is split:
// bodies write only to their own chunk or task slot and to disjoint element
// ranges. Workers live only for the call, so no thread of ours outlives a
// render or the unloading of the plug-in.
#pragma once

#include <cstdint>
#include <functional>

namespace korvane {

inline constexpr int kMaxChunks = 8;
inline constexpr int kMaxExtraThreads = 7;

// body(begin, end, chunk) runs for chunk = 0 .. k-1 over consecutive ranges
// covering [0, count); chunk 0 on the calling thread, and the chunks of any
// worker that could not start (short of memory or threads) after it. Workers
// are joined and the reservation released before an error of a body reaches
// the caller; the first error wins.
using ChunkBody = std::function<void(uint64_t begin, uint64_t end, int chunk)>;
void parallel_for(uint64_t count, const ChunkBody& body);

// body(task) runs once for every task in [0, count), handed out in order to
// the calling thread and to extra workers as each frees up; for work that is
// uneven (tiles of a frame). The extras come from the shared budget but never
// more than the machine's processors less one in all, so several host render
// threads together do not oversubscribe it. `max_threads` > 0 caps the
// threads of this call (the caller included). `worker` (0 .. kMaxChunks - 1,
// 0 the caller) names the thread running the task, for scratch space kept per
// thread. After the first error no new task starts; it reaches the caller
// once every worker has stopped.
using TaskBody = std::function<void(uint64_t task, int worker)>;
void parallel_tasks(uint64_t count, const TaskBody& body, int max_threads = 0);

// Extra worker threads in use by all parallel loops now.
int extra_threads_in_use();

// For tests: pretend the machine has `count` logical processors (0 restores
// the real number).
void set_hardware_threads_for_testing(int count);

// For tests: take or give back extra-thread budget as if another build held it.
int reserve_extra_threads(int wanted);
void release_extra_threads(int count);

}  // namespace korvane
