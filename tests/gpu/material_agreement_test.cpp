// The GPU frame against the CPU frame, look by look, on whatever device
// works (a software one is accepted). The CPU renderers are the reference:
// each look switches on one material feature, or a combination, and the two
// pictures must agree to within what the GPU path is known to do differently
// (see the tolerance of each look). Every look is drawn flat and folded, by
// the frame renderer, and by its passes with the material programs and every
// map bound by the test, so a fault shows whether it lies in a program or in
// what the renderer hands it.
//
// Set KORVANE_MATERIAL_DIFF_DIR to a folder to get, per look, the CPU and GPU
// frames and their difference (x16) as PNG files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpu/photo_layer.h"
#include "cpu/renderers.h"
#include "detail/frame_inputs.h"
#include "detail/image.h"
#include "geometry/geometry.h"
#include "geometry/geometry_build.h"
#include "gpu/frame_renderer.h"
#include "gpu/gpu_device.h"
#include "gpu/gpu_frame.h"
#include "gpu/material_draw.h"
#include "params/frame_settings.h"
#include "support/png_writer.h"
#include "support/scoped_env.h"

namespace korvane {
namespace {

constexpr double kLevel = 1.0 / 255.0;

// How far a look's GPU frame may stray, channel by channel, in 1/255 steps:
// the largest difference, the mean, and the share of channels beyond 2/255.
struct Tolerance {
    double max = 0;
    double mean = 0;
    double share = 0;
};

struct Difference {
    double max = 0;
    double mean = 0;
    double share = 0;
};

// Premultiplied frames of one size.
Difference difference(const Image& a, const Image& b) {
    Difference d;
    const std::size_t n = a.pixels.size();
    std::size_t beyond = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double e = std::abs(static_cast<double>(a.pixels[i]) - b.pixels[i]) / kLevel;
        d.max = std::max(d.max, e);
        d.mean += e;
        if (e > 2.0) ++beyond;
    }
    d.mean /= static_cast<double>(n);
    d.share = static_cast<double>(beyond) / static_cast<double>(n);
    return d;
}

uint8_t byte(double v) {
    return static_cast<uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
}

void write_frame(const std::string& path, const Image& image) {
    std::vector<uint8_t> bytes;
    bytes.reserve(image.pixels.size());
    for (float v : image.pixels) bytes.push_back(byte(v));
    test::write_png(path, image.width, image.height, 4, bytes);
}

// |a - b| sixteen times over, opaque, so a difference of one level shows.
void write_difference(const std::string& path, const Image& a, const Image& b) {
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < a.height; ++y) {
        for (int32_t x = 0; x < a.width; ++x) {
            const float* p = a.pixel(x, y);
            const float* q = b.pixel(x, y);
            const double alpha = std::abs(p[3] - q[3]);
            for (int c = 0; c < 3; ++c)
                bytes.push_back(
                    byte(16 * std::max(std::abs(p[c] - q[c]), static_cast<float>(alpha))));
        }
    }
    test::write_png(path, a.width, a.height, 3, bytes);
}

// Small content images with detail at every scale the lookups can show.
Image gradient_image(int32_t w, int32_t h, bool clear_corner) {
    Image img(w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            float* p = img.pixel(x, y);
            const bool check = ((x / 4) + (y / 4)) % 2 == 0;
            p[0] = static_cast<float>(x) / w;
            p[1] = check ? 0.8f : 0.3f;
            p[2] = static_cast<float>(y) / h;
            p[3] = clear_corner && x < w / 3 && y < h / 3 ? 0.25f : 1.0f;
        }
    }
    return img;
}

struct Look {
    const char* name;
    std::function<void(RenderSettings&, FrameInputs&)> apply;
    // The folded frame's; the flat frame must always meet kFlat.
    Tolerance folded;
    // The folded frame's when the frame renderer draws the look with the main
    // pixel program (no material step is on): set for those looks only.
    Tolerance main_program{};
};

void PrintTo(const Look& look, std::ostream* os) {
    *os << look.name;
}

