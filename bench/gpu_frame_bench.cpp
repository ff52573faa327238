// One 1920 x 1080 frame of the folded sheet at Unfold Progress 50, head-on,
// four samples, on the GPU (a software adapter accepted: Mesa's llvmpipe on
// this machine) beside the same frame on the CPU, with the default look
// (`look:0`) and a full paper look (`look:1`: texture, border, wrinkles,
// stains, print wear, halftone, torn edges with fibers, drop shadow).
//
//   build/bench/gpu_frame_bench --benchmark_repetitions=3
//
// Both are second frames of the same layer: the geometry and the maps are
// cached, and the device keeps its targets, textures and buffers. The GPU
// frame's counters split it as the render log does: `upload_ms` (maps,
// content and constants onto the device), `submit_ms` (to after the passes
// are issued), `readback_ms` (to the frame in memory), each from the start of
// the frame. Timed by the clock, with the process's CPU time beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "../tests/cpu/photo_layer.h"
#include "cpu/renderers.h"
#include "detail/frame_inputs.h"
#include "detail/image.h"
#include "geometry/geometry_build.h"
#include "gpu/frame_renderer.h"
#include "gpu/gpu_device.h"
#include "gpu/gpu_frame.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

const Image& layer() {
    static const Image image = test::photo_layer(kWidth, kHeight);
    return image;
}

const std::shared_ptr<const Geometry>& mesh() {
    static const std::shared_ptr<const Geometry> g(build_geometry(layer(), FoldSettings{}, {}));
    return g;
}

RenderSettings look(int64_t which) {
    RenderSettings s;
    s.unfold_progress = 50;
    if (which == 0) return s;
    s.back_color = {0.92f, 0.88f, 0.76f, 1};
    s.texture_strength = 0.55f;
    s.border_width = 3;
    s.wrinkle_strength = 0.5f;
    s.stain_strength = 0.87f;
    s.print_wear_strength = 0.35f;
    s.print_mode = PrintMode::kColour;
    s.print_mix = 0.1f;
    s.dot_size = 3.5f;
    s.tear_strength = 1;
    s.tear_width = 15.6f;
    s.fiber_strength = 1;
    s.drop_shadow = 0.25f;
    s.shadow_softness = 10;
    return s;
}

GpuDevice* device() {
    static std::unique_ptr<GpuDevice> d = []() -> std::unique_ptr<GpuDevice> {
        setenv("KORVANE_D3D11_SOFTWARE", "1", 1);
        try {
            return create_device();
        } catch (const std::exception&) {
            return nullptr;
        }
    }();
    return d.get();
}

void BM_FrameCpu(benchmark::State& state) {
    const RenderSettings s = look(state.range(0));
    render_folded_sheet(layer(), *mesh(), s, {}, {});  // the caches filled
    for (auto _ : state) {
        Image out = render_folded_sheet(layer(), *mesh(), s, {}, {});
        benchmark::DoNotOptimize(out.pixels.data());
    }
}

void BM_FrameGpu(benchmark::State& state) {
    GpuDevice* d = device();
    if (!d) {
        state.SkipWithError("no Direct3D 11 device");
        return;
    }
    const RenderSettings s = look(state.range(0));
    RenderStats stats;
    render_gpu_frame(*d, layer(), mesh(), s, {}, {}, stats);  // the caches filled
    double upload = 0, submit = 0, readback = 0;
    for (auto _ : state) {
        Image out = render_gpu_frame(*d, layer(), mesh(), s, {}, {}, stats);
        benchmark::DoNotOptimize(out.pixels.data());
        upload += stats.upload_ms;
        submit += stats.submit_ms;
        readback += stats.readback_ms;
    }
    const auto avg = [](double v) {
        return benchmark::Counter(v, benchmark::Counter::kAvgIterations);
    };
    state.counters["upload_ms"] = avg(upload);
    state.counters["submit_ms"] = avg(submit);
    state.counters["readback_ms"] = avg(readback);
    state.SetLabel(d->adapter);
}

double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

BENCHMARK(BM_FrameCpu)
    ->ArgName("look")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_FrameGpu)
    ->ArgName("look")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace korvane

BENCHMARK_MAIN();
