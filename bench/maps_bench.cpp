// Building the procedural maps of one layer at 1920 x 1080 and 3840 x 2160.
// One section per product; every case reports pixels per second
// (items_per_second) so sizes can be compared directly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "detail/alpha_key.h"
#include "detail/contour_field.h"
#include "detail/crease_shape.h"
#include "detail/damaged_contour.h"
#include "detail/grunge_map.h"
#include "detail/image.h"
#include "detail/surface_detail.h"
#include "detail/surface_map_size.h"
#include "detail/torn_edge.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

// ---------------------------------------------------------------------------
// Shared fixture: an irregular opaque sheet
// ---------------------------------------------------------------------------

// A wobbly sheet with an antialiased rim, a notch and two holes, covering
// roughly two thirds of the frame, as a typical cut-out layer would.
Image sheet_layer(int32_t w, int32_t h) {
    Image layer(w, h);
    const float cx = 0.5f * static_cast<float>(w);
    const float cy = 0.5f * static_cast<float>(h);
    const float rx = 0.44f * static_cast<float>(w);
    const float ry = 0.44f * static_cast<float>(h);
    const float unit = static_cast<float>(std::min(w, h));
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const float dx = (static_cast<float>(x) + 0.5f - cx) / rx;
            const float dy = (static_cast<float>(y) + 0.5f - cy) / ry;
            const float angle = std::atan2(dy, dx);
            const float edge = 1.0f + 0.12f * std::sin(5.0f * angle) +
                               0.05f * std::cos(13.0f * angle) + 0.02f * std::sin(41.0f * angle);
            // Signed distance to the rim in pixels, roughly.
            float inside = (edge - std::hypot(dx, dy)) * 0.5f * (rx + ry);
            const float hx = static_cast<float>(x) - 0.35f * static_cast<float>(w);
            const float hy = static_cast<float>(y) - 0.4f * static_cast<float>(h);
            inside = std::min(inside, std::hypot(hx, hy) - 0.06f * unit);
            const float gx = static_cast<float>(x) - 0.62f * static_cast<float>(w);
            const float gy = static_cast<float>(y) - 0.58f * static_cast<float>(h);
            inside = std::min(inside, std::hypot(gx, gy) - 0.03f * unit);
            float* p = layer.pixel(x, y);
            p[0] = 0.8f;
            p[1] = 0.7f;
            p[2] = 0.6f;
            p[3] = std::clamp(inside + 0.5f, 0.0f, 1.0f);
        }
    }
    return layer;
}

void size_args(benchmark::internal::Benchmark* b) {
    b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
}

void count_pixels(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) *
                            state.range(1));
}

// ---------------------------------------------------------------------------
// Contour field
// ---------------------------------------------------------------------------