class MaterialAgreement : public ::testing::TestWithParam<Look> {
protected:
    static void SetUpTestSuite() {
        test::ScopedEnv software("KORVANE_D3D11_SOFTWARE", "1");
        try {
            device_ = create_device().release();
        } catch (const std::exception& e) {
            why_ = new std::string(e.what());
            return;
        }
        layer_ = new std::shared_ptr<const Image>(
            std::make_shared<const Image>(test::photo_layer(160, 120)));
        geometry_ =
            new std::shared_ptr<const Geometry>(build_geometry(layer(), FoldSettings{}, {}));
    }
    static void TearDownTestSuite() {
        delete geometry_;
        delete layer_;
        delete device_;
        delete why_;
        geometry_ = nullptr;
        layer_ = nullptr;
        device_ = nullptr;
        why_ = nullptr;
    }

    static const Image& layer() { return **layer_; }

    // The look's settings and inputs. As the render driver does, a photo
    // placement without Front Content places the layer itself.
    static void apply(const Look& look, RenderSettings& s, FrameInputs& inputs) {
        look.apply(s, inputs);
        if (!inputs.front_image && photo_transform_active(s)) inputs.front_image = *layer_;
    }

    // Through the frame renderer, or through its passes with the material
    // programs and every map bound by the test (`programs`).
    static Image render(bool programs, const std::shared_ptr<const Geometry>& g,
                        const RenderSettings& s, const FrameInputs& inputs) {
        if (programs) return test::draw_material_frame(*device_, layer(), g, s, inputs);
        RenderStats stats;
        return render_gpu_frame(*device_, layer(), g, s, inputs, {}, stats);
    }

    // The look's flat and folded frames against the CPU's.
    void flat(bool programs);
    void folded_sheet(bool programs);

    static inline GpuDevice* device_ = nullptr;
    static inline std::string* why_ = nullptr;
    static inline std::shared_ptr<const Image>* layer_ = nullptr;
    static inline std::shared_ptr<const Geometry>* geometry_ = nullptr;
};

// Tolerances: max and mean in 1/255 steps, share a fraction. Measured on
// llvmpipe, with a margin of about half again over the mean and the share.
//
// kFlat: the flat programs read the layer and every map at the CPU's own
// sample points, so what is left is float against double rounding (measured:
// at most 0.004 of a level).
const Tolerance kFlat{0.05, 0.005, 0};
// The folded frame shades every sample at the CPU's sample point too, so
// inside the sheet the programs agree to a small fraction of a level. The
// largest differences sit on single pixels of the outline, the fold lines and
// the crease where the sheet turns under: there the device covers its own
// sample points (no Direct3D 11 call moves them), a pixel centre on an edge
// falls to one side by the device's rule and to both by the CPU's, and the
// translucent fringe blends in draw order. Measured: max 88 (the red inner
// border at the outline), mean up to 0.014, share up to 0.044 %.
const Tolerance kFolded{100, 0.021, 0.0007};
// The same with one sample: the pixel centres on an edge remain (measured
// 152 on one pixel, mean 0.012, share 0.029 %).
const Tolerance kFoldedOneSample{255, 0.018, 0.00045};
// Shaken: the vertex positions move by a rotation in float, so more outline
// pixels change coverage (measured: max 87, mean 0.11, share 0.22 %).
const Tolerance kFoldedShaken{100, 0.16, 0.0033};
// A torn edge ends the sheet inside the layer, so no hard outline is left;
// what differs is the fiber level, which the device picks from the screen
// derivatives and the CPU from the triangle's footprint (measured: max 7.8,
// mean 0.020, share 0.061 %). The torn sheet casts its self shadow through
// the fine fiber shadow program.
const Tolerance kFoldedTorn{10, 0.03, 0.0009};
// Halftone dots in a folded frame are softened over the cells one screen
// pixel spans (from the derivatives of the screen coordinates) where the CPU
// softens over 0.6 / dot size cells: every dot edge differs (measured: max
// 74, mean 2.7, share 20 %, the finest dots of the zero scales included).
const Tolerance kFoldedHalftone{90, 3.9, 0.29};
// Everything at once, colour halftone included, on a torn sheet (measured:
// max 25, mean 0.62, share 7.8 %).
const Tolerance kFoldedFull{35, 0.93, 0.117};
// A nearly shut bundle: many layer edges lie on top of each other at the
// outline, and the soft edges of the upper layers are translucent over the
// lower ones. Both paths draw the opaque samples first and the translucent
// ones after; the device blends the translucent ones over each other in draw
// order, the CPU by their depth, so where two translucent edges overlap the
// two pick different layers (measured: max 143, mean 0.20, share 0.77 %;
// before the CPU drew opaque samples first, max 167, mean 0.46, share 1.5 %:
// a lower layer's print showed through the opaque paper above it).
const Tolerance kFoldedBundle{160, 0.3, 0.0116};
// Without a material step the frame renderer draws with the main pixel
// program, which shades at the device's own sample points: the layer is read
// there rather than at the CPU's, and its detail shows in the figures
// (measured: max 46, mean 0.057, share 0.36 %; shaken max 85, mean 0.16,
// share 0.52 %).
const Tolerance kMainProgram{100, 0.085, 0.0054};
const Tolerance kMainProgramShaken{100, 0.24, 0.0078};

