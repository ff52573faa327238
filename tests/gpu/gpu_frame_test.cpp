// Whole frames on a device (a software one is accepted here) against the CPU
// renderer of the same settings, frames against themselves, and what the
// device keeps between frames.
#include "gpu/frame_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cpu/renderers.h"
#include "detail/frame_inputs.h"
#include "detail/image.h"
#include "geometry/geometry_build.h"
#include "gpu/gpu_device.h"
#include "gpu/gpu_error.h"
#include "gpu/gpu_frame.h"
#include "gpu/soft_shadow_pass.h"
#include "params/frame_settings.h"
#include "support/scoped_env.h"

namespace korvane {
namespace {

std::unique_ptr<GpuDevice> any_device(std::string& why) {
    test::ScopedEnv software("KORVANE_D3D11_SOFTWARE", "1");
    try {
        return create_device();
    } catch (const std::exception& e) {
        why = e.what();
    }
    return nullptr;
}

// An opaque card with a colour ramp and a dark bar (so that a misplaced
// lookup shows), inside a transparent margin.
Image card(int32_t w, int32_t h, int32_t margin) {
    Image image(w, h);
    for (int32_t y = margin; y < h - margin; ++y) {
        for (int32_t x = margin; x < w - margin; ++x) {
            float* p = image.pixel(x, y);
            const bool bar = y > h / 2 - 3 && y < h / 2 + 3;
            p[0] = bar ? 0.1f : 0.3f + 0.6f * static_cast<float>(x) / static_cast<float>(w);
            p[1] = bar ? 0.1f : 0.8f - 0.5f * static_cast<float>(y) / static_cast<float>(h);
            p[2] = bar ? 0.2f : 0.5f;
            p[3] = 1.0f;
        }
    }
    return image;
}

struct Difference {
    double max = 0;                    // largest channel difference, in 1/255
    double mean = 0;                   // mean channel difference, in 1/255
    double share = 0;                  // share of pixels with a channel off by more than 2/255
    double max_inner = 0;              // largest channel difference away from edges, in 1/255
    int32_t inner_x = 0, inner_y = 0;  // where
    double inner_share = 0;            // share of pixels away from edges off by more than 2/255
};

// Pixels where antialiasing shows: within a pixel of one whose CPU frame at
// four samples differs from the CPU frame at one. There the two paths cover
// different samples: the CPU takes a 2 x 2 grid, Direct3D its rotated
// standard pattern, and no Direct3D 11 call moves the samples. Elsewhere the
// sample positions cannot matter.
std::vector<uint8_t> antialiased_pixels(const Image& four, const Image& one) {
    std::vector<uint8_t> changed(four.pixel_count(), 0);
    for (std::size_t i = 0; i < four.pixel_count(); ++i) {
        for (int c = 0; c < 4; ++c) {
            if (std::abs(four.pixels[4 * i + c] - one.pixels[4 * i + c]) > 0.5f / 255.0f)
                changed[i] = 1;
        }
    }
    std::vector<uint8_t> close_to(four.pixel_count(), 0);
    for (int32_t y = 0; y < four.height; ++y) {
        for (int32_t x = 0; x < four.width; ++x) {
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t xx = std::clamp(x + dx, 0, four.width - 1);
                    const int32_t yy = std::clamp(y + dy, 0, four.height - 1);
                    if (changed[static_cast<std::size_t>(yy) * four.width + xx])
                        close_to[static_cast<std::size_t>(y) * four.width + x] = 1;
                }
            }
        }
    }
    return close_to;
}

