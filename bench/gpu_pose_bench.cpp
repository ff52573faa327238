// The pose pass on the GPU beside the CPU posing, for the geometry
// benchmark's largest mesh (the lobed outline at 1920 x 1080, refined). On
// this machine the device is Mesa's software one, which the benchmark accepts.
//
//   build/bench/gpu_pose_bench --benchmark_repetitions=5
//
// "upload:0" keeps the mesh's buffers on the device (as frames do); "upload:1"
// makes them again every time. Both read the posed vertices back, which
// waits for the pass to finish.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "detail/frame_inputs.h"
#include "detail/image.h"
#include "geometry/geometry_build.h"
#include "geometry/posing.h"
#include "gpu/frame_constants.h"
#include "gpu/pose_pass.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kProgress = 50;

// The lobed outline of the geometry benchmark.
Image lobed_layer() {
    Image img(kWidth, kHeight);
    const double cx = kWidth / 2.0, cy = kHeight / 2.0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double dx = (x + 0.5 - cx) / cx, dy = (y + 0.5 - cy) / cy;
            const double r = std::hypot(dx, dy), angle = std::atan2(dy, dx);
            const double edge = 0.8 + 0.1 * std::sin(3 * angle) + 0.06 * std::cos(5 * angle + 1);
            double v = std::clamp((edge - r) * cy / 40.0, 0.0, 1.0);
            if (std::hypot(dx + 0.3, dy - 0.2) < 0.12) v = 0.0;
            if (x > 1500 && y < 200) v = std::max(v, 0.3);
            img.pixel(x, y)[3] = static_cast<float>(v);
        }
    }
    return img;
}

const std::shared_ptr<const Geometry>& mesh() {
    static const std::shared_ptr<const Geometry> g = [] {
        FoldSettings s;
        s.fold_steps = 12;
        return std::shared_ptr<const Geometry>(build_geometry(lobed_layer(), s, {}));
    }();
    return g;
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

void counters(benchmark::State& state) {
    state.counters["vertices"] = static_cast<double>(mesh()->positions.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh()->positions.size()));
}

void BM_PoseCpu(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<PosedVertex> posed = pose_vertices(*mesh(), kProgress, 3, 0, 0);
        benchmark::DoNotOptimize(posed.data());
    }
    counters(state);
}

void BM_PoseGpu(benchmark::State& state) {
    GpuDevice* d = device();
    if (!d) {
        state.SkipWithError("no Direct3D 11 device");
        return;
    }
    const bool upload = state.range(0) != 0;
    const std::vector<double> angles = fold_angles(*mesh(), kProgress, 3);
    const Frame frame = fill_frame_constants(RenderSettings{}, FrameInputs{}, frame_sheet(*mesh()),
                                             angles, {kWidth, kHeight, kWidth, kHeight, 1}, {});
    for (auto _ : state) {
        if (upload) d->material_buffers.clear();
        const MaterialBuffers& buffers = material_buffers(*d, mesh());
        upload_frame_constants(*d, frame);
        run_pose_pass(*d, buffers);
        std::vector<PosedGpuVertex> posed = read_posed_vertices(*d, buffers);
        benchmark::DoNotOptimize(posed.data());
    }
    state.SetLabel(d->adapter);
    counters(state);
}

double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

BENCHMARK(BM_PoseCpu)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_PoseGpu)
    ->ArgName("upload")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace korvane

BENCHMARK_MAIN();
