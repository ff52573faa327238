// The two CPU renderers must draw the same unfolded sheet: the rasterizer
// with a real fold geometry posed flat and seen head-on, and the flat
// renderer that reads the layer directly.
//
// "Inside the sheet" is every pixel whose distance from the paper's final
// outline (the layer's, or the damaged and torn one) is above 2 pixels: the
// pixel, its four antialiasing samples and the texels the bilinear lookups
// reach around them then all lie on paper, so no sample of either renderer
// meets the outline or the 0.006 coverage cut. Nearer the outline the two
// legitimately differ: a pixel centre is either covered by the mesh or not,
// while the flat renderer shows every texel with alpha above 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "cpu/frame_maps.h"
#include "cpu/photo_sheet_fixture.h"
#include "cpu/renderers.h"
#include "detail/contour_field.h"
#include "detail/image.h"
#include "geometry/geometry.h"
#include "geometry/geometry_build.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

constexpr double kLevel = 1.0 / 255.0;
constexpr double kInside = 2.0;

// Every paper effect that the flat renderer shares with the folded one.
RenderSettings surface_look() {
    RenderSettings s;
    s.aa_samples = 1;
    s.texture_strength = 0.55f;
    s.texture_scale = 1.06f;
    s.border_width = 3;
    s.border_softness = 1;
    s.stain_strength = 0.87f;
    s.stain_scale = 0.48f;
    s.print_wear_strength = 0.35f;
    s.print_mode = PrintMode::kColour;
    s.print_mix = 0.5f;
    s.dot_size = 3;
    s.print_contrast = 1.1f;
    s.wrinkle_strength = 0.5f;
    s.wrinkle_scale = 0.55f;
    s.crease.strength = 0.6f;
    s.water_strength = 0.6f;
    s.smudge_strength = 0.5f;
    s.dust_strength = 0.7f;
    return s;
}

// The same with the outline eaten by edge damage: coverage is the layer read
// through the damage mask.
RenderSettings damaged_look() {
    RenderSettings s = surface_look();
    s.damage_strength = 0.73f;
    s.damage_depth = 9.4f;
    return s;
}

// The damaged outline also torn and frayed: coverage then comes from the
// torn-edge atlas and its fibers.
RenderSettings edges_look() {
    RenderSettings s = damaged_look();
    s.tear_strength = 1;
    s.tear_width = 8;
    s.fiber_strength = 1;
    s.fiber_density = 1;
    s.fiber_length = 6.6f;
    s.fiber_width = 3;
    return s;
}

struct Look {
    const char* name;
    RenderSettings settings;
};

// The distance field of the paper as it finally ends, as the renderers see
// it (both looks draw an inner border, so the field is always built).
ContourField final_outline(const Image& layer, const RenderSettings& s) {
    const FrameMaps maps = prepare_frame_maps(layer, s, {});
    // Without a border, wear or damage the frame needs no field: the
    // layer's own outline is the paper's.
    return maps.contour ? *maps.contour : build_contour_field(layer);
}

bool inside(const ContourField& field, int x, int y) {
    return field.distance[static_cast<std::size_t>(y) * field.width + x] > kInside;
}

class RendererAgreement : public test::PhotoSheetTest {
protected:
};

