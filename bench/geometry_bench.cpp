// Building and posing the fold geometry of a 1920 x 1080 layer, 12 steps:
// an opaque layer and an irregular soft-edged shape of about the same size.
// The build is measured without curvature refinement (the stage loop with
// validation and stage links) and in full; posing at Unfold Progress 50 with
// Max Concurrent Folds 3. Peak heap comes from the allocation counter below.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "detail/image.h"
#include "geometry/geometry_build.h"
#include "geometry/posing.h"
#include "params/frame_settings.h"

// Heap bytes in use by the whole program and the most seen since the last
// reset. Counted as the allocator's usable size of each block, so a block
// counts the same when it is freed as when it was made.
namespace {

std::atomic<std::size_t> g_heap_now{0};
std::atomic<std::size_t> g_heap_peak{0};

void note_allocation(void* p) {
    const std::size_t size = malloc_usable_size(p);
    const std::size_t now = g_heap_now.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t peak = g_heap_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void note_release(void* p) {
    if (p != nullptr) g_heap_now.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}

void* allocate(std::size_t size, std::size_t alignment) {
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size == 0 ? 1 : size);
    } else if (posix_memalign(&p, alignment, size == 0 ? 1 : size) != 0) {
        p = nullptr;
    }
    if (p == nullptr) throw std::bad_alloc();
    note_allocation(p);
    return p;
}

void release(void* p) {
    note_release(p);
    std::free(p);
}

// Starts a new peak from the heap in use now; returns that baseline.
std::size_t reset_heap_peak() {
    const std::size_t now = g_heap_now.load(std::memory_order_relaxed);
    g_heap_peak.store(now, std::memory_order_relaxed);
    return now;
}

double heap_peak_mib_above(std::size_t baseline) {
    return static_cast<double>(g_heap_peak.load(std::memory_order_relaxed) - baseline) /
           (1024.0 * 1024.0);
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size, 0);
}
void* operator new[](std::size_t size) {
    return allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, static_cast<std::size_t>(alignment));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, static_cast<std::size_t>(alignment));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    release(p);
}

namespace korvane {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// 0: the opaque layer; 1: a lobed outline over most of the frame, fading out
// over 40 pixels, with a round hole and a faint patch in one corner.
Image source(int64_t which) {
    Image img(kWidth, kHeight);
    const double cx = kWidth / 2.0, cy = kHeight / 2.0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            float a = 1.0f;
            if (which == 1) {
                const double dx = (x + 0.5 - cx) / cx, dy = (y + 0.5 - cy) / cy;
                const double r = std::hypot(dx, dy), angle = std::atan2(dy, dx);
                const double edge =
                    0.8 + 0.1 * std::sin(3 * angle) + 0.06 * std::cos(5 * angle + 1);
                double v = std::clamp((edge - r) * cy / 40.0, 0.0, 1.0);
                if (std::hypot(dx + 0.3, dy - 0.2) < 0.12) v = 0.0;
                if (x > 1500 && y < 200) v = std::max(v, 0.3);
                a = static_cast<float>(v);
            }
            img.pixel(x, y)[3] = a;
        }
    }
    return img;
}

const Image& cached_source(int64_t which) {
    static const Image sources[2] = {source(0), source(1)};
    return sources[which];
}

FoldSettings settings(bool refine) {
    FoldSettings s;
    s.fold_steps = 12;
    s.refine_enabled = refine;
    return s;
}

void report(benchmark::State& state, const Geometry& g, std::size_t baseline) {
    state.counters["vertices"] = static_cast<double>(g.positions.size());
    state.counters["triangles"] = static_cast<double>(g.indices.size() / 3);
    state.counters["passes"] = g.refine_passes;
    state.counters["peak_MiB"] = heap_peak_mib_above(baseline);
}

void build(benchmark::State& state, bool refine) {
    const Image& src = cached_source(state.range(0));
    const FoldSettings s = settings(refine);
    std::shared_ptr<Geometry> g;
    std::size_t baseline = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g.reset();
        baseline = reset_heap_peak();
        state.ResumeTiming();
        g = build_geometry(src, s, {});
        benchmark::DoNotOptimize(g.get());
    }
    report(state, *g, baseline);
}

void BM_BuildUnrefined(benchmark::State& state) {
    build(state, false);
}

void BM_BuildRefined(benchmark::State& state) {
    build(state, true);
}

void BM_Pose(benchmark::State& state) {
    const std::shared_ptr<const Geometry> g =
        build_geometry(cached_source(state.range(0)), settings(true), {});
    std::size_t baseline = 0;
    for (auto _ : state) {
        baseline = reset_heap_peak();
        std::vector<PosedVertex> posed = pose_vertices(*g, 50, 3, 0, 0);
        benchmark::DoNotOptimize(posed.data());
    }
    report(state, *g, baseline);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g->positions.size()));
}

// On a busy machine the fastest repetition says most about the code.
double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

// The refinement runs on worker threads, so builds are timed by the clock,
// with the CPU time of every thread beside it.
BENCHMARK(BM_BuildUnrefined)
    ->ArgName("shape")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_BuildRefined)
    ->ArgName("shape")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_Pose)
    ->ArgName("shape")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace korvane

BENCHMARK_MAIN();
