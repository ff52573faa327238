// The soak: an animation of several looks and content layers rendered through
// the host on eight threads, with renders stopped at random polls (in
// geometry builds, map builds and rasterisation). Every frame that was not
// stopped must equal the frame a fresh host renders on one thread, bit for
// bit, and a stopped frame rendered again must too.
//
// KORVANE_SOAK_FRAMES sets the number of frames (default: a short run for
// the test suite); scripts/soak runs the long one and reports its figures.
#include <gtest/gtest.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "integration/integration_support.h"

namespace korvane::test {
namespace {

using sim::Color;
using sim::Host;
using sim::Id;
using sim::Keyframe;
using sim::LayerRef;
using sim::RenderRequest;
using sim::RenderResult;

constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr int kThreads = 8;
constexpr int kDefaultFrames = 16;

int soak_frames() {
    const char* text = std::getenv("KORVANE_SOAK_FRAMES");
    if (text == nullptr || *text == '\0') return kDefaultFrames;
    return std::max(1, std::atoi(text));
}

// Peak resident memory of this process so far, in KiB (0 when unknown).
long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

// Heap bytes in use now, in MiB, where the C library can tell (glibc);
// -1 elsewhere.
long heap_in_use_mib() {
#if defined(__GLIBC__)
    return static_cast<long>(mallinfo2().uordblks / 1024 / 1024);
#else
    return -1;
#endif
}

struct Layers {
    LayerRef front, back, texture;
};

// One look: the controls it sets on top of the defaults, over `frames`
// frames starting at `first`. Each keys the fold seed and the seeds of its
// maps so that the geometry and the maps change every few frames: builds,
// not only cache hits, meet the stops.
using Look = std::function<void(Host&, const Layers&, int first, int frames)>;

void key_over(Host& host, A_long id, int first, int frames, double from, double to) {
    host.set_keyframes(Id{id},
                       {{host.frame_time(first), from}, {host.frame_time(first + frames - 1), to}});
}

// Seeds step every four frames.
void key_seed(Host& host, A_long id, int first, int frames, int base) {
    std::vector<Keyframe> keys;
    for (int f = 0; f < frames; f += 4) {
        keys.push_back({host.frame_time(first + f), double(base + f / 4), sim::Interp::Hold});
    }
    host.set_keyframes(Id{id}, keys);
}

const Look kLooks[] = {
    // Plain fold with a drop shadow, turning in view.
    [](Host& host, const Layers&, int first, int frames) {
        key_over(host, pid::kUnfoldProgress, first, frames, 0.0, 100.0);
        key_over(host, pid::kHorizontalView, first, frames, -20.0, 25.0);
        key_seed(host, pid::kFoldSeed, first, frames, 100);
        host.set(Id{pid::kDropShadowStrength}, 40.0);
    },
    // Torn, fibrous, damaged edges with back content.
    [](Host& host, const Layers& layers, int first, int frames) {
        key_over(host, pid::kUnfoldProgress, first, frames, 100.0, 10.0);
        key_seed(host, pid::kFoldSeed, first, frames, 200);
        key_seed(host, pid::kTearSeed, first, frames, 10);
        key_seed(host, pid::kDamageSeed, first, frames, 30);
        host.set(Id{pid::kTearStrength}, 70.0);
        host.set(Id{pid::kFiberStrength}, 60.0);
        host.set(Id{pid::kEdgeDamageStrength}, 50.0);
        host.set(Id{pid::kBackContent}, layers.back);
    },
    // Surface marks, old creases and a halftone print over front content.
    [](Host& host, const Layers& layers, int first, int frames) {
        key_over(host, pid::kUnfoldProgress, first, frames, 20.0, 95.0);
        key_seed(host, pid::kFoldSeed, first, frames, 300);
        key_seed(host, pid::kWaterStainSeed, first, frames, 40);
        key_seed(host, pid::kOldCreaseSeed, first, frames, 50);
        host.set(Id{pid::kWaterStainStrength}, 60.0);
        host.set(Id{pid::kSmudgeStrength}, 50.0);
        host.set(Id{pid::kDustStrength}, 70.0);
        host.set(Id{pid::kOldCreaseStrength}, 80.0);
        host.set(Id{pid::kPrintMode}, 2.0);
        host.set(Id{pid::kFrontContent}, layers.front);
    },
    // Rectangular paper carrying a moved photo, a texture layer, wrinkles,
    // stains and shake.
    [](Host& host, const Layers& layers, int first, int frames) {
        key_over(host, pid::kUnfoldProgress, first, frames, 5.0, 100.0);
        key_over(host, pid::kVerticalView, first, frames, 15.0, -10.0);
        key_seed(host, pid::kFoldSeed, first, frames, 400);
        host.set(Id{pid::kPaperShape}, 2.0);
        host.set(Id{pid::kPhotoHorizontalPosition}, 10.0);
        host.set(Id{pid::kTextureSource}, layers.texture);
        host.set(Id{pid::kTextureStrength}, 50.0);
        host.set(Id{pid::kWrinkleStrength}, 60.0);
        host.set(Id{pid::kStainStrength}, 40.0);
        host.set(Id{pid::kHorizontalShake}, 4.0);
    },
};
constexpr int kLookCount = static_cast<int>(std::size(kLooks));

// Every control a look sets, put back to its default before the next look.
constexpr A_long kLookControls[] = {
    pid::kUnfoldProgress,     pid::kHorizontalView,     pid::kVerticalView,
    pid::kFoldSeed,           pid::kDropShadowStrength, pid::kTearSeed,
    pid::kDamageSeed,         pid::kTearStrength,       pid::kFiberStrength,
    pid::kEdgeDamageStrength, pid::kBackContent,        pid::kWaterStainSeed,
    pid::kOldCreaseSeed,      pid::kWaterStainStrength, pid::kSmudgeStrength,
    pid::kDustStrength,       pid::kOldCreaseStrength,  pid::kPrintMode,
    pid::kFrontContent,       pid::kPaperShape,         pid::kPhotoHorizontalPosition,
    pid::kTextureSource,      pid::kTextureStrength,    pid::kWrinkleStrength,
    pid::kStainStrength,      pid::kHorizontalShake,
};

Layers add_layers(Host& host) {
    host.set_input(card(kWidth, kHeight));
    Layers layers;
    layers.front = host.add_layer("front", card(kWidth, kHeight, 0, 5));
    layers.back = host.add_layer("back", card(kWidth, kHeight, 2, 11));
    layers.texture = host.add_layer("texture", card(kWidth, kHeight, 0, 7));
    return layers;
}

// Renders frames [first, first + count) of look `look` with `requests`
// (already timed) on `threads` threads, after resetting the look's controls.
std::vector<RenderResult> render_look(Host& host, const Layers& layers, int look, int first,
                                      int count, const std::vector<RenderRequest>& requests,
                                      int threads) {
    for (const A_long id : kLookControls) host.reset(Id{id});
    kLooks[look](host, layers, first, count);
    return host.render_many(requests, threads);
}

struct Tally {
    int frames = 0, finished = 0, cancelled = 0, cancelled_in_geometry = 0;
    int retried = 0;
};

TEST(SoakThreads, EightThreadsWithStopsGiveTheFramesOfOneThread) {
    const ScopedEnv trace("KORVANE_MFR_TRACE", "");
    const int frames = soak_frames();
    const auto started = std::chrono::steady_clock::now();
    std::mt19937 random(20261216);

    // The reference: a fresh host, one thread, no stops. Its polls per frame
    // bound where a stop may land.
    std::vector<std::vector<RenderResult>> reference(kLookCount);
    {
        Host host(kPlugin);
        const Layers layers = add_layers(host);
        for (int look = 0; look < kLookCount; ++look) {
            const int first = frames * look / kLookCount;
            const int count = frames * (look + 1) / kLookCount - first;
            if (count == 0) continue;
            std::vector<RenderRequest> requests(static_cast<std::size_t>(count));
            for (int f = 0; f < count; ++f) {
                requests[static_cast<std::size_t>(f)].time = host.frame_time(first + f);
            }
            reference[look] = render_look(host, layers, look, first, count, requests, 1);
        }
    }

    Tally tally;
    {
        Host host(kPlugin);
        const Layers layers = add_layers(host);
        for (int look = 0; look < kLookCount; ++look) {
            const int first = frames * look / kLookCount;
            const int count = frames * (look + 1) / kLookCount - first;
            if (count == 0) continue;
            std::vector<RenderRequest> requests(static_cast<std::size_t>(count));
            for (int f = 0; f < count; ++f) {
                RenderRequest& r = requests[static_cast<std::size_t>(f)];
                r.time = host.frame_time(first + f);
                // Every third frame, on average, is stopped at a random poll
                // of the polls its reference render made.
                const int polls =
                    std::max(1, reference[look][static_cast<std::size_t>(f)].abort_polls);
                if (random() % 3 == 0) {
                    r.abort_after_polls = 1 + static_cast<int>(random() % polls);
                }
            }
            const std::vector<RenderResult> results =
                render_look(host, layers, look, first, count, requests, kThreads);
            std::vector<RenderRequest> retries;
            std::vector<int> retried_frames;
            for (int f = 0; f < count; ++f) {
                const RenderResult& got = results[static_cast<std::size_t>(f)];
                const RenderResult& want = reference[look][static_cast<std::size_t>(f)];
                const int frame = first + f;
                ++tally.frames;
                ASSERT_EQ(want.err, 0) << "frame " << frame << ": " << want.message;
                EXPECT_TRUE(got.host_errors.empty()) << "frame " << frame << ":\n"
                                                     << joined(got.host_errors);
                if (got.err == PF_Interrupt_CANCEL) {
                    ASSERT_TRUE(got.abort_requested) << "frame " << frame;
                    ++tally.cancelled;
                    // Only the geometry build reports progress, and it ends
                    // below 100 %.
                    if (!got.progress.empty()) ++tally.cancelled_in_geometry;
                    RenderRequest again = requests[static_cast<std::size_t>(f)];
                    again.abort_after_polls = -1;
                    retries.push_back(again);
                    retried_frames.push_back(f);
                    continue;
                }
                ASSERT_EQ(got.err, 0) << "frame " << frame << ": " << got.message;
                ++tally.finished;
                ASSERT_EQ(got.result_rect, want.result_rect) << "frame " << frame;
                const sim::Difference d = sim::compare(*got.output, *want.output, want.result_rect);
                EXPECT_EQ(d.max, 0.0)
                    << "frame " << frame << " differs at (" << d.x << ", " << d.y << ")";
            }
            // A stopped frame renders in full the next time.
            const std::vector<RenderResult> again = host.render_many(retries, kThreads);
            for (std::size_t i = 0; i < again.size(); ++i) {
                const int f = retried_frames[i];
                const RenderResult& want = reference[look][static_cast<std::size_t>(f)];
                ASSERT_EQ(again[i].err, 0) << "frame " << first + f << ": " << again[i].message;
                ++tally.retried;
                const sim::Difference d =
                    sim::compare(*again[i].output, *want.output, want.result_rect);
                EXPECT_EQ(d.max, 0.0) << "frame " << first + f << " after a stop";
            }
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    reference.clear();  // the reference frames
    std::cout << "soak: " << tally.frames << " frames on " << kThreads << " threads, "
              << tally.finished << " finished, " << tally.cancelled << " stopped ("
              << tally.cancelled_in_geometry << " during a geometry build), " << tally.retried
              << " rendered again; peak resident memory " << peak_rss_kib() / 1024
              << " MiB; heap still in use after both hosts closed " << heap_in_use_mib() << " MiB; "
              << seconds << " s" << std::endl;
    EXPECT_EQ(tally.frames, frames);
    EXPECT_GT(tally.cancelled, 0) << "no stop landed";
    EXPECT_EQ(tally.retried, tally.cancelled);
}

}  // namespace
}  // namespace korvane::test
