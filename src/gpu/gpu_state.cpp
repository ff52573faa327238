/*
 * Owns the process-wide fallback state and device pool, both built on first use, and offers
 * combined resets and figures over them.
 */
#include "gpu/gpu_state.h"

#include "diag/render_scope.h"
#include "gpu/gpu_device.h"

namespace korvane {

namespace {

GpuLeaseFigures lease_figures() {
    const GpuPoolFigures f = gpu_pool().figures();
    return {f.peak, f.waits, f.bytes_held};
}

}  // namespace

GpuFallback& gpu_fallback() {
    static GpuFallback fallback;
    return fallback;
}

GpuPool& gpu_pool() {
    // Destroyed with the library. By then global setdown has destroyed every
    // idle device, so unloading leaves no graphics context behind.
    static GpuPool pool([] { return create_device(); });
    // A static initializer, so the source is installed once, after the pool exists. lease_figures
    // calls gpu_pool() itself, so calling it during this installation would re-enter the
    // initializer.
    static const bool figures_installed = [] {
        set_gpu_lease_figures_source(lease_figures);
        return true;
    }();
    (void)figures_installed;
    return pool;
}

void reset_gpu_fallback_state() {
    gpu_fallback().reset();
}

void reset_gpu_pool() {
    gpu_pool().reset();
}

void reset_gpu() {
    reset_gpu_fallback_state();
    reset_gpu_pool();
}

// The pool clamps n to its slots (0 becomes 1, 5 becomes 2) and restarts the peak, lease and wait
// figures.
void set_lease_capacity(uint32_t n) {
    gpu_pool().set_capacity(n);
}

GpuStats gpu_stats() {
    const GpuPoolFigures f = gpu_pool().figures();
    GpuStats out;
    out.slots_used = f.slots_used;
    out.capacity = f.capacity;
    out.active = f.active;
    out.peak = f.peak;
    out.leases = f.leases;
    out.waits = f.waits;
    out.pool_generation = f.generation;
    // Read under the fallback's own lock, so it may be slightly newer than the pool figures.
    out.fallback_generation = gpu_fallback().generation();
    out.bytes_held = f.bytes_held;
    out.budget = f.budget;
    return out;
}

const char* gpu_status_line() {
    return gpu_status_text(gpu_fallback().status());
}

}  // namespace korvane
