#include "gpu/gpu_state.h"

#include <algorithm>
#include <mutex>

namespace korvane {

namespace {

// The fallback fields that the frame path reads and updates.
struct FallbackState {
    std::mutex mutex;
    uint64_t retry_at = 0;
    uint64_t restore_at = 0;
    uint64_t last_attempt = 0;
    uint64_t last_pixels = 0;
    uint32_t failures = 0;
    int32_t sample_level = 4;
    bool falling_back = false;
    bool confirmed = false;
    uint64_t generation = 0;
};

struct Pool {
    std::mutex mutex;
    GpuStats stats;
};

FallbackState& fallback_state() {
    static FallbackState state;
    return state;
}

Pool& pool() {
    static Pool p;
    return p;
}

}  // namespace

void reset_gpu_fallback_state() {
    FallbackState& s = fallback_state();
    std::lock_guard lock(s.mutex);
    ++s.generation;
    s.retry_at = s.restore_at = s.last_attempt = s.last_pixels = 0;
    s.failures = 0;
    s.falling_back = false;
    s.confirmed = false;
    s.sample_level = 4;
}

void reset_gpu_pool() {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    ++p.stats.pool_generation;
    // No slot holds a device yet, so nothing is in use and nothing remains.
    p.stats.bytes_held = 0;
}

void reset_gpu() {
    reset_gpu_fallback_state();
    reset_gpu_pool();
}

void set_lease_capacity(uint32_t n) {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    p.stats.capacity = std::clamp<uint32_t>(n, 1, kMaxGpuLeases);
    p.stats.peak = p.stats.active;
    p.stats.leases = 0;
    p.stats.waits = 0;
}

GpuStats gpu_stats() {
    GpuStats out;
    {
        Pool& p = pool();
        std::lock_guard lock(p.mutex);
        out = p.stats;
    }
    FallbackState& s = fallback_state();
    std::lock_guard lock(s.mutex);
    out.fallback_generation = s.generation;
    return out;
}

}  // namespace korvane