// `edges` marks the pixels left out of max_inner (none when empty).
Difference compare(const Image& gpu, const Image& cpu, const std::vector<uint8_t>& edges = {}) {
    Difference d;
    double sum = 0;
    std::size_t over = 0, inner_over = 0;
    for (int32_t y = 0; y < cpu.height; ++y) {
        for (int32_t x = 0; x < cpu.width; ++x) {
            double worst = 0;
            for (int c = 0; c < 4; ++c) {
                const double e = std::abs(gpu.pixel(x, y)[c] - cpu.pixel(x, y)[c]) * 255.0;
                worst = std::max(worst, e);
                sum += e;
            }
            d.max = std::max(d.max, worst);
            if (worst > 2.0) ++over;
            const std::size_t i = static_cast<std::size_t>(y) * cpu.width + x;
            if (edges.empty() || !edges[i]) {
                if (worst > 2.0) ++inner_over;
                if (worst > d.max_inner) {
                    d.max_inner = worst;
                    d.inner_x = x;
                    d.inner_y = y;
                }
            }
        }
    }
    d.mean = sum / (4.0 * static_cast<double>(cpu.pixel_count()));
    d.share = static_cast<double>(over) / static_cast<double>(cpu.pixel_count());
    d.inner_share = static_cast<double>(inner_over) / static_cast<double>(cpu.pixel_count());
    return d;
}

class GpuFrame : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = any_device(why_);
        if (!device_) GTEST_SKIP() << "no Direct3D 11 device: " << why_;
        layer_ = card(120, 90, 12);
        geometry_ = build_geometry(layer_, FoldSettings{}, {});
    }

    Image gpu(const RenderSettings& s, const FrameInputs& inputs = {}) {
        RenderStats stats;
        Image out = render_gpu_frame(*device_, layer_, geometry_, s, inputs, {}, stats);
        EXPECT_EQ(stats.adapter, device_->adapter);
        EXPECT_LE(stats.upload_ms, stats.submit_ms);
        EXPECT_LE(stats.submit_ms, stats.readback_ms);
        return out;
    }

    Image cpu(const RenderSettings& s, const FrameInputs& inputs = {}) {
        return render_folded_sheet(layer_, *geometry_, s, inputs, {});
    }

    // The GPU frame against the CPU's, the antialiased pixels set apart.
    Difference against_cpu(const Image& g, RenderSettings s, const FrameInputs& inputs = {}) {
        const Image c = cpu(s, inputs);
        EXPECT_EQ(g.width, c.width);
        EXPECT_EQ(g.height, c.height);
        if (g.width != c.width || g.height != c.height) return {1e9, 1e9, 1, 1e9};
        if (s.aa_samples == 1) return compare(g, c);
        s.aa_samples = 1;
        return compare(g, c, antialiased_pixels(c, cpu(s, inputs)));
    }

    std::string why_;
    std::unique_ptr<GpuDevice> device_;
    Image layer_;
    std::shared_ptr<const Geometry> geometry_;
};

// What may differ, per look, in 1/255 of a channel, and in shares of the
// frame's pixels.
//
// With one sample both paths shade the pixel centre with the same arithmetic,
// single against double precision: `one` bounds every pixel (the quarter-size
// shadow blur aside, below) but a share `kOneSampleOutliers` of them. Those
// lie along the bends of a shut bundle, where front faces set back by the
// bundle's height meet the outer layer's back: there a sample can take the
// other layer, or the other layer's light, on one path and not on the other
// (measured: up to 40/255 on 0.19 % of the pixels; 88/255 on 0.02 % for the
// open sheet seen at an angle).
//
// With four, the sample positions differ: the CPU takes a 2 x 2 grid,
// Direct3D its rotated standard pattern. At edges a pixel may then hold one
// sample more or less of either side (63.75 = a quarter of full contrast);
// `edge_share` bounds the share of pixels off by more than 2/255 there. Away
// from edges (where the CPU's own four samples agree with its centre) a
// rotated sample can still catch a sliver of a flap that neither the grid
// nor the centre reaches, or a layer of a shut bundle ordered by its height
// rather than its camera depth: at most a quarter of full contrast, on
// `inner_share` of the pixels.
struct Look {
    const char* name;
    void (*set)(RenderSettings&);
    double one;          // largest difference at one sample
    double edge_share;   // four samples: share of pixels off by more than 2/255
    double inner_share;  // four samples: the same away from edges
};

constexpr double kOneSample = 2.0;
constexpr double kOneSampleOutliers = 0.0025;
constexpr double kQuarterContrast = 64.0;

