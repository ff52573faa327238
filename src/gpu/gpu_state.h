// The process-wide GPU state that the entry commands and the GPU Recovery
// button touch: the fallback state (whether and how the GPU is tried) and the
// device pool's counters and lease capacity.
//
// No device exists on this platform yet, so the pool holds no devices; the
// counters are real and move exactly as the commands ask, which lets tests
// and the render-status line see what was done.
#pragma once

#include <cstdint>

namespace korvane {

// Leases allowed at once: 1 on hosts that cannot share the adapter between
// render threads, otherwise 2.
inline constexpr uint32_t kMaxGpuLeases = 2;

struct GpuStats {
    uint32_t capacity = kMaxGpuLeases;
    uint32_t active = 0;               // leases held now
    uint32_t peak = 0;                 // most leases held at once since the capacity was set
    uint64_t leases = 0;               // leases granted since then
    uint64_t waits = 0;                // lease requests that had to wait since then
    uint64_t pool_generation = 0;      // bumped by every pool reset
    uint64_t fallback_generation = 0;  // bumped by every fallback reset
    uint64_t bytes_held = 0;
};

// Fresh fallback state: not confirmed, no back-off, four samples trusted.
// Results of attempts that started before the reset are ignored.
void reset_gpu_fallback_state();

// Destroys every pooled device that is idle and marks those in use to be
// destroyed when their lease ends; wakes every waiting render.
void reset_gpu_pool();

// GPU Recovery: both resets, so the next frame tries the GPU at once.
void reset_gpu();

// Leases allowed at once, clamped to 1..kMaxGpuLeases; restarts the peak,
// lease and wait counters.
void set_lease_capacity(uint32_t n);

GpuStats gpu_stats();

}  // namespace korvane
