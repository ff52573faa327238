// One 1920 x 1080 frame of the folded sheet on the CPU at Unfold Progress 50,
// head-on, with the default look and with a full paper look, split into its
// stages. The first frame of a layer builds everything it needs (geometry,
// torn edge, surface maps, grunge); a second frame of the same layer should
// find all of it in the caches and pay only for posing and drawing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../tests/cpu/photo_layer.h"
#include "cpu/renderers.h"
#include "detail/grunge_map.h"
#include "detail/image.h"
#include "detail/surface_detail.h"
#include "geometry/geometry.h"
#include "geometry/geometry_build.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

const Image& layer() {
    static const Image image = test::photo_layer(kWidth, kHeight);
    return image;
}

// 0: the default look; 1: texture, inner border, wrinkles, stains, print
// wear, colour halftone, edge damage, torn edges with fibers, old creases,
// water stains, smudges, dust and a drop shadow; 2: inner border and print
// wear on the layer's own outline (its distance field); 3: edge damage
// without tearing (coverage read through the damage mask); 4: nearly
// unfolded (progress 90), where most of the sheet shows its front, with print
// wear and a colour halftone.
RenderSettings look(int64_t which) {
    RenderSettings s;
    s.unfold_progress = 50;
    if (which == 0) return s;
    if (which == 4) {
        s.unfold_progress = 90;
        s.print_wear_strength = 0.6f;
        s.print_mode = PrintMode::kColour;
        s.print_mix = 0.5f;
        s.dot_size = 3;
        return s;
    }
    if (which == 2) {
        s.border_width = 3;
        s.print_wear_strength = 0.35f;
        return s;
    }
    if (which == 3) {
        s.damage_strength = 0.73f;
        s.damage_depth = 9.4f;
        return s;
    }
    s.back_color = {0.92f, 0.88f, 0.76f, 1};
    s.texture_strength = 0.55f;
    s.border_width = 3;
    s.border_color = {0.945f, 0.902f, 0.8f, 1};
    s.wrinkle_strength = 0.5f;
    s.wrinkle_scale = 0.55f;
    s.stain_strength = 0.87f;
    s.stain_scale = 0.48f;
    s.print_wear_strength = 0.35f;
    s.print_mode = PrintMode::kColour;
    s.print_mix = 0.1f;
    s.dot_size = 3.5f;
    s.damage_strength = 0.73f;
    s.damage_depth = 9.4f;
    s.tear_strength = 1;
    s.tear_width = 15.6f;
    s.edge_roughness = 1;
    s.fiber_strength = 1;
    s.fiber_density = 1;
    s.fiber_length = 6.64f;
    s.fiber_width = 3;
    s.crease.strength = 0.3f;
    s.water_strength = 0.4f;
    s.smudge_strength = 0.3f;
    s.dust_strength = 0.5f;
    s.drop_shadow = 0.25f;
    s.shadow_softness = 10;
    s.shadow_dx = s.shadow_dy = 7.0710678f;
    return s;
}

double elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

// One frame as the render driver makes it: the geometry through its cache
// (key included), then the folded sheet, storing only what it draws.
PartialFrame frame(const Image& source, const RenderSettings& s, double& geometry_ms,
                   FrameTimings& timings) {
    const FoldSettings fold;
    const auto start = std::chrono::steady_clock::now();
    const std::shared_ptr<const Geometry> g =
        get_geometry(geometry_key(source, fold), source, fold, {});
    geometry_ms = elapsed_ms(start);
    return render_folded_frame(source, *g, s, {}, {}, &timings);
}

// Wall and CPU time per stage, summed over the iterations.
struct Split {
    double geometry = 0;
    FrameTimings sum;
    void add(double geometry_ms, const FrameTimings& t) {
        geometry += geometry_ms;
        for (StageTime FrameTimings::*stage : kStages) {
            (sum.*stage).wall_ms += (t.*stage).wall_ms;
            (sum.*stage).cpu_ms += (t.*stage).cpu_ms;
        }
    }
    void report(benchmark::State& state) const {
        const auto avg = [](double v) {
            return benchmark::Counter(v, benchmark::Counter::kAvgIterations);
        };
        state.counters["geometry_ms"] = avg(geometry);
        for (std::size_t i = 0; i < std::size(kStages); ++i) {
            const StageTime& t = sum.*kStages[i];
            state.counters[std::string(kStageNames[i]) + "_ms"] = avg(t.wall_ms);
            state.counters[std::string(kStageNames[i]) + "_cpu"] = avg(t.cpu_ms);
        }
    }
    static constexpr StageTime FrameTimings::*kStages[] = {
        &FrameTimings::maps, &FrameTimings::pose,   &FrameTimings::shadow,
        &FrameTimings::bin,  &FrameTimings::raster, &FrameTimings::drop_shadow};
    static constexpr const char* kStageNames[] = {"maps", "pose",   "shadow",
                                                  "bin",  "raster", "drop"};
};

// Each iteration is a new layer to the caches: one texel deep inside the
// sheet loses a coverage level (the geometry key reads alpha in 8-bit
// levels), which changes every outline key, and the maps keyed by the
// settings alone are dropped.
void BM_FirstFrame(benchmark::State& state) {
    const RenderSettings s = look(state.range(0));
    Image source = layer();
    float* marked = source.pixel(kWidth / 2, kHeight * 3 / 4);
    Split split;
    // Shared by both looks, so neither finds the other's layer in a cache.
    static int64_t layers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        marked[3] = 1.0f - static_cast<float>(1 + ++layers % 200) / 255.0f;
        surface_base_cache().clear();
        surface_detail_cache().clear();
        grunge_map_cache().clear();
        state.ResumeTiming();
        double geometry_ms = 0;
        FrameTimings t;
        PartialFrame out = frame(source, s, geometry_ms, t);
        benchmark::DoNotOptimize(out.part.pixels.data());
        split.add(geometry_ms, t);
    }
    split.report(state);
}

void BM_SecondFrame(benchmark::State& state) {
    const RenderSettings s = look(state.range(0));
    double geometry_ms = 0;
    FrameTimings t;
    frame(layer(), s, geometry_ms, t);  // the first frame fills the caches
    Split split;
    for (auto _ : state) {
        PartialFrame out = frame(layer(), s, geometry_ms, t);
        benchmark::DoNotOptimize(out.part.pixels.data());
        split.add(geometry_ms, t);
    }
    split.report(state);
}

// On a busy machine the fastest repetition says most about the code.
double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

// The geometry build runs on worker threads, so frames are timed by the
// clock, with the CPU time of every thread beside it.
BENCHMARK(BM_FirstFrame)
    ->ArgName("look")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(3)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_SecondFrame)
    ->ArgName("look")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace korvane

BENCHMARK_MAIN();
