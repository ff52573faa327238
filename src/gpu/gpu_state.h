// The process-wide GPU state that the entry commands, the render driver and
// the GPU Recovery button share: one fallback state and one device pool.
#pragma once

#include <cstdint>

#include "gpu/gpu_fallback.h"
#include "gpu/gpu_pool.h"

namespace korvane {

// Leases allowed at once: 1 on hosts that cannot share the adapter between
// render threads, otherwise 2.
inline constexpr uint32_t kMaxGpuLeases = kPoolSlots;

struct GpuStats {
    uint32_t slots_used = 0;
    uint32_t capacity = kMaxGpuLeases;
    uint32_t active = 0;               // leases held now
    uint32_t peak = 0;                 // most leases held at once since the capacity was set
    uint64_t leases = 0;               // leases granted since then
    uint64_t waits = 0;                // lease requests that had to wait since then
    uint64_t pool_generation = 0;      // bumped by every pool reset
    uint64_t fallback_generation = 0;  // bumped by every fallback reset
    uint64_t bytes_held = 0;
    uint64_t budget = 0;
};

GpuFallback& gpu_fallback();
GpuPool& gpu_pool();

// Fresh fallback state (global setup).
void reset_gpu_fallback_state();
// Every idle device destroyed, those in use at the end of their lease
// (global setdown).
void reset_gpu_pool();
// GPU Recovery: both resets, so the next frame tries the GPU at once.
void reset_gpu();
// Leases allowed at once, clamped to 1..kMaxGpuLeases; restarts the peak,
// lease and wait counters.
void set_lease_capacity(uint32_t n);

GpuStats gpu_stats();
// The render status line's text (Chinese, translated like every label).
const char* gpu_status_line();

}  // namespace korvane
