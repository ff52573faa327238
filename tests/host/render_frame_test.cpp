#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "diag/log.h"
#include "geometry/geometry_build.h"
#include "host/render_frame.h"
#include "support/fake_host.h"

namespace korvane {
namespace {

using Buffer = test::HostBuffer;

class RenderFrameTest : public ::testing::Test {
protected:
    void SetUp() override { in_data_ = host_.in; }
    std::vector<std::string> log_lines() const { return host_.log_lines(); }
    std::string error_of(const Buffer& in, Buffer& out, const FrameSettings& s,
                         const FrameImages& images = {}) {
        CanvasRect rect{};
        try {
            render_frame(in_data_, &in.world, &out.world, s,
                         CanvasRect{0, 0, in.world.width, in.world.height}, true, rect, images);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }

    test::FakeHost host_;
    PF_InData in_data_{};
};

// An 8-bit layer with an opaque square and some colour.
Buffer square_layer(int w, int h) {
    Buffer b(w, h, PF_PixelFormat_ARGB32);
    for (int y = h / 4; y < 3 * h / 4; ++y) {
        for (int x = w / 4; x < 3 * w / 4; ++x) {
            b.px8(x, y) =
                PF_Pixel8{255, static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 5), 90};
        }
    }
    return b;
}

TEST_F(RenderFrameTest, OutputWithoutPixelsDoesNothing) {
    Buffer in = square_layer(8, 8);
    PF_EffectWorld no_pixels{};
    CanvasRect rect{};
    EXPECT_EQ(render_frame(in_data_, &in.world, &no_pixels, FrameSettings{}, {0, 0, 8, 8}, true,
                           rect, {}),
              PF_Err_NONE);
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(RenderFrameTest, UntouchedLayerPassesThroughWithoutALogLine) {
    Buffer in = square_layer(16, 12);
    Buffer out(16, 12, PF_PixelFormat_ARGB32, 8);
    std::memset(out.bytes.data(), 0xAB, out.bytes.size());
    EXPECT_EQ(error_of(in, out, FrameSettings{}), "");
    for (int y = 0; y < 12; ++y) {
        EXPECT_EQ(std::memcmp(&out.px8(0, y), &in.px8(0, y), 16 * 4), 0) << "row " << y;
    }
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(RenderFrameTest, FormatAndSuiteErrors) {
    Buffer in = square_layer(8, 8);
    Buffer out(8, 8, PF_PixelFormat_ARGB32);
    Buffer out16(8, 8, PF_PixelFormat_ARGB64);
    Buffer out_float(8, 8, PF_PixelFormat_ARGB128);
    EXPECT_EQ(error_of(in, out_float, FrameSettings{}), "Input/output depth mismatch");

    Buffer odd_in(8, 8, PF_FOURCC('a', 'b', 'c', 'd'));
    Buffer odd_out(8, 8, PF_FOURCC('a', 'b', 'c', 'd'));
    EXPECT_EQ(error_of(odd_in, odd_out, FrameSettings{}), "Unsupported AE pixel format");
    FrameSettings folded;
    folded.render.unfold_progress = 50;
    EXPECT_EQ(error_of(odd_in, odd_out, folded), "Unsupported image format");

    host_.pixel_format_error = 9;
    EXPECT_EQ(error_of(in, out, FrameSettings{}), "Unknown AE pixel format");
    host_.pixel_format_error = PF_Err_NONE;
    host_.world_suite_available = false;
    EXPECT_EQ(error_of(in, out, FrameSettings{}), "AE World Suite unavailable");
    EXPECT_EQ(host_.suites_held(), 0);
}

TEST_F(RenderFrameTest, LockedContourOfAnotherSizeIsAnError) {
    Buffer in = square_layer(8, 8);
    Buffer out(8, 8, PF_PixelFormat_ARGB32);
    FrameImages images;
    images.contour_ref = std::make_shared<const Image>(9, 8);
    EXPECT_EQ(error_of(in, out, FrameSettings{}, images), "Locked contour dimensions changed");
}

TEST_F(RenderFrameTest, LockedContourOverATransparentFrameShowsThePaperBack) {
    Buffer in(6, 6, PF_PixelFormat_ARGB32);  // fully transparent now
    Buffer out(6, 6, PF_PixelFormat_ARGB32);
    auto reference = std::make_shared<Image>(6, 6);
    for (std::size_t i = 0; i < reference->pixel_count(); ++i) reference->pixels[4 * i + 3] = 1.0f;
    FrameImages images;
    images.contour_ref = reference;
    // One sample per pixel, so that the layer's edge pixels are whole too
    // (four samples would read half a texel beyond it).
    FrameSettings settings;
    settings.render.aa_samples = 1;
    EXPECT_EQ(error_of(in, out, settings, images), "");
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            const PF_Pixel8 p = out.px8(x, y);
            EXPECT_EQ(p.alpha, 255);
            EXPECT_EQ(p.red, 240);  // default Paper Back Color
            EXPECT_EQ(p.blue, 240);
        }
    }
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("render backend=CPU format=", 0), 0u) << lines[0];
}

TEST_F(RenderFrameTest, FoldedFrameRendersOnTheCpuAndLogsItsSummary) {
    geometry_cache().clear();
    Buffer in = square_layer(40, 30);
    Buffer out(40, 30, PF_PixelFormat_ARGB32);
    FrameSettings s;
    s.render.unfold_progress = 40;
    CanvasRect rect{};  // legacy render: the canvas-sized area
    EXPECT_EQ(render_frame(in_data_, &in.world, &out.world, s, {0, 0, 40, 30}, false, rect, {}),
              PF_Err_NONE);
    EXPECT_EQ(rect, (CanvasRect{0, 0, 40, 30}));
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);  // geometry built, then the render summary
    EXPECT_EQ(lines[0].rfind("geometry built key=", 0), 0u);
    const std::string& r = lines[1];
    EXPECT_EQ(
        r.rfind("render backend=CPU format=" + std::to_string(PF_PixelFormat_ARGB32) +
                    " input=40x30(0,0) output=40x30(0,0) canvas=40x30 unfold=40.000 vertices=",
                0),
        0u)
        << r;
    EXPECT_NE(r.find(" gpu_upload_ms=0.000 gpu_submit_ms=0.000 gpu_readback_ms=0.000 "),
              std::string::npos);
    EXPECT_EQ(r.substr(r.size() - 17), "styles=0 adapter=") << r;
    // Something of the sheet is drawn, and not everything.
    int opaque = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) opaque += out.px8(x, y).alpha > 0;
    }
    EXPECT_GT(opaque, 0);
    EXPECT_LT(opaque, 40 * 30);
}

