/*
 * Tracks live scopes in process-wide atomics: construction raises the active count and perhaps the
 * peak, destruction lowers the active count, and a traced scope logs at both ends.
 */
#include "diag/render_scope.h"

#include <cstdio>

#include "diag/log.h"
#include "platform/os/os.h"

namespace korvane {

namespace {
std::atomic<GpuLeaseFiguresSource> g_gpu_figures{nullptr};
}  // namespace

void set_gpu_lease_figures_source(GpuLeaseFiguresSource source) {
    g_gpu_figures.store(source);
}

RenderCounters& render_counters() {
    static RenderCounters counters;
    return counters;
}

RenderScope::RenderScope(long time, unsigned long time_scale) {
    RenderCounters& counters = render_counters();
    const uint32_t active = counters.active.fetch_add(1) + 1;
    uint32_t peak = counters.peak.load();
    // A failed exchange reloads `peak`, so the loop ends once another thread has stored an equal
    // or larger value; with peak 2 and active 3 it stores 3.
    while (peak < active && !counters.peak.compare_exchange_weak(peak, active)) {
    }
    // Read once per scope, so a change of the variable mid-render cannot switch the leave line on
    // or off.
    trace_ = os::env_present(kMfrTraceVariable);
    if (trace_) {
        char line[180];
        std::snprintf(line, sizeof line, "mfr enter thread=%lu active=%u time=%ld/%lu",
                      os::current_thread_id(), active, time, time_scale);
        log_line(line);
    }
}

RenderScope::~RenderScope() {
    RenderCounters& counters = render_counters();
    // Subtracting 1 from the returned old value leaves this render out.
    const uint32_t active = counters.active.fetch_sub(1) - 1;
    if (!trace_) return;
    GpuLeaseFigures gpu;
    if (const GpuLeaseFiguresSource source = g_gpu_figures.load()) gpu = source();
    char line[240];
    std::snprintf(
        line, sizeof line,
        "mfr leave thread=%lu active=%u peak=%u gpu_peak=%u gpu_waits=%llu gpu_bytes=%llu",
        os::current_thread_id(), active, counters.peak.load(), gpu.peak_leases, gpu.lease_waits,
        gpu.pooled_bytes);
    // A destructor must not throw: a broken log mutex loses this one line.
    try {
        log_line(line);
    } catch (...) {
    }
}

}  // namespace korvane
