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
    std::vector<std::string> backends;  // of the "render backend=" lines
    std::vector<std::string> render_lines;
    std::optional<sim::Image> frame;
};

std::vector<std::string> backends_of(const Host& host) {
    std::vector<std::string> out;
    for (const std::string& line : log_lines_starting(host, "render backend=")) {
        out.push_back(line.substr(15, line.find(' ', 15) - 15));
    }
    return out;
}

void fold(Host& host) {
    host.set_input(card(kWidth, kHeight));
    host.set(Id{pid::kUnfoldProgress}, 60.0);
}

Outcome render_once(Host& host) {
    host.clear_log();
    RenderRequest req;
    req.depth = PixelFormat::Float32;
    const RenderResult r = host.smart_render(req);
    EXPECT_EQ(r.err, 0) << r.message;
    Outcome out;
    out.gpu_lines = log_lines_starting(host, "GPU ");
    out.backends = backends_of(host);
    out.render_lines = log_lines_starting(host, "render backend=");
    if (r.output) out.frame = r.output->to_image();
    return out;
}

// One folded frame on a fresh host with the given failure asked for, at four
// samples or (antialiasing off) one.
Outcome render_folded(const char* software, const char* fail, bool antialiasing = true) {
    std::optional<ScopedEnv> software_env, fail_env;
    if (software) software_env.emplace("KORVANE_D3D11_SOFTWARE", software);
    if (fail) fail_env.emplace("KORVANE_GPU_FAIL", fail);
    Host host(kPlugin);
    fold(host);
    if (!antialiasing) host.set(Id{pid::kEdgeAntialiasing}, 0.0);
    return render_once(host);
}

constexpr const char* kUnavailable = "GPU unavailable; CPU fallback with automatic retry";

TEST(GpuFallbackEndToEnd, EveryFailureGivesItsLineAndTheCpuFrame) {
    // The frames the GPU never renders: every attempt fails at the factory.
    const Outcome reference = render_folded("1", "DXGI factory");
    ASSERT_TRUE(reference.frame);
    ASSERT_FALSE(reference.gpu_lines.empty());
    EXPECT_EQ(reference.gpu_lines[0], "GPU attempt failed: DXGI factory (0x80004005)");
    const Outcome reference_one = render_folded("1", "DXGI factory", false);
    ASSERT_TRUE(reference_one.frame);

    // The cases need a device that renders frames (none here at all, or
    // wine's, whose shader compiler refuses the programs, skip).
    const Outcome plain = render_folded("1", nullptr);
    if (plain.gpu_lines != std::vector<std::string>{"GPU ready/recovered"}) {
        GTEST_SKIP() << "no device here that renders GPU frames: " << joined(plain.gpu_lines);
    }
    EXPECT_EQ(plain.backends, std::vector<std::string>{"D3D11"});
    // The GPU line names the adapter and times the frame's three stages,
    // each counted from the frame's start.
    ASSERT_EQ(plain.render_lines.size(), 1u);
    const std::string& gpu_line = plain.render_lines[0];
    const auto number = [&](const std::string& key) {
        const std::size_t at = gpu_line.find(" " + key + "=");
        EXPECT_NE(at, std::string::npos) << key;
        return at == std::string::npos ? -1.0 : std::stod(gpu_line.substr(at + key.size() + 2));
    };
    const double upload = number("gpu_upload_ms"), submit = number("gpu_submit_ms"),
                 readback = number("gpu_readback_ms");
    EXPECT_GT(upload, 0.0);
    EXPECT_LE(upload, submit);
    EXPECT_LE(submit, readback);
    const std::size_t adapter = gpu_line.rfind(" adapter=");
    ASSERT_NE(adapter, std::string::npos);
    EXPECT_GT(gpu_line.size(), adapter + 9) << "no adapter name: " << gpu_line;

    const char* const failures[] = {
        "D3D11 hardware device", "Pose shader",
        "Main pixel shader",     "Shadow composite shader",
        "Float color target",    "Camera depth view",
        "Source texture",        "Posed material buffer",
        "Readback texture",      "GPU readback",
    };
    for (const char* fail : failures) {
        SCOPED_TRACE(fail);
        const std::string line = std::string("GPU attempt failed: ") + fail + " (0x80004005)";
        // Four samples, then one, then the fallback.
        const Outcome o = render_folded("1", fail);
        EXPECT_EQ(o.gpu_lines, (std::vector<std::string>{line, line, kUnavailable}))
            << joined(o.gpu_lines);
        EXPECT_EQ(o.backends, std::vector<std::string>{"CPU"});
        ASSERT_TRUE(o.frame);
        EXPECT_TRUE(o.frame->pixels == reference.frame->pixels);
        // One sample asked for: one attempt, one line.
        const Outcome one = render_folded("1", fail, false);
        EXPECT_EQ(one.gpu_lines, (std::vector<std::string>{line, kUnavailable}))
            << joined(one.gpu_lines);
        ASSERT_TRUE(one.frame);
        EXPECT_TRUE(one.frame->pixels == reference_one.frame->pixels);
    }
}

