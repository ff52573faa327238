// GPU frames on several render threads at once, through the host: whatever
// the number of leases, every frame is the one a single thread renders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/integration_support.h"
#include "support/scoped_env.h"

namespace korvane::test {
namespace {

using sim::Host;
using sim::HostOptions;
using sim::Id;
using sim::PixelFormat;
using sim::RenderRequest;
using sim::RenderResult;

constexpr int kFrames = 12;

// Both hosts are set up here with the same card, controls and frame times, so a later difference
// can only come from threads and leases. The keyframes run from 20 at frame 0 to 90 at frame 11,
// the last of the twelve, so the unfold control changes during the run.
std::vector<RenderResult> render_animation(Host& host, int threads) {
    host.set_input(card(72, 54));
    host.set_keyframes(Id{pid::kUnfoldProgress}, {{0, 20.0}, {host.frame_time(kFrames - 1), 90.0}});
    host.set(Id{pid::kDropShadowStrength}, 40.0);
    host.set(Id{pid::kShadowSoftness}, 3.0);
    std::vector<RenderRequest> requests;
    for (int f = 0; f < kFrames; ++f) {
        RenderRequest r;
        r.time = host.frame_time(f);
        r.depth = PixelFormat::Float32;
        requests.push_back(r);
    }
    // Cleared just before rendering, so the backend lines counted later belong to these frames
    // alone.
    host.clear_log();
    return host.render_many(requests, threads);
}

// A host older than 13.18 gets one lease, a current one two.
TEST(GpuRenderThreads, FourThreadsGiveTheFramesOfOneWithOneAndTwoLeases) {
    // Held for the whole test, so the single-thread host and both later hosts run under the same
    // switch.
    const ScopedEnv software("KORVANE_D3D11_SOFTWARE", "1");
    Host single(kPlugin);
    const std::vector<RenderResult> one = render_animation(single, 1);
    const std::vector<std::string> backends = log_lines_starting(single, "render backend=D3D11");
    // One D3D11 line is expected per frame; fewer than twelve means the reference holds frames the
    // GPU did not render, and comparing against it would prove nothing.
    if (backends.size() != static_cast<std::size_t>(kFrames)) {
        GTEST_SKIP() << "no device here that renders GPU frames: "
                     << joined(log_lines_starting(single, "GPU "));
    }
    struct Case {
        const char* name;
        A_long api_minor;
    };
    // The minor versions sit on either side of 18: 17 gets one lease, 28 two.
    for (const Case& c : {Case{"one lease (legacy host)", 17}, Case{"two leases", 28}}) {
        SCOPED_TRACE(c.name);
        HostOptions options;
        options.api_minor = c.api_minor;
        Host host(kPlugin, options);
        const std::vector<RenderResult> four = render_animation(host, 4);
        EXPECT_EQ(log_lines_starting(host, "render backend=D3D11").size(),
                  static_cast<std::size_t>(kFrames))
            << joined(log_lines_starting(host, "GPU "));
        for (int f = 0; f < kFrames; ++f) {
            const RenderResult& a = one[static_cast<std::size_t>(f)];
            const RenderResult& b = four[static_cast<std::size_t>(f)];
            ASSERT_EQ(a.err, 0) << f << ": " << a.message;
            ASSERT_EQ(b.err, 0) << f << ": " << b.message;
            // The comparison uses one rectangle for both images, so the rectangles must match
            // first.
            ASSERT_EQ(a.result_rect, b.result_rect);
            const sim::Difference d = sim::compare(*a.output, *b.output, a.result_rect);
            EXPECT_EQ(d.max, 0.0) << "frame " << f << " differs at (" << d.x << ", " << d.y << ")";
        }
    }
}

}  // namespace
}  // namespace korvane::test