// One sample per pixel. A pixel centre that lies exactly on an edge shared
// by two triangles (or on a vertex shared by several) is covered, shaded and
// composited once per triangle, so a translucent texel of alpha a comes out
// as 1 - (1 - a)^k with the same straight colour; opaque paper is unchanged.
// The middle grid line of the mesh passes through pixel centres whenever the
// content width is odd (155 here), so such pixels exist. Everything else
// must agree to within one 8-bit level.
TEST_F(RendererAgreement, FoldedSheetPosedFlatMatchesTheFlatRenderer) {
    ASSERT_FALSE(geometry().indices.empty());
    ASSERT_EQ(static_cast<int>(geometry().content_width) % 2, 1);
    const struct {
        int off_x, off_y, width, height;  // output window in layer pixels
    } windows[] = {{0, 0, 0, 0}, {-7, -5, 180, 140}, {23, 17, 90, 70}};
    for (const Look& look : {Look{"surface", surface_look()}, Look{"damaged", damaged_look()},
                             Look{"edges", edges_look()}}) {
        const ContourField field = final_outline(layer(), look.settings);
        ASSERT_EQ(field.width, layer().width);
        for (const auto& w : windows) {
            SCOPED_TRACE(std::string(look.name) + " window " + std::to_string(w.off_x));
            const RenderSettings& s = look.settings;
            FrameInputs in;
            in.out_offset_x = w.off_x;
            in.out_offset_y = w.off_y;
            in.out_width = w.width;
            in.out_height = w.height;
            const Image folded = render_folded_sheet(layer(), geometry(), s, in, {});
            const Image flat = render_flat_sheet(layer(), s, in, {});
            ASSERT_EQ(folded.width, flat.width);
            ASSERT_EQ(folded.height, flat.height);

            double largest = 0;  // premultiplied, where the flat picture is opaque
            long checked = 0, opaque = 0, repeated = 0;
            for (int y = 0; y < flat.height; ++y) {
                for (int x = 0; x < flat.width; ++x) {
                    const int lx = x + w.off_x, ly = y + w.off_y;
                    if (lx < 0 || ly < 0 || lx >= field.width || ly >= field.height) continue;
                    if (!inside(field, lx, ly)) continue;
                    ++checked;
                    const float* f = folded.pixel(x, y);
                    const float* p = flat.pixel(x, y);
                    const double a = p[3], A = f[3];
                    ASSERT_GT(a, 0.0) << x << "," << y;
                    // Straight colour: the flat colour at the folded alpha.
                    for (int c = 0; c < 3; ++c) {
                        ASSERT_NEAR(f[c], p[c] / a * A, kLevel)
                            << "channel " << c << " at " << x << "," << y;
                    }
                    if (a == 1.0) {
                        ++opaque;
                        for (int c = 0; c < 4; ++c)
                            largest = std::max(largest, std::abs(double(f[c]) - p[c]));
                        continue;
                    }
                    // Alpha: the flat alpha composited over itself k >= 1 times.
                    int k = 1;
                    if (A > a + kLevel) {
                        ASSERT_LT(A, 1.0) << x << "," << y;
                        k = static_cast<int>(std::lround(std::log1p(-A) / std::log1p(-a)));
                        ++repeated;
                    }
                    ASSERT_GE(k, 1) << x << "," << y;
                    EXPECT_NEAR(A, 1.0 - std::pow(1.0 - a, k), kLevel)
                        << "alpha at " << x << "," << y << ": flat " << a;
                }
            }
            if (w.off_x == 0) {
                std::printf(
                    "%s: %ld pixels inside, %ld opaque, largest difference there %.3g "
                    "(%.4f levels); %ld translucent pixels drawn more than once\n",
                    look.name, checked, opaque, largest, largest * 255, repeated);
                RecordProperty(std::string(look.name) + "_largest_difference",
                               std::to_string(largest));
            }
            EXPECT_GT(opaque, checked / 2);
            EXPECT_GT(checked, 2000);
            EXPECT_LE(largest, kLevel);
        }
    }
}

// The value the folded renderer gives pixel (x, y) of an unfolded sheet with
// four samples and no procedural effect: each sample at (+-0.25, +-0.25)
// reads the four texels around it bilinearly, and their mean is the texels
// filtered by [1/8, 3/4, 1/8] in x and in y. So antialiasing is exactly a
// small blur of the flat picture, of weight 7/16 off the centre texel.
double four_sample_blur(const Image& flat, int x, int y, int c) {
    constexpr double kTap[3] = {0.125, 0.75, 0.125};
    double sum = 0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
            sum += kTap[i + 1] * kTap[j + 1] * flat.pixel(x + i, y + j)[c];
    return sum;
}

// Pixels inside the sheet whose 3 x 3 neighbourhood is fully covered in the
// flat picture, so that no sample meets translucent paper (where a sample on
// a shared edge may be drawn twice, see above) and every difference comes
// from where the samples sit.
template <typename Visit>
void for_covered(const Image& flat, const ContourField& field, Visit&& visit) {
    for (int y = 1; y + 1 < flat.height; ++y) {
        for (int x = 1; x + 1 < flat.width; ++x) {
            if (!inside(field, x, y)) continue;
            bool covered = true;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) covered = covered && flat.pixel(x + i, y + j)[3] == 1;
            if (covered) visit(x, y);
        }
    }
}