// Should grow linearly with the pixel count: compare items_per_second.
void BM_ContourField(benchmark::State& state) {
    const Image layer =
        sheet_layer(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    for (auto _ : state) {
        ContourField field = build_contour_field(layer);
        benchmark::DoNotOptimize(field.distance.data());
    }
    count_pixels(state);
}
BENCHMARK(BM_ContourField)->Apply(size_args);

// ---------------------------------------------------------------------------
// Damaged contour
// ---------------------------------------------------------------------------

// A cache miss of the damaged contour: every iteration uses an outline key
// of its own, so the undamaged field is built too, as on a first request.
void BM_DamagedContour(benchmark::State& state) {
    const Image layer =
        sheet_layer(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    RenderSettings settings;
    settings.damage_strength = 1.0f;
    settings.damage_depth = 8.0f;
    settings.damage_scale = 6.0f;
    settings.damage_seed = 7;
    const uint64_t image_key = sequential_alpha_key(layer.width, layer.height, layer.pixels);
    uint64_t serial = 0;
    for (auto _ : state) {
        const uint64_t key = image_key + ++serial;
        std::shared_ptr<DamagedContour> damage =
            build_damaged_contour(layer, settings, key, key, {});
        benchmark::DoNotOptimize(damage->mask.data());
    }
    count_pixels(state);
}
BENCHMARK(BM_DamagedContour)->Apply(size_args);

// ---------------------------------------------------------------------------
// Torn edge
// ---------------------------------------------------------------------------

// A cache miss of the torn edge with tearing, three paper layers and fibers
// at their control defaults: each iteration names a new outline, so the
// outline's field is built too. The fiber raster is 4x the layer at
// 1920 x 1080 and 2x at 3840 x 2160 (capped at 50,331,648 texels).
void BM_TornEdge(benchmark::State& state) {
    const Image layer =
        sheet_layer(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    RenderSettings settings;
    settings.tear_strength = 1.0f;
    settings.fiber_strength = state.range(2) != 0 ? 1.0f : 0.0f;
    const RenderSettings normalized = normalize_torn_edge_settings(settings);
    const uint64_t image_key = four_lane_alpha_key(layer.width, layer.height, layer.pixels);
    uint64_t serial = 0;
    for (auto _ : state) {
        const uint64_t key = image_key + ++serial;
        std::shared_ptr<TornEdge> edge = build_torn_edge(layer, nullptr, normalized, key, key, {});
        benchmark::DoNotOptimize(edge->atlas.pixels.data());
    }
    count_pixels(state);
}
// Third argument: fibers on (1) or tearing alone (0).
BENCHMARK(BM_TornEdge)
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 1})
    ->Args({1920, 1080, 0})
    ->Args({3840, 2160, 0})
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Surface detail and grunge map
// ---------------------------------------------------------------------------

// Water stains, smudges and dust, with the sixteen creases spread over the
// sheet. `variant` changes every seed, so each call gets keys of its own.
RenderSettings surface_marks(int32_t variant) {
    RenderSettings s;
    s.water_strength = 0.8f;
    s.water_seed = 7 + variant;
    s.smudge_strength = 0.7f;
    s.smudge_seed = 11 + variant;
    s.dust_strength = 1.0f;
    s.dust_seed = 19 + variant;
    for (int32_t i = 0; i < 16; ++i) {
        CreaseStyle c;
        c.strength = 1.0f;
        c.width = 8.0f;
        const double t = i / 16.0;
        c.start_x = 0.05 + 0.5 * t;
        c.start_y = i % 2 == 0 ? 0.05 : 0.95;
        c.end_x = 0.45 + 0.5 * t;
        c.end_y = i % 2 == 0 ? 0.95 : 0.05;
        c.seed = 100 * variant + i;
        if (i == 0) {
            s.crease = c;
        } else {
            s.extra_creases.push_back(c);
        }
    }
    return s;
}

// The base stage alone (stains, smudges, dust), as after a mark edit.
void BM_SurfaceBase(benchmark::State& state) {
    const auto w = static_cast<int32_t>(state.range(0));
    const auto h = static_cast<int32_t>(state.range(1));
    const RenderSettings s = surface_marks(0);
    for (auto _ : state) {
        std::shared_ptr<SurfaceDetail> maps = build_surface_base(w, h, s, 0, {});
        benchmark::DoNotOptimize(maps->multiply.pixels.data());
    }
    count_pixels(state);
}
BENCHMARK(BM_SurfaceBase)->Apply(size_args);

// Sixteen creases drawn over cached base maps with cached shapes: what a
// crease shading edit costs (the maps are copied and every crease drawn).
// shape_MiB is what the sixteen shapes ask of the 96 MiB shape cache; when it
// is larger, the shapes evict each other and are rebuilt on every call.
void BM_SurfaceCreasesWarm(benchmark::State& state) {
    const auto w = static_cast<int32_t>(state.range(0));
    const auto h = static_cast<int32_t>(state.range(1));
    const RenderSettings s = surface_marks(0);
    build_surface_detail(w, h, s, 0, {});  // fills the base and shape caches
    for (auto _ : state) {
        std::shared_ptr<SurfaceDetail> maps = build_surface_detail(w, h, s, 0, {});
        benchmark::DoNotOptimize(maps->multiply.pixels.data());
    }
    count_pixels(state);
    const SurfaceMapSize map = surface_map_size(w, h);
    double shape_bytes = 0.0;
    for (int32_t i = 0; i < 16; ++i) {
        const CreaseStyle& c = i == 0 ? s.crease : s.extra_creases[i - 1];
        shape_bytes += static_cast<double>(
            crease_shape_bytes(*crease_shape(w, h, map.width, map.height, c, {})));
    }
    state.counters["shape_MiB"] = shape_bytes / (1024.0 * 1024.0);
}
BENCHMARK(BM_SurfaceCreasesWarm)->Apply(size_args);

// A first request: base maps, sixteen crease shapes and their drawing, all
// cache misses (new seeds every iteration).
void BM_SurfaceDetailCold(benchmark::State& state) {
    const auto w = static_cast<int32_t>(state.range(0));
    const auto h = static_cast<int32_t>(state.range(1));
    int32_t variant = 1000;
    for (auto _ : state) {
        const RenderSettings s = surface_marks(++variant);
        std::shared_ptr<const SurfaceDetail> maps = surface_detail(w, h, s, {});
        benchmark::DoNotOptimize(maps->multiply.pixels.data());
    }
    count_pixels(state);
}
BENCHMARK(BM_SurfaceDetailCold)->Apply(size_args);

// The grunge tile is 256 x 256 whatever the layer size; built uncached.
void BM_GrungeMap(benchmark::State& state) {
    int32_t seed = 0;
    for (auto _ : state) {
        std::shared_ptr<Image> grunge = build_grunge_map(++seed);
        benchmark::DoNotOptimize(grunge->pixels.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 256 * 256);
}
BENCHMARK(BM_GrungeMap)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvane

BENCHMARK_MAIN();