const Look kLooks[] = {
    {"mid-fold, lit", [](RenderSettings& s) { s.unfold_progress = 60; }, kOneSample, 0.02, 0.001},
    {"unlit",
     [](RenderSettings& s) {
         s.unfold_progress = 60;
         s.paper_lighting = 0;
     },
     kOneSample, 0.02, 0.001},
    {"closing bundle head-on", [](RenderSettings& s) { s.unfold_progress = 30; }, kOneSample, 0.02,
     0.002},
    {"closing bundle at an angle",
     [](RenderSettings& s) {
         s.unfold_progress = 30;
         s.view_yaw = 0.6;
         s.view_pitch = 0.4;
     },
     kOneSample, 0.02, 0.002},
    {"open sheet at an angle",
     [](RenderSettings& s) {
         s.unfold_progress = 75;
         s.view_yaw = -0.5;
         s.view_pitch = 0.3;
     },
     kOneSample, 0.02, 0.001},
    // Below softness 4 the blur runs at full size with the CPU's taps; the
    // shadow's rim adds edges where the sheet's outline casts it.
    {"drop shadow, softness 0",
     [](RenderSettings& s) {
         s.unfold_progress = 60;
         s.drop_shadow = 0.8f;
         s.shadow_softness = 0;
     },
     kOneSample, 0.04, 0.001},
    {"drop shadow, softness 3",
     [](RenderSettings& s) {
         s.unfold_progress = 60;
         s.drop_shadow = 0.8f;
         s.shadow_softness = 3;
     },
     kOneSample, 0.04, 0.001},
    // From softness 4 the GPU blurs a quarter-size mask, and samples it back
    // bilinearly: the shadow spreads by about a mask texel more than the
    // CPU's full-size blur, up to 12/255 over the whole soft rim.
    {"drop shadow, softness 12",
     [](RenderSettings& s) {
         s.unfold_progress = 60;
         s.drop_shadow = 0.8f;
         s.shadow_softness = 12;
     },
     16.0, 0.2, 0.2},
    {"shake",
     [](RenderSettings& s) {
         s.unfold_progress = 60;
         s.shake_x = 7.5f;
         s.shake_y = -4.0f;
         s.shake_rotation = 0.12f;
     },
     kOneSample, 0.02, 0.001},
};

TEST_F(GpuFrame, AgreesWithTheCpuFrame) {
    for (const Look& look : kLooks) {
        for (const int samples : {4, 1}) {
            SCOPED_TRACE(std::string(look.name) + ", " + std::to_string(samples) + " samples");
            RenderSettings s;
            look.set(s);
            s.aa_samples = samples;
            const Image g = gpu(s);
            const Difference d = against_cpu(g, s);
            std::printf(
                "  %-28s %d samples: max %.2f mean %.4f share>2 %.5f, away from edges: "
                "max %.2f share>2 %.5f\n",
                look.name, samples, d.max, d.mean, d.share, d.max_inner, d.inner_share);
            if (samples == 1) {
                // The quarter-size blur spreads over the whole soft rim.
                const bool blurred = look.one > kOneSample;
                EXPECT_LE(d.share, blurred ? look.edge_share : kOneSampleOutliers);
                EXPECT_LE(d.max, 1.5 * kQuarterContrast);
            } else {
                EXPECT_LE(d.max, kQuarterContrast);
                EXPECT_LE(d.share, look.edge_share);
                EXPECT_LE(d.inner_share, look.inner_share);
                EXPECT_LE(d.max_inner, std::max(look.one, kQuarterContrast));
            }
            // The card must be there: a frame that draws nothing agrees only
            // with an empty reference.
            double alpha = 0;
            for (std::size_t i = 0; i < g.pixel_count(); ++i) alpha += g.pixels[4 * i + 3];
            EXPECT_GT(alpha, 100.0);
        }
    }
}

TEST_F(GpuFrame, TheSameFrameTwiceIsIdentical) {
    RenderSettings s;
    s.unfold_progress = 45;
    s.view_yaw = 0.3;
    s.drop_shadow = 0.7f;
    s.shadow_softness = 6;
    const Image a = gpu(s);
    const Image b = gpu(s);
    EXPECT_TRUE(a.pixels == b.pixels);
}