// Writes the frames when asked, prints the figures and checks them.
void expect_agreement(const std::string& name, const Image& cpu, const Image& gpu,
                      const Tolerance& tolerance) {
    ASSERT_EQ(gpu.width, cpu.width);
    ASSERT_EQ(gpu.height, cpu.height);
    if (const char* dir = std::getenv("KORVANE_MATERIAL_DIFF_DIR")) {
        const std::string base = std::string(dir) + "/" + name;
        write_frame(base + "_cpu.png", cpu);
        write_frame(base + "_gpu.png", gpu);
        write_difference(base + "_diff.png", cpu, gpu);
    }
    const Difference d = difference(cpu, gpu);
    std::printf("%-30s max %8.3f  mean %7.4f  beyond 2/255 %7.4f%%\n", name.c_str(), d.max, d.mean,
                100.0 * d.share);
    EXPECT_LE(d.max, tolerance.max) << name;
    EXPECT_LE(d.mean, tolerance.mean) << name;
    EXPECT_LE(d.share, tolerance.share) << name;
}

// A folded frame seen a little from the side: both faces, a bend, and a flap
// casting its self shadow on the sheet.
RenderSettings folded() {
    RenderSettings s;
    s.unfold_progress = 92;
    s.view_yaw = 0.35;
    s.view_pitch = -0.25;
    return s;
}

void MaterialAgreement::flat(bool programs) {
    const Look& look = GetParam();
    RenderSettings s;
    FrameInputs inputs;
    apply(look, s, inputs);
    expect_agreement(std::string(programs ? "programs_flat_" : "flat_") + look.name,
                     render_flat_sheet(layer(), s, inputs, {}),
                     render(programs, nullptr, s, inputs), kFlat);
}

void MaterialAgreement::folded_sheet(bool programs) {
    const Look& look = GetParam();
    RenderSettings s = folded();
    FrameInputs inputs;
    apply(look, s, inputs);
    const bool main = !programs && !needs_material_stack(s, inputs);
    expect_agreement(std::string(programs ? "programs_folded_" : "folded_") + look.name,
                     render_folded_sheet(layer(), **geometry_, s, inputs, {}),
                     render(programs, *geometry_, s, inputs),
                     main ? look.main_program : look.folded);
}

// The material programs on their own: always the material program, every
// input bound by the test.
TEST_P(MaterialAgreement, ProgramsDrawTheCpuFlatFrame) {
    if (device_ == nullptr) GTEST_SKIP() << "no Direct3D 11 device: " << *why_;
    flat(true);
}

TEST_P(MaterialAgreement, ProgramsDrawTheCpuFoldedFrame) {
    if (device_ == nullptr) GTEST_SKIP() << "no Direct3D 11 device: " << *why_;
    folded_sheet(true);
}