TEST_F(RendererAgreement, AntialiasingIsTheBlurOfItsFourSamplePositions) {
    RenderSettings s;  // no paper effect
    s.aa_samples = 4;
    RenderSettings one = s;
    one.aa_samples = 1;
    const ContourField field = build_contour_field(layer());
    const Image folded = render_folded_sheet(layer(), geometry(), s, {}, {});
    const Image flat = render_flat_sheet(layer(), s, {}, {});
    const Image sharp = render_flat_sheet(layer(), one, {}, {});
    double folded_off = 0, flat_off = 0, unfiltered = 0;
    long count = 0;
    for_covered(sharp, field, [&](int x, int y) {
        ++count;
        for (int c = 0; c < 4; ++c) {
            const double blurred = four_sample_blur(sharp, x, y, c);
            folded_off = std::max(folded_off, std::abs(double(folded.pixel(x, y)[c]) - blurred));
            flat_off = std::max(flat_off, std::abs(double(flat.pixel(x, y)[c]) - blurred));
            unfiltered = std::max(unfiltered,
                                  std::abs(double(folded.pixel(x, y)[c]) - sharp.pixel(x, y)[c]));
        }
    });
    std::printf(
        "four samples against the blurred one-sample picture: folded %.3g, flat %.3g over %ld "
        "pixels (%.3g against the one-sample picture itself)\n",
        folded_off, flat_off, count, unfiltered);
    EXPECT_GT(count, 5000);
    EXPECT_LE(folded_off, 1e-5);
    EXPECT_LE(flat_off, 1e-5);
    // The layer's hard edges (the red block, the grain) make the blur show.
    EXPECT_GT(unfiltered, 10 * kLevel);
}

// With the material on, the samples also read the procedural maps (paper
// grain, stains, wrinkles, halftone dots, torn edge and fibers) at their own
// positions, and those carry detail finer than a pixel, so no filter of the
// one-sample picture predicts them. Shaken by (dx, dy), the one-sample flat
// renderer shades pixel x at content position x - dx, which is where a
// sample at offset 0.5 - dx lies. So with four samples both renderers must
// give the mean of the one-sample flat picture shaken by a quarter pixel each
// way: the end of an unfold (folded, nearly flat) and its last frame (flat)
// agree.
TEST_F(RendererAgreement, AntialiasingIsTheMeanOfFourQuarterPixelShifts) {
    RenderSettings halftone;
    halftone.print_mode = PrintMode::kColour;
    halftone.print_mix = 1;
    halftone.dot_size = 2;
    for (const Look& look : {Look{"surface", surface_look()}, Look{"damaged", damaged_look()},
                             Look{"edges", edges_look()}, Look{"halftone", halftone}}) {
        SCOPED_TRACE(look.name);
        RenderSettings s = look.settings;
        s.aa_samples = 4;
        RenderSettings one = s;
        one.aa_samples = 1;
        const ContourField field = final_outline(layer(), s);
        const Image folded = render_folded_sheet(layer(), geometry(), s, {}, {});
        const Image flat = render_flat_sheet(layer(), s, {}, {});
        const Image sharp = render_flat_sheet(layer(), one, {}, {});
        Image mean(flat.width, flat.height);
        for (const float dx : {-0.25f, 0.25f}) {
            for (const float dy : {-0.25f, 0.25f}) {
                RenderSettings shifted = one;
                shifted.shake_x = dx;
                shifted.shake_y = dy;
                const Image part = render_flat_sheet(layer(), shifted, {}, {});
                for (std::size_t i = 0; i < mean.pixels.size(); ++i)
                    mean.pixels[i] += 0.25f * part.pixels[i];
            }
        }
        double folded_off = 0, flat_off = 0, apart = 0, unfiltered = 0;
        long count = 0;
        for_covered(sharp, field, [&](int x, int y) {
            ++count;
            for (int c = 0; c < 4; ++c) {
                const double v = folded.pixel(x, y)[c];
                folded_off = std::max(folded_off, std::abs(v - mean.pixel(x, y)[c]));
                flat_off =
                    std::max(flat_off, std::abs(double(flat.pixel(x, y)[c]) - mean.pixel(x, y)[c]));
                apart = std::max(apart, std::abs(v - double(flat.pixel(x, y)[c])));
                unfiltered = std::max(unfiltered, std::abs(v - sharp.pixel(x, y)[c]));
            }
        });
        std::printf(
            "%s, four samples: folded %.3g and flat %.3g from the mean of the shifted pictures, "
            "%.3g apart, over %ld pixels (%.3g from the one-sample picture)\n",
            look.name, folded_off, flat_off, apart, count, unfiltered);
        EXPECT_GT(count, 3000);
        EXPECT_LE(folded_off, kLevel);
        EXPECT_LE(flat_off, kLevel);
        EXPECT_LE(apart, 2 * kLevel);
    }
}

}  // namespace
}  // namespace korvane