// A device that cannot multisample the float target still renders, at one
// sample: the failed query gives its line once, then the reduced frame.
TEST(GpuFallbackEndToEnd, AFailedMsaaQueryFallsBackToOneSample) {
    const Outcome plain = render_folded("1", nullptr);
    if (plain.gpu_lines != std::vector<std::string>{"GPU ready/recovered"}) {
        GTEST_SKIP() << "no device here that renders GPU frames: " << joined(plain.gpu_lines);
    }
    const Outcome o = render_folded("1", "Float MSAA support");
    EXPECT_EQ(o.gpu_lines,
              (std::vector<std::string>{"GPU attempt failed: Float MSAA support (0x80004005)",
                                        "GPU recovered with reduced antialiasing"}))
        << joined(o.gpu_lines);
    EXPECT_EQ(o.backends, std::vector<std::string>{"D3D11"});
    const Outcome one = render_folded("1", nullptr, false);
    ASSERT_TRUE(o.frame && one.frame);
    EXPECT_TRUE(o.frame->pixels == one.frame->pixels);
}

// After a failure the frames go to the CPU; GPU Recovery and a device that
// works bring the GPU frames back.
TEST(GpuFallbackEndToEnd, RecoveryBringsGpuFramesBack) {
    const ScopedEnv software("KORVANE_D3D11_SOFTWARE", "1");
    Host host(kPlugin);
    fold(host);
    std::optional<ScopedEnv> fail;
    fail.emplace("KORVANE_GPU_FAIL", "Main vertex shader");
    const Outcome failed = render_once(host);
    ASSERT_FALSE(failed.gpu_lines.empty());
    EXPECT_EQ(failed.gpu_lines.back(), kUnavailable);
    EXPECT_EQ(failed.backends, std::vector<std::string>{"CPU"});
    fail.reset();
    // Falling back: the next frame does not try the GPU before its retry time.
    const Outcome waiting = render_once(host);
    EXPECT_TRUE(waiting.gpu_lines.empty()) << joined(waiting.gpu_lines);
    EXPECT_EQ(waiting.backends, std::vector<std::string>{"CPU"});

    ASSERT_EQ(host.user_changed_param(Id{pid::kGpuRecovery}).err, 0);
    const Outcome recovered = render_once(host);
    if (recovered.gpu_lines != std::vector<std::string>{"GPU ready/recovered"}) {
        GTEST_SKIP() << "no device here that renders GPU frames: " << joined(recovered.gpu_lines);
    }
    EXPECT_EQ(recovered.backends, std::vector<std::string>{"D3D11"});
    const Outcome again = render_once(host);
    EXPECT_TRUE(again.gpu_lines.empty()) << joined(again.gpu_lines);
    EXPECT_EQ(again.backends, std::vector<std::string>{"D3D11"});
    ASSERT_TRUE(recovered.frame && again.frame);
    EXPECT_TRUE(recovered.frame->pixels == again.frame->pixels);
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