// Labels of everything a frame may create; the second frame of the same
// content at the same size creates none of them.
const char* const kCreations[] = {
    "Float color target",
    "Camera depth",
    "Resolved float image",
    "Readback texture",
    "Source texture",
    "Face material texture",
    "Shadow composite target",
    "Soft shadow mask",
    "Original material buffer",
    "Posed material buffer",
    "Material index buffer",
    "Edge partition index buffer",
    "Material texture",
    "Grunge texture",
    "Contour distance field",
    "Torn edge atlas",
    "High precision fiber mip chain",
    "Paper surface atlas",
};

std::vector<uint64_t> creation_counts() {
    std::vector<uint64_t> counts;
    for (const char* label : kCreations) counts.push_back(gpu_call_count(label));
    return counts;
}

TEST_F(GpuFrame, ASecondFrameCreatesNothingTheFirstMade) {
    FrameInputs inputs;
    inputs.back_image = std::make_shared<const Image>(card(20, 20, 0));
    // A look with every map: texture, border, stains, torn edges with
    // fibers, surface marks, a soft drop shadow.
    RenderSettings s;
    s.unfold_progress = 50;
    s.drop_shadow = 0.5f;
    s.texture_strength = 0.5f;
    s.border_width = 2;
    s.stain_strength = 0.5f;
    s.tear_strength = 1;
    s.fiber_strength = 1;
    s.water_strength = 0.4f;
    const std::vector<uint64_t> before = creation_counts();
    gpu(s, inputs);
    const std::vector<uint64_t> first = creation_counts();
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_GT(first[i], before[i]) << kCreations[i] << " was not made by the first frame";
    }
    s.unfold_progress = 55;  // the next frame of the animation
    gpu(s, inputs);
    const std::vector<uint64_t> second = creation_counts();
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(second[i], first[i]) << kCreations[i];
    }
}

TEST_F(GpuFrame, ANewOutputSizeKeepsMaterialBuffersAndPartitions) {
    RenderSettings s;
    s.unfold_progress = 50;
    gpu(s);
    const uint64_t targets = gpu_call_count("Float color target");
    const uint64_t buffers = gpu_call_count("Original material buffer");
    const uint64_t partitions = gpu_call_count("Edge partition index buffer");
    FrameInputs larger;
    larger.out_width = 150;
    larger.out_height = 110;
    larger.out_offset_x = -15;
    larger.out_offset_y = -10;
    const Image out = gpu(s, larger);
    EXPECT_EQ(out.width, 150);
    EXPECT_EQ(out.height, 110);
    EXPECT_EQ(gpu_call_count("Float color target"), targets + 1);
    EXPECT_EQ(gpu_call_count("Original material buffer"), buffers);
    EXPECT_EQ(gpu_call_count("Edge partition index buffer"), partitions);
    // And the larger window still shows the CPU's picture.
    const Difference d = against_cpu(out, s, larger);
    EXPECT_LE(d.inner_share, 0.002) << "worst at " << d.inner_x << ", " << d.inner_y;
    s.aa_samples = 1;
    const Difference one = against_cpu(gpu(s, larger), s, larger);
    EXPECT_LE(one.share, kOneSampleOutliers);
}