// The whole GPU frame as the effect renders it.
TEST_P(MaterialAgreement, GpuFlatFrameMatchesTheCpu) {
    if (device_ == nullptr) GTEST_SKIP() << "no Direct3D 11 device: " << *why_;
    flat(false);
}

TEST_P(MaterialAgreement, GpuFoldedFrameMatchesTheCpu) {
    if (device_ == nullptr) GTEST_SKIP() << "no Direct3D 11 device: " << *why_;
    folded_sheet(false);
}

// Shared content images, made once.
std::shared_ptr<const Image> front_content() {
    static const auto image = std::make_shared<const Image>(gradient_image(37, 29, true));
    return image;
}
std::shared_ptr<const Image> back_content() {
    static const auto image = std::make_shared<const Image>(gradient_image(23, 41, false));
    return image;
}
std::shared_ptr<const Image> texture_source() {
    static const auto image = std::make_shared<const Image>(gradient_image(19, 13, true));
    return image;
}

void texture(RenderSettings& s, TextureBlend blend) {
    s.texture_strength = 0.8f;
    s.texture_scale = 0.7f;
    s.texture_brightness = 0.05f;
    s.texture_blend = blend;
}

void surface_marks(RenderSettings& s) {
    s.crease.strength = 0.6f;
    s.water_strength = 0.6f;
    s.smudge_strength = 0.5f;
    s.dust_strength = 0.7f;
}

void torn_edges(RenderSettings& s) {
    s.damage_strength = 0.7f;
    s.damage_depth = 9;
    s.tear_strength = 1;
    s.tear_width = 8;
    s.fiber_strength = 1;
    s.fiber_density = 1;
    s.fiber_length = 6.6f;
    s.fiber_width = 3;
}

void full_look(RenderSettings& s, FrameInputs& in) {
    texture(s, TextureBlend::kSoftLight);
    s.border_width = 4;
    s.stain_strength = 0.8f;
    s.stain_scale = 0.5f;
    s.print_wear_strength = 0.5f;
    s.print_mode = PrintMode::kColour;
    s.print_mix = 0.6f;
    s.dot_size = 3;
    s.wrinkle_strength = 0.6f;
    s.wrinkle_scale = 0.5f;
    surface_marks(s);
    torn_edges(s);
    in.back_image = back_content();
}

