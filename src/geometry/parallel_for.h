// A small parallel loop for the geometry build. All concurrent builds in the
// process share a budget of at most 7 extra worker threads; a call that finds
// the budget spent runs on its own thread. Results must not depend on how the
// range is split: bodies write only to their own chunk slot and to disjoint
// element ranges.
#pragma once

#include <cstdint>
#include <functional>

namespace korvane {

inline constexpr int kMaxChunks = 8;
inline constexpr int kMaxExtraThreads = 7;

// body(begin, end, chunk) runs for chunk = 0 .. k-1 over consecutive ranges
// covering [0, count); chunk 0 on the calling thread. Workers already running
// are joined and the reservation released before any error (from a body or
// from starting a thread) reaches the caller; the first error wins.
using ChunkBody = std::function<void(uint64_t begin, uint64_t end, int chunk)>;
void parallel_for(uint64_t count, const ChunkBody& body);

// Extra worker threads in use by all parallel loops now.
int extra_threads_in_use();

// For tests: pretend the machine has `count` logical processors (0 restores
// the real number).
void set_hardware_threads_for_testing(int count);

// For tests: take or give back extra-thread budget as if another build held it.
int reserve_extra_threads(int wanted);
void release_extra_threads(int count);

}  // namespace korvane
