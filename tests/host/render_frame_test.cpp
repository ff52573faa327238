#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "diag/log.h"
#include "geometry/geometry_build.h"
#include "host/render_frame.h"
#include "support/fake_host.h"
#include "support/scoped_env.h"

namespace korvane {
namespace {

using Buffer = test::HostBuffer;

class RenderFrameTest : public ::testing::Test {
protected:
    void SetUp() override { in_data_ = host_.in; }
    // The render's own lines; whether a GPU attempt was made (and its lines)
    // depends on the machine and on the frames rendered before.
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        for (const std::string& line : host_.log_lines()) {
            if (line.rfind("GPU ", 0) != 0) lines.push_back(line);
        }
        return lines;
    }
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

// An 8-bit layer with one opaque square of a single colour.
Buffer plain_square_layer(int w, int h, PF_Pixel8 colour) {
    Buffer b(w, h, PF_PixelFormat_ARGB32);
    for (int y = h / 4; y < 3 * h / 4; ++y) {
        for (int x = w / 4; x < 3 * w / 4; ++x) b.px8(x, y) = colour;
    }
    return b;
}

bool same(const PF_Pixel8& a, const PF_Pixel8& b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

std::string text_of(const PF_Pixel8& p) {
    return std::to_string(p.alpha) + "," + std::to_string(p.red) + "," + std::to_string(p.green) +
           "," + std::to_string(p.blue);
}

constexpr PF_Pixel8 kSquareColour{255, 200, 30, 90};

// Rectangular paper is the whole layer in the paper colour, with the layer
// printed on it as a photo: its content comes from a copy taken before the
// fill.
TEST_F(RenderFrameTest, RectangularPaperCarriesTheLayerAsAPhotoOnThePaperColour) {
    Buffer in = plain_square_layer(16, 12, kSquareColour);
    Buffer out(16, 12, PF_PixelFormat_ARGB32);
    FrameSettings s;
    s.render.paper_shape = PaperShape::kRectangular;
    s.render.base_paper_color = {0.2f, 0.4f, 0.6f, 1};
    // One sample per pixel, so the corner pixels are whole paper (four
    // samples read a quarter texel beyond the layer's edge there).
    s.render.aa_samples = 1;
    EXPECT_EQ(error_of(in, out, s), "");
    const PF_Pixel8 paper{255, 51, 102, 153};
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{15, 0}, std::pair{0, 11},
                               std::pair{15, 11}, std::pair{1, 6}}) {
        EXPECT_TRUE(same(out.px8(x, y), paper)) << x << "," << y << ": " << text_of(out.px8(x, y));
    }
    for (const auto& [x, y] : {std::pair{4, 3}, std::pair{8, 6}, std::pair{11, 8}}) {
        EXPECT_TRUE(same(out.px8(x, y), kSquareColour))
            << x << "," << y << ": " << text_of(out.px8(x, y));
    }
}

// Moving the photo moves the layer's content over the sheet, not the sheet:
// the sheet keeps the layer's outline and shows bare paper where the photo
// has moved away.
TEST_F(RenderFrameTest, MovedPhotoShiftsTheContentWithinTheSheet) {
    Buffer in = plain_square_layer(16, 12, kSquareColour);
    Buffer out(16, 12, PF_PixelFormat_ARGB32);
    FrameSettings s;
    s.render.photo_x = 0.25f;  // a quarter of the layer width: 4 pixels right
    EXPECT_EQ(error_of(in, out, s), "");
    const Rgba& paper = s.render.base_paper_color;
    const PF_Pixel8 bare{255, static_cast<uint8_t>(std::lround(paper.r * 255)),
                         static_cast<uint8_t>(std::lround(paper.g * 255)),
                         static_cast<uint8_t>(std::lround(paper.b * 255))};
    for (const int y : {4, 6}) {
        EXPECT_EQ(out.px8(1, y).alpha, 0);
        EXPECT_EQ(out.px8(13, y).alpha, 0) << "the photo does not widen the sheet";
        EXPECT_TRUE(same(out.px8(5, y), bare)) << text_of(out.px8(5, y));
        EXPECT_TRUE(same(out.px8(10, y), kSquareColour)) << text_of(out.px8(10, y));
    }
}

// The fiber probe: layer pixel (142, 120) of the finished frame, logged only
// with fibers on and the unfold progress within its 0.01 % window.
TEST_F(RenderFrameTest, FiberDiagnosticLineProbesOneFixedPixelInItsWindowOnly) {
    geometry_cache().clear();
    // Paper in the lower right quarter, around the probe, so that the folded
    // bundle covers it. The bundle shows the paper's back there, so the back
    // carries content whose colour changes from pixel to pixel: the probe
    // then shows which pixel it read.
    Buffer in(192, 160, PF_PixelFormat_ARGB32);
    for (int y = 82; y < 158; ++y) {
        for (int x = 98; x < 190; ++x) in.px8(x, y) = kSquareColour;
    }
    auto back = std::make_shared<Image>(192, 160);
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 192; ++x) {
            float* px = back->pixel(x, y);
            px[0] = static_cast<float>(x) / 191.0f;
            px[1] = static_cast<float>(y) / 159.0f;
            px[2] = 0.3f;
            px[3] = 1.0f;
        }
    }
    FrameImages images;
    images.back = back;
    const CanvasRect whole{};
    const struct {
        const char* name;
        float fiber_strength;
        double progress;
        CanvasRect output;  // `whole` for the whole canvas
        bool logged;
    } rows[] = {
        {"in the window", 0.8f, 73.685, whole, true},
        {"output window around the probe", 0.8f, 73.685, {100, 90, 92, 70}, true},
        {"output window away from the probe", 0.8f, 73.685, {0, 0, 96, 80}, true},
        {"below the window", 0.8f, 73.68, whole, false},
        {"above the window", 0.8f, 73.69, whole, false},
        {"fibers off", 0.0f, 73.685, whole, false},
    };
    std::string whole_frame_probe;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::ScopedLogDir log;
        Buffer out(192, 160, PF_PixelFormat_ARGB32);
        FrameSettings s;
        s.render.unfold_progress = row.progress;
        s.render.fiber_strength = row.fiber_strength;
        s.render.fiber_length = 5;
        s.render.fiber_width = 0.75f;
        CanvasRect rect = row.output;
        ASSERT_EQ(
            render_frame(in_data_, &in.world, &out.world, s, {0, 0, 192, 160}, true, rect, images),
            PF_Err_NONE);
        std::string probe;
        for (const std::string& line : log.lines()) {
            if (line.rfind("fiber diagnostic ", 0) == 0) probe = line;
        }
        if (!row.logged) {
            EXPECT_EQ(probe, "");
            continue;
        }
        float r = -1, g = -1, b = -1, a = -1, length = 0, width = 0;
        int format = 0, front = -1, back_flag = -1;
        ASSERT_EQ(std::sscanf(probe.c_str(),
                              "fiber diagnostic format=%d premul=%g,%g,%g alpha=%g front=%d "
                              "back=%d length=%g width=%g",
                              &format, &r, &g, &b, &a, &front, &back_flag, &length, &width),
                  9)
            << probe;
        EXPECT_EQ(format, PF_PixelFormat_ARGB32);
        EXPECT_EQ(front, 0);
        EXPECT_EQ(back_flag, 1);
        EXPECT_EQ(length, 5.0f);
        EXPECT_EQ(width, 0.75f);
        if (row.output.width == 0) {
            // The probed pixel is the frame's own, before conversion to 8 bits.
            const PF_Pixel8 p = out.px8(142, 120);
            ASSERT_GT(a, 0.0f) << "the probe must land on paper to show anything";
            EXPECT_NEAR(a * 255, p.alpha, 0.51);
            EXPECT_NEAR(r * 255 / a, p.red, 1.01) << probe;
            EXPECT_NEAR(g * 255 / a, p.green, 1.01) << probe;
            EXPECT_NEAR(b * 255 / a, p.blue, 1.01) << probe;
            // A neighbour differs, so the probe read this very pixel.
            EXPECT_NE(p.red, out.px8(141, 120).red);
            EXPECT_NE(p.green, out.px8(142, 119).green);
            whole_frame_probe = probe;
        } else if (row.output.x == 0) {
            // (142, 120) lies outside the rendered window: nothing to probe.
            EXPECT_EQ(std::string(probe, probe.find(" premul=")),
                      " premul=0,0,0 alpha=0 front=0 back=1 length=5 width=0.75");
        } else {
            // The same layer pixel, found through the window's offset.
            EXPECT_EQ(probe, whole_frame_probe);
        }
    }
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