const Look kLooks[] = {
    {"default", [](RenderSettings&, FrameInputs&) {}, kFolded, kMainProgram},
    {"texture_original",
     [](RenderSettings& s, FrameInputs&) { texture(s, TextureBlend::kOriginal); }, kFolded},
    {"texture_multiply",
     [](RenderSettings& s, FrameInputs&) { texture(s, TextureBlend::kMultiply); }, kFolded},
    {"texture_soft_light",
     [](RenderSettings& s, FrameInputs&) { texture(s, TextureBlend::kSoftLight); }, kFolded},
    {"texture_source_turned",
     [](RenderSettings& s, FrameInputs& in) {
         texture(s, TextureBlend::kMultiply);
         s.texture_x = 0.1f;
         s.texture_y = -0.2f;
         s.texture_rotation = 0.6f;
         in.texture_image = texture_source();
     },
     kFolded},
    {"inner_border",
     [](RenderSettings& s, FrameInputs&) {
         s.border_width = 5;
         s.border_softness = 2;
         s.border_color = {0.9f, 0.2f, 0.1f, 1};
     },
     kFolded},
    {"stains",
     [](RenderSettings& s, FrameInputs&) {
         s.stain_strength = 0.9f;
         s.stain_scale = 0.4f;
     },
     kFolded},
    {"print_wear",
     [](RenderSettings& s, FrameInputs&) {
         s.print_wear_strength = 0.9f;
         s.print_wear_range = 20;
     },
     kFolded},
    {"halftone_black_white",
     [](RenderSettings& s, FrameInputs&) {
         s.print_mode = PrintMode::kBlackAndWhite;
         s.dot_size = 4;
     },
     kFoldedHalftone},
    {"halftone_colour",
     [](RenderSettings& s, FrameInputs&) {
         s.print_mode = PrintMode::kColour;
         s.dot_size = 4;
         s.print_contrast = 1.2f;
     },
     kFoldedHalftone},
    {"wrinkles",
     [](RenderSettings& s, FrameInputs&) {
         s.wrinkle_strength = 0.8f;
         s.wrinkle_scale = 0.4f;
     },
     kFolded},
    {"surface_marks", [](RenderSettings& s, FrameInputs&) { surface_marks(s); }, kFolded},
    {"front_content", [](RenderSettings&, FrameInputs& in) { in.front_image = front_content(); },
     kFolded},
    {"back_content", [](RenderSettings&, FrameInputs& in) { in.back_image = back_content(); },
     kFolded},
    {"mirrored_back",
     [](RenderSettings& s, FrameInputs& in) {
         in.back_image = back_content();
         s.mirror_back = true;
     },
     kFolded},
    // The layer itself placed as the photo.
    {"photo_placement",
     [](RenderSettings& s, FrameInputs&) {
         s.photo_x = 0.08f;
         s.photo_y = -0.05f;
         s.photo_scale = 0.7f;
         s.photo_rotation = 0.3f;
         s.photo_opacity = 0.8f;
     },
     kFolded},
    {"photo_of_front_content",
     [](RenderSettings& s, FrameInputs& in) {
         s.photo_x = 0.08f;
         s.photo_y = -0.05f;
         s.photo_scale = 0.7f;
         s.photo_rotation = 0.3f;
         s.photo_opacity = 0.8f;
         in.front_image = front_content();
     },
     kFolded},
    {"torn_edges_fibers", [](RenderSettings& s, FrameInputs&) { torn_edges(s); }, kFoldedTorn},
    {"full", full_look, kFoldedFull},
    // Every scale and width at 0: the programs floor them as the CPU does
    // (no division by zero, no endless repeat).
    {"zero_scales",
     [](RenderSettings& s, FrameInputs&) {
         texture(s, TextureBlend::kOriginal);
         s.texture_scale = 0;
         s.stain_strength = 0.8f;
         s.stain_scale = 0;
         s.wrinkle_strength = 0.5f;
         s.wrinkle_scale = 0;
         s.border_width = 3;
         s.border_softness = 0;
         s.print_wear_strength = 0.7f;
         s.print_wear_range = 0;
         s.print_mode = PrintMode::kBlackAndWhite;
         s.dot_size = 0;
         s.photo_scale = 0;
     },
     kFoldedHalftone},
    // Nearly shut: the bundle shows its outside, the back with its content,
    // layers ordered by their height in the bundle.
    {"bundle_back_content",
     [](RenderSettings& s, FrameInputs& in) {
         s.unfold_progress = 30;
         in.back_image = back_content();
         s.stain_strength = 0.6f;
     },
     kFoldedBundle},
    {"one_sample", [](RenderSettings& s, FrameInputs&) { s.aa_samples = 1; }, kFoldedOneSample,
     kFoldedOneSample},
    {"shaken",
     [](RenderSettings& s, FrameInputs&) {
         s.shake_x = 3.3f;
         s.shake_y = -2.1f;
         s.shake_rotation = 0.05f;
     },
     kFoldedShaken, kMainProgramShaken},
    // An output window reaching past the layer on every side, with a torn
    // edge: beyond the layer the torn-edge atlas repeats its edge texels.
    {"window_torn",
     [](RenderSettings& s, FrameInputs& in) {
         torn_edges(s);
         in.out_offset_x = -7;
         in.out_offset_y = -5;
         in.out_width = 175;
         in.out_height = 131;
     },
     kFoldedTorn},
};

INSTANTIATE_TEST_SUITE_P(Looks, MaterialAgreement, ::testing::ValuesIn(kLooks),
                         [](const ::testing::TestParamInfo<Look>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace korvane