TEST_F(GpuFrame, AnOpaqueRectangleHasNoFringeAndATranslucentOneHas) {
    RenderSettings s;
    s.unfold_progress = 50;
    s.aa_samples = 1;
    // The card fills the layer: every pixel opaque, nothing to split.
    layer_ = card(96, 72, 0);
    geometry_ = build_geometry(layer_, FoldSettings{}, {});
    gpu(s);
    const MaterialBuffers& opaque = device_->material_buffers.front();
    ASSERT_TRUE(opaque.partition);
    EXPECT_EQ(opaque.partition->fringe_count, 0u);
    EXPECT_FALSE(opaque.partition->fringe);
    EXPECT_EQ(opaque.partition->interior_count, geometry_->indices.size());

    // Half-transparent paper inside the outline is fringe too: drawn with
    // depth writes it would hide a layer drawn after it.
    for (int32_t y = 30; y < 40; ++y) {
        for (int32_t x = 0; x < 96; ++x) layer_.pixel(x, y)[3] = 0.5f;
    }
    geometry_ = build_geometry(layer_, FoldSettings{}, {});
    const Image g = gpu(s);
    const MaterialBuffers& translucent = device_->material_buffers.front();
    ASSERT_TRUE(translucent.partition);
    EXPECT_GT(translucent.partition->fringe_count, 0u);
    EXPECT_EQ(translucent.partition->fringe_count + translucent.partition->interior_count,
              geometry_->indices.size());
    const Difference d = against_cpu(g, s);
    std::printf("  translucent band: max %.2f share>2 %.5f\n", d.max, d.share);
    EXPECT_LE(d.share, 2 * kOneSampleOutliers);
}

TEST(SoftShadowMask, FullResolutionBelowSoftnessFourQuarterFromIt) {
    struct Case {
        float softness;
        int32_t w, h;
    };
    const Case cases[] = {{0, 101, 67}, {3, 101, 67}, {3.99f, 101, 67}, {4, 101, 67}, {12, 8, 5}};
    const int32_t expected[][2] = {{101, 67}, {101, 67}, {101, 67}, {26, 17}, {2, 2}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        int32_t mw = 0, mh = 0;
        shadow_mask_size(cases[i].w, cases[i].h, cases[i].softness, mw, mh);
        EXPECT_EQ(mw, expected[i][0]) << cases[i].softness;
        EXPECT_EQ(mh, expected[i][1]) << cases[i].softness;
    }
}

TEST_F(GpuFrame, SoftnessThreeBlursAFullSizeMaskAndFourAQuarterSize) {
    RenderSettings s;
    s.unfold_progress = 60;
    s.drop_shadow = 0.8f;
    s.shadow_softness = 3;
    gpu(s);
    EXPECT_EQ(device_->targets.mask_width, layer_.width);
    EXPECT_EQ(device_->targets.mask_height, layer_.height);
    s.shadow_softness = 4;
    gpu(s);
    EXPECT_EQ(device_->targets.mask_width, (layer_.width + 3) / 4);
    EXPECT_EQ(device_->targets.mask_height, (layer_.height + 3) / 4);
}

TEST_F(GpuFrame, BrokenMeshesAreRefusedAsTheCpuRefusesThem) {
    auto broken = std::make_shared<Geometry>(*geometry_);
    broken->indices.back() = static_cast<uint32_t>(broken->positions.size());
    geometry_ = broken;
    RenderSettings s;
    RenderStats stats;
    try {
        render_gpu_frame(*device_, layer_, geometry_, s, {}, {}, stats);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Mesh index out of range");
    }
}

TEST_F(GpuFrame, LabelledFailuresNameTheirLabelAndResult) {
    RenderSettings s;
    s.unfold_progress = 60;
    s.drop_shadow = 0.5f;
    struct Case {
        const char* label;
        int32_t samples;
    };
    // Targets are made again for a new sample count, so each case asks for
    // the other one than the device last had.
    const Case cases[] = {{"Float MSAA support", 4},
                          {"Readback texture", 1},
                          {"GPU readback", 4},
                          {"Shadow composite output", 1},
                          {"Source texture", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Fresh targets and content, so the labelled call is made.
        device_->targets = GpuTargets{};
        device_->content = ContentTextures{};
        test::ScopedEnv fail(kGpuFailVariable, c.label);
        s.aa_samples = c.samples;
        RenderStats stats;
        try {
            render_gpu_frame(*device_, layer_, geometry_, s, {}, {}, stats);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string(c.label) + " (0x80004005)");
        }
    }
    // The device renders again once nothing fails.
    s.aa_samples = 1;
    s.shadow_softness = 3;
    const Image after = gpu(s);
    EXPECT_LE(against_cpu(after, s).share, kOneSampleOutliers);
}

}  // namespace
}  // namespace korvane
