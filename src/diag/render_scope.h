// Counts the renders running inside the effect at once and, when
// "KORVANE_MFR_TRACE" is set, logs one line as each render enters and leaves.
#pragma once

#include <atomic>
#include <cstdint>

namespace korvane {

inline constexpr const char* kMfrTraceVariable = "KORVANE_MFR_TRACE";
inline constexpr const char* kUiTraceVariable = "KORVANE_UI_TRACE";

// Figures of the GPU device pool reported by the leave line.
struct GpuLeaseFigures {
    uint32_t peak_leases = 0;
    unsigned long long lease_waits = 0;
    unsigned long long pooled_bytes = 0;
};

// The GPU pool installs its reader once; until then the figures read zero.
using GpuLeaseFiguresSource = GpuLeaseFigures (*)();
void set_gpu_lease_figures_source(GpuLeaseFiguresSource source);

// Process-wide: renders inside the effect now, and the most seen at once.
struct RenderCounters {
    std::atomic<uint32_t> active{0};
    std::atomic<uint32_t> peak{0};
};
RenderCounters& render_counters();

class RenderScope {
public:
    // `time` and `time_scale` are the host's current time of this render.
    RenderScope(long time, unsigned long time_scale);
    ~RenderScope();
    RenderScope(const RenderScope&) = delete;
    RenderScope& operator=(const RenderScope&) = delete;

private:
    bool trace_ = false;
};

}  // namespace korvane