TEST(CopyWorld, HonoursOriginsAndClearsTheRest) {
    Buffer src(4, 3, PF_PixelFormat_ARGB32);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) src.px8(x, y) = {255, uint8_t(10 * x), uint8_t(10 * y), 1};
    }
    src.world.origin_x = 2;
    src.world.origin_y = 1;
    Buffer dst(5, 4, PF_PixelFormat_ARGB32, 4);
    std::memset(dst.bytes.data(), 0xEE, dst.bytes.size());
    copy_world(src.world, dst.world, 4, true);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            const PF_Pixel8 p = dst.px8(x, y);
            const int sx = x - 2, sy = y - 1;
            if (sx >= 0 && sx < 4 && sy >= 0 && sy < 3) {
                EXPECT_EQ(p.red, 10 * sx);
                EXPECT_EQ(p.green, 10 * sy);
                EXPECT_EQ(p.alpha, 255);
            } else {
                EXPECT_EQ(p.alpha, 0) << x << "," << y;
                EXPECT_EQ(p.red, 0);
            }
        }
    }
    // Without origins the copy is aligned at (0, 0).
    copy_world(src.world, dst.world, 4, false);
    EXPECT_EQ(dst.px8(1, 1).red, 10);
    EXPECT_EQ(dst.px8(1, 1).green, 10);
}

TEST(CopyWorld, OverlappingBuffersReadTheSourceBeforeWriting) {
    // The destination is the same memory moved one row down.
    Buffer mem(3, 4, PF_PixelFormat_ARGB32);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 3; ++x) mem.px8(x, y) = {255, uint8_t(y), 0, 0};
    }
    PF_EffectWorld src = mem.world;
    src.height = 3;
    PF_EffectWorld dst = mem.world;
    dst.data = mem.bytes.data() + mem.world.rowbytes;
    dst.height = 3;
    copy_world(src, dst, 4, false);
    EXPECT_EQ(mem.px8(0, 1).red, 0);
    EXPECT_EQ(mem.px8(0, 2).red, 1);
    EXPECT_EQ(mem.px8(2, 3).red, 2);
}

}  // namespace
}  // namespace korvane
