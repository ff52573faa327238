// GPU attempts through the host, end to end: whatever fails on the device,
// the frame comes from the CPU, identical to a frame the GPU never touched,
// and the log says what failed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "integration/integration_support.h"
#include "support/scoped_env.h"

namespace korvane::test {
namespace {

using sim::Host;
using sim::Id;
using sim::PixelFormat;
using sim::RenderRequest;
using sim::RenderResult;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

struct Outcome {
    std::vector<std::string> gpu_lines;
    std::optional<sim::Image> frame;
};

// One folded frame on a fresh host with the given failure asked for.
Outcome render_folded(const char* software, const char* fail) {
    std::optional<ScopedEnv> software_env, fail_env;
    if (software) software_env.emplace("KORVANE_D3D11_SOFTWARE", software);
    if (fail) fail_env.emplace("KORVANE_GPU_FAIL", fail);
    Host host(kPlugin);
    host.set_input(card(kWidth, kHeight));
    host.set(Id{pid::kUnfoldProgress}, 60.0);
    RenderRequest req;
    req.depth = PixelFormat::Float32;
    const RenderResult r = host.smart_render(req);
    EXPECT_EQ(r.err, 0) << r.message;
    Outcome out;
    out.gpu_lines = log_lines_starting(host, "GPU ");
    if (r.output) out.frame = r.output->to_image();
    return out;
}

TEST(GpuFallbackEndToEnd, EveryFailureGivesItsLineAndTheCpuFrame) {
    // The frame the GPU never renders: every attempt fails at the factory.
    const Outcome reference = render_folded("1", "DXGI factory");
    ASSERT_TRUE(reference.frame);
    ASSERT_FALSE(reference.gpu_lines.empty());
    EXPECT_EQ(reference.gpu_lines[0], "GPU attempt failed: DXGI factory (0x80004005)");

    // The cases need a device that runs the pose pass (none here at all, or
    // wine's, whose shader compiler refuses the program, skip).
    const Outcome plain = render_folded("1", nullptr);
    if (plain.gpu_lines.empty() ||
        plain.gpu_lines[0] != "GPU attempt failed: GPU frame passes missing") {
        GTEST_SKIP() << "no device here that runs the pose pass: "
                     << (plain.gpu_lines.empty() ? "no attempt" : plain.gpu_lines[0]);
    }

    struct Case {
        const char* fail;
        std::string line;
    };
    const Case cases[] = {
        // The device renders the pose pass; the frame passes do not exist yet.
        {nullptr, "GPU attempt failed: GPU frame passes missing"},
        {"D3D11 hardware device", "GPU attempt failed: D3D11 hardware device (0x80004005)"},
        {"Pose shader", "GPU attempt failed: Pose shader (0x80004005)"},
        {"Shadow shader view", "GPU attempt failed: Shadow shader view (0x80004005)"},
        {"Posed material buffer", "GPU attempt failed: Posed material buffer (0x80004005)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail ? c.fail : "(nothing)");
        const Outcome o = render_folded("1", c.fail);
        // Four samples, then one, then the fallback.
        const std::vector<std::string> expected = {
            c.line, c.line, "GPU unavailable; CPU fallback with automatic retry"};
        EXPECT_EQ(o.gpu_lines, expected) << joined(o.gpu_lines);
        ASSERT_TRUE(o.frame);
        EXPECT_TRUE(o.frame->pixels == reference.frame->pixels);
    }
}

// Without the software switch, this machine's software rasterizer is no
// adapter: the attempt ends before any device exists.
TEST(GpuFallbackEndToEnd, ASoftwareAdapterIsRefusedUnlessAskedFor) {
    const Outcome o = render_folded(nullptr, nullptr);
    ASSERT_FALSE(o.gpu_lines.empty());
    if (o.gpu_lines[0] != "GPU attempt failed: No Direct3D 11 hardware adapter") {
        GTEST_SKIP() << "a hardware adapter is present: " << o.gpu_lines[0];
    }
    EXPECT_EQ(o.gpu_lines.back(), "GPU unavailable; CPU fallback with automatic retry");
}

}  // namespace
}  // namespace korvane::test
