#include "cpu/material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include "detail/contour_field.h"
#include "detail/image.h"
#include "detail/paper_grain.h"
#include "detail/surface_detail.h"

namespace korvane {
namespace {

constexpr double kPi = 3.141592653589793;

void set(Image& image, int32_t x, int32_t y, Rgba c) {
    float* p = image.pixel(x, y);
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
}

std::shared_ptr<const Image> uniform_image(int32_t w, int32_t h, Rgba c) {
    auto image = std::make_shared<Image>(w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) set(*image, x, y, c);
    }
    return image;
}

// A texture source of one grey texel reads that grain value everywhere.
std::shared_ptr<const Image> grain_source(float g) {
    return uniform_image(1, 1, {g, g, g, 1});
}

void expect_rgba_eq(const Rgba& a, const Rgba& b, const char* what) {
    EXPECT_EQ(a.r, b.r) << what;
    EXPECT_EQ(a.g, b.g) << what;
    EXPECT_EQ(a.b, b.b) << what;
    EXPECT_EQ(a.a, b.a) << what;
}

void expect_rgb_near(const Rgba& a, const Rgba& b, double tolerance, const char* what) {
    EXPECT_NEAR(a.r, b.r, tolerance) << what;
    EXPECT_NEAR(a.g, b.g, tolerance) << what;
    EXPECT_NEAR(a.b, b.b, tolerance) << what;
}

class Material : public ::testing::Test {
protected:
    Material() {
        ctx.settings = &s;
        ctx.cw = 40;
        ctx.ch = 30;
    }
    Rgba stack(Rgba c, double u = 0.3, double v = 0.7, double distance = 1000, bool front = true) {
        set_frame_constants(ctx);
        return material_stack(ctx, c, u, v, distance, front);
    }
    // Keeps an image alive for the test; the context holds plain pointers.
    const Image* own(std::shared_ptr<const Image> image) {
        owned.push_back(image);
        return image.get();
    }
    RenderSettings s;
    ShadingContext ctx;
    std::vector<std::shared_ptr<const Image>> owned;
};

TEST_F(Material, TextureBlendsLeaveTheColourAtNeutralGrain) {
    // "Original" at grain 0.5 and "Multiply" at grain 1 change nothing; so
    // does "Soft Light" at 0.5, even for a channel above 1.
    using enum TextureBlend;
    struct Case {
        TextureBlend blend;
        float grain;
    };
    const Case cases[] = {{kOriginal, 0.5f}, {kMultiply, 1.0f}, {kSoftLight, 0.5f}};
    const Rgba colours[] = {{0.2f, 0.5f, 0.9f, 1}, {1.4f, 0.0f, 1.0f, 0.5f}};
    for (const Case& k : cases) {
        s.texture_blend = k.blend;
        s.texture_strength = 0.5f;
        ctx.texture_image = own(grain_source(k.grain));
        for (const Rgba& c : colours) {
            for (const double u : {0.0, 0.31, 0.77}) {
                expect_rgba_eq(stack(c, u, 1 - u), c, "neutral grain");
            }
        }
    }
}

TEST_F(Material, TextureBlendFormulas) {
    using enum TextureBlend;
    struct Case {
        TextureBlend blend;
        float grain, strength, brightness, in, out;
    };
    const Case cases[] = {
        {kOriginal, 1.0f, 1.0f, 0.0f, 0.5f, 0.5f * 1.36f},
        {kOriginal, 0.0f, 0.5f, 0.1f, 0.8f, 0.8f * (1 + 0.5f * (0.1f - 0.36f))},
        {kMultiply, 0.5f, 1.0f, 0.1f, 0.5f, 0.5f * 0.6f},
        {kMultiply, 0.25f, 0.4f, 0.0f, 0.9f, 0.9f * (1 + 0.4f * -0.75f)},
        // Soft light, darkening: r = b - (1 - 2g) b (1 - b).
        {kSoftLight, 0.25f, 1.0f, 0.0f, 0.2f, 0.12f},
        // Lightening below a quarter: D(b) = ((16b - 12) b + 4) b.
        {kSoftLight, 0.75f, 1.0f, 0.0f, 0.2f, 0.324f},
        // Lightening above a quarter: D(b) = sqrt(b).
        {kSoftLight, 0.9f, 0.5f, 0.0f, 0.5f, 0.5f + 0.5f * 0.8f * (std::sqrt(0.5f) - 0.5f)},
        // Brightness adds directly.
        {kSoftLight, 0.5f, 0.5f, 0.2f, 0.4f, 0.5f},
        // Only the blend term sees the clamped value: excess light stays.
        {kSoftLight, 0.9f, 1.0f, 0.0f, 1.5f, 1.5f},
        {kSoftLight, 0.1f, 1.0f, 0.0f, -0.3f, -0.3f},
    };
    for (const Case& k : cases) {
        s.texture_blend = k.blend;
        s.texture_strength = k.strength;
        s.texture_brightness = k.brightness;
        ctx.texture_image = own(grain_source(k.grain));
        const Rgba out = stack({k.in, k.in, k.in, 0.25f});
        EXPECT_NEAR(out.r, k.out, 1e-6)
            << static_cast<int>(k.blend) << " g " << k.grain << " in " << k.in;
        EXPECT_EQ(out.a, 0.25f);
    }
}

TEST_F(Material, TransparentTextureSourceReadsMidGrey) {
    auto source = std::make_shared<Image>(3, 2);
    set(*source, 0, 0, {1, 0, 0, 0});
    set(*source, 1, 0, {0, 1, 1, 0});
    set(*source, 2, 1, {0.3f, 0.9f, 0.1f, 0});
    ctx.texture_image = source.get();
    s.texture_strength = 1;
    s.texture_blend = TextureBlend::kOriginal;
    const Rgba c{0.3f, 0.6f, 0.2f, 1};
    for (const double u : {0.0, 0.1, 0.45, 0.9}) {
        expect_rgba_eq(stack(c, u, u / 2), c, "transparent source");
    }
}

TEST_F(Material, TextureTileWrapsAndFollowsScalePositionAndRotation) {
    // Two texels, grain 0.2 and 0.8; Multiply at full strength scales the
    // colour by the grain itself.
    auto source = std::make_shared<Image>(2, 1);
    set(*source, 0, 0, {0.2f, 0.2f, 0.2f, 1});
    set(*source, 1, 0, {0.8f, 0.8f, 0.8f, 1});
    ctx.texture_image = source.get();
    s.texture_strength = 1;
    s.texture_blend = TextureBlend::kMultiply;
    struct Case {
        float scale, x, y, rotation;
        double u;
        float grain;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 0.25, 0.2f},
        {1, 0, 0, 0, 0.75, 0.8f},
        {1, 0, 0, 0, 0.0, 0.5f},   // halfway across the wrapped seam
        {1, 0, 0, 0, 1.25, 0.2f},  // repeats
        {1, 0, 0, 0, -0.75, 0.2f},
        {2, 0, 0, 0, 0.5, 0.2f},        // twice as large
        {0.1f, 0, 0, 0, 0.0625, 0.2f},  // scale below 0.25 acts as 0.25
        {0.25f, 0, 0, 0, 0.0625, 0.2f},
        {1, 0.25f, 0, 0, 0.5, 0.2f},                     // moved right by a quarter
        {1, 0, 0, static_cast<float>(kPi), 0.25, 0.8f},  // turned half-way round
    };
    for (const Case& k : cases) {
        s.texture_scale = k.scale;
        s.texture_x = k.x;
        s.texture_y = k.y;
        s.texture_rotation = k.rotation;
        const Rgba out = stack({1, 1, 1, 1}, k.u, 0.5);
        EXPECT_NEAR(out.g, k.grain, 1e-6) << "scale " << k.scale << " u " << k.u;
    }
}

TEST_F(Material, TextureRotationTurnsBothAxes) {
    // Four grains in a 2 x 2 tile; a quarter turn reads (u, v) at (v, 1 - u).
    auto source = std::make_shared<Image>(2, 2);
    set(*source, 0, 0, {0.1f, 0.1f, 0.1f, 1});
    set(*source, 1, 0, {0.3f, 0.3f, 0.3f, 1});
    set(*source, 0, 1, {0.6f, 0.6f, 0.6f, 1});
    set(*source, 1, 1, {0.9f, 0.9f, 0.9f, 1});
    ctx.texture_image = source.get();
    s.texture_strength = 1;
    s.texture_blend = TextureBlend::kMultiply;
    s.texture_rotation = static_cast<float>(kPi / 2);
    struct Case {
        double u, v;
        float grain;
    };
    const Case cases[] = {
        {0.25, 0.25, 0.6f}, {0.75, 0.25, 0.1f}, {0.25, 0.75, 0.9f}, {0.75, 0.75, 0.3f}};
    for (const Case& k : cases) {
        EXPECT_NEAR(stack({1, 1, 1, 1}, k.u, k.v).r, k.grain, 1e-6) << k.u << ", " << k.v;
    }
}

TEST_F(Material, DefaultTextureIsThePaperGrainTile) {
    s.texture_strength = 1;
    s.texture_blend = TextureBlend::kMultiply;
    const Image& tile = paper_grain_tile();
    ASSERT_EQ(tile.width, 256);
    for (const int32_t i : {0, 17, 128, 255}) {
        const int32_t j = 255 - i / 2;
        const double u = (i + 0.5) / 256, v = (j + 0.5) / 256;
        EXPECT_NEAR(stack({1, 1, 1, 1}, u, v).r, tile.pixel(i, j)[3], 1e-6) << i;
    }
}

TEST_F(Material, InnerBorderFadesOverItsSoftness) {
    s.border_width = 4;
    s.border_color = {1, 0.5f, 0, 1};
    const Rgba c{0, 0, 1, 0.8f};
    struct Case {
        float softness;
        double distance;
        float weight;
    };
    const Case cases[] = {
        // Softness 0 acts as 0.01: a hard edge at b + 0.5.
        {0, 0, 1},
        {0, 4.49, 1},
        {0, 4.51, 0},
        {-1, 4.49, 1},
        {-1, 4.51, 0},
        // Full at b - soft/2, gone at b + soft/2 (distance less 0.5).
        {2, 3.5, 1},
        {2, 4.5, 0.5f},
        {2, 5.5, 0},
        {2, 4, 0.84375f},
        {2, 1e6, 0},
    };
    for (const Case& k : cases) {
        s.border_softness = k.softness;
        const Rgba out = stack(c, 0.5, 0.5, k.distance);
        expect_rgb_near(out,
                        {c.r + (1 - c.r) * k.weight, c.g + (0.5f - c.g) * k.weight,
                         c.b + (0 - c.b) * k.weight, 1},
                        1e-6, "border");
        EXPECT_EQ(out.a, c.a);
    }
}

TEST_F(Material, BackFacesGetNeitherBorderNorPrint) {
    s.border_width = 20;
    s.print_wear_strength = 1;
    ctx.grunge = own(uniform_image(256, 256, {1, 1, 1, 1}));
    s.print_mode = PrintMode::kBlackAndWhite;
    s.print_mix = 1;
    const Rgba c{0.3f, 0.6f, 0.2f, 1};
    for (const double distance : {0.0, 3.0, 1e6}) {
        expect_rgba_eq(stack(c, 0.4, 0.4, distance, false), c, "back face");
    }
    // The front at the same place gets both.
    EXPECT_NE(stack(c, 0.4, 0.4, 0.0, true).g, c.g);
}

TEST_F(Material, StainsDarkenTowardsTheStainColour) {
    const Rgba c{0.8f, 0.6f, 0.4f, 1};
    s.stain_strength = 1;
    s.stain_color = {0.5f, 0, 1, 1};
    // No grunge map: no stain.
    expect_rgba_eq(stack(c), c, "no grunge");
    ctx.grunge = own(uniform_image(256, 256, {1, 0, 0, 1}));
    const float k = 0.55f;
    expect_rgb_near(stack(c), {c.r * (1 - 0.5f * k), c.g * (1 - k), c.b, 1}, 1e-6, "stained");
    // The stain pattern is clamped to 1.
    ctx.grunge = own(uniform_image(256, 256, {3, 0, 0, 1}));
    expect_rgb_near(stack(c), {c.r * (1 - 0.5f * k), c.g * (1 - k), c.b, 1}, 1e-6, "clamped");
}

TEST_F(Material, SurfaceMarksMultiplyAndAddAtTheirPlacement) {
    auto detail = std::make_shared<SurfaceDetail>();
    detail->multiply = Image(2, 1);
    detail->add = Image(2, 1);
    set(detail->multiply, 0, 0, {0.2f, 1, 0.5f, 1});
    set(detail->multiply, 1, 0, {0.8f, 1, 0.5f, 1});
    set(detail->add, 0, 0, {0, 0.1f, 0, 1});
    set(detail->add, 1, 0, {0, 0.3f, 0, 1});
    PlacedSurfaceDetail placed;
    placed.maps = detail;
    ctx.surface = &placed;
    const Rgba c{0.5f, 0.5f, 0.5f, 1};
    // Unplaced: u 0.5 falls between the two map pixels.
    expect_rgb_near(stack(c, 0.5, 0.5), {0.25f, 0.7f, 0.25f, 1}, 1e-6, "unplaced");
    // Content in the right half of the layer: u 0.5 is the right pixel.
    placed.content_origin[0] = 0.5;
    placed.content_scale[0] = 0.5;
    expect_rgb_near(stack(c, 0.5, 0.5), {0.4f, 0.8f, 0.25f, 1}, 1e-6, "placed");
    // Beyond the map the edge pixels repeat.
    expect_rgb_near(stack(c, 3, -2), {0.4f, 0.8f, 0.25f, 1}, 1e-6, "beyond");
}

TEST_F(Material, FrontColourIsTheSampledColourWithoutContentOrPhoto) {
    const Rgba sampled{0.1f, 0.2f, 0.3f, 0.4f};
    expect_rgba_eq(front_colour(ctx, 0.3, 0.6, sampled), sampled, "plain");
}

TEST_F(Material, FrontContentIsStretchedOverPaperBackColor) {
    auto front = std::make_shared<Image>(2, 1);
    set(*front, 0, 0, {1, 0, 0, 1});
    set(*front, 1, 0, {0, 1, 0, 0});
    ctx.front_image = front.get();
    s.back_color = {0.5f, 0.5f, 0.5f, 1};
    const Rgba sampled{0.9f, 0.9f, 0.9f, 0.6f};
    struct Case {
        double u;
        Rgba expected;
    };
    const Case cases[] = {
        {0.25, {1, 0, 0, 0.6f}},           // the opaque texel
        {0.0, {1, 0, 0, 0.6f}},            // edge texel repeated
        {0.75, {0.5f, 0.5f, 0.5f, 0.6f}},  // transparent: Paper Back Color
        {1.0, {0.5f, 0.5f, 0.5f, 0.6f}},
        {0.5, {0.75f, 0.25f, 0.25f, 0.6f}},  // half alpha, colour weighted by alpha
    };
    for (const Case& k : cases) {
        const Rgba out = front_colour(ctx, k.u, 0.5, sampled);
        expect_rgb_near(out, k.expected, 1e-6, "front content");
        EXPECT_EQ(out.a, sampled.a);
    }
}

class Photo : public Material {
protected:
    Photo() : layer(2, 2) {
        set(layer, 0, 0, {1, 0, 0, 1});
        set(layer, 1, 0, {0, 1, 0, 1});
        set(layer, 0, 1, {0, 0, 1, 1});
        set(layer, 1, 1, {1, 1, 0, 1});
        ctx.layer = &layer;
        ctx.cw = 2;
        ctx.ch = 2;
        s.paper_shape = PaperShape::kRectangular;
        s.base_paper_color = {0.9f, 0.85f, 0.8f, 1};
    }
    Rgba at(double u, double v) const { return front_colour(ctx, u, v, {0, 0, 0, 1}); }
    Image layer;
};

TEST_F(Photo, PlacedOnTheBasePaper) {
    // Unmoved, the photo covers the content rectangle texel for texel.
    expect_rgb_near(at(0.25, 0.25), {1, 0, 0, 1}, 1e-6, "top left");
    expect_rgb_near(at(0.75, 0.75), {1, 1, 0, 1}, 1e-6, "bottom right");
    // Half opaque photo over the base paper.
    s.photo_opacity = 0.5f;
    expect_rgb_near(at(0.25, 0.75), {0.45f, 0.425f, 0.9f, 1}, 1e-6, "opacity");
    // Moved off the sheet: plain Base Paper Color.
    s.photo_opacity = 1;
    s.photo_x = 2;
    for (const double u : {0.0, 0.5, 1.0}) {
        expect_rgba_eq(at(u, 0.5), s.base_paper_color, "moved off");
    }
}

TEST_F(Photo, ScaleZeroActsAsOnePercent) {
    int covered = 0, bare = 0;
    for (int i = 0; i <= 20; ++i) {
        const double u = 0.5 + (i - 10) * 0.0015;
        s.photo_scale = 0.01f;
        const Rgba small = at(u, 0.5);
        s.photo_scale = 0;
        expect_rgba_eq(at(u, 0.5), small, "scale 0");
        s.photo_scale = -1;
        expect_rgba_eq(at(u, 0.5), small, "negative scale");
        if (small.r == s.base_paper_color.r && small.g == s.base_paper_color.g) {
            ++bare;
        } else {
            ++covered;
        }
    }
    // The tiny photo sits at the centre with bare paper around it.
    EXPECT_GT(covered, 0);
    EXPECT_GT(bare, 0);
}

TEST_F(Photo, RotationTurnsThePhotoAboutTheCentre) {
    // Turned by a quarter: the point right of the centre and above it reads
    // the top-left texel instead of the top-right one.
    expect_rgb_near(at(0.75, 0.25), {0, 1, 0, 1}, 1e-6, "unturned");
    s.photo_rotation = static_cast<float>(kPi / 2);
    expect_rgb_near(at(0.75, 0.25), {1, 0, 0, 1}, 1e-6, "turned");
    expect_rgb_near(at(0.25, 0.25), {0, 0, 1, 1}, 1e-6, "turned");
}

TEST_F(Photo, FrontContentIsThePhotoWhenPresent) {
    ctx.front_image = own(uniform_image(4, 4, {0.2f, 0.4f, 0.6f, 1}));
    expect_rgb_near(at(0.25, 0.25), {0.2f, 0.4f, 0.6f, 1}, 1e-6, "front content photo");
}

TEST_F(Material, BackColourWithAndWithoutContent) {
    s.back_color = {0.7f, 0.7f, 0.6f, 1};
    expect_rgba_eq(back_colour(ctx, 0.3, 0.3), s.back_color, "no content");
    auto back = std::make_shared<Image>(2, 1);
    set(*back, 0, 0, {1, 0, 0, 1});
    set(*back, 1, 0, {0, 0, 1, 1});
    ctx.back_image = back.get();
    expect_rgb_near(back_colour(ctx, 0.25, 0.5), {1, 0, 0, 1}, 1e-6, "left");
    expect_rgb_near(back_colour(ctx, 1.0, 0.5), {0, 0, 1, 1}, 1e-6, "right edge");
    // Mirrored: the left edge shows at u = 1.
    s.mirror_back = true;
    expect_rgb_near(back_colour(ctx, 1.0, 0.5), {1, 0, 0, 1}, 1e-6, "mirrored");
    expect_rgb_near(back_colour(ctx, 0.25, 0.5), {0, 0, 1, 1}, 1e-6, "mirrored");
}

TEST(ContourDistance, BilinearWithZeroOutsideAndFarWithoutAField) {
    EXPECT_EQ(contour_distance(nullptr, 3, 3), 1000000.0);
    const ContourField empty;
    EXPECT_EQ(contour_distance(&empty, 0, 0), 1000000.0);
    ContourField field;
    field.width = 2;
    field.height = 2;
    field.distance = {1, 3, 5, 7};
    EXPECT_DOUBLE_EQ(contour_distance(&field, 0, 0), 1);
    EXPECT_DOUBLE_EQ(contour_distance(&field, 1, 1), 7);
    EXPECT_DOUBLE_EQ(contour_distance(&field, 0.5, 0.5), 4);
    EXPECT_DOUBLE_EQ(contour_distance(&field, 0.25, 1), 5.5);
    EXPECT_DOUBLE_EQ(contour_distance(&field, -0.5, 0), 0.5);
    EXPECT_DOUBLE_EQ(contour_distance(&field, 1, 1.5), 3.5);
    EXPECT_EQ(contour_distance(&field, 9, 0), 0);
    EXPECT_EQ(contour_distance(&field, std::nan(""), 0), 0);
}

TEST(MaterialNeeded, AnyStepContentOrPhotoNeedsTheStack) {
    const Image image(1, 1);
    PlacedSurfaceDetail surface;
    surface.maps = std::make_shared<SurfaceDetail>();
    const auto needed = [](const RenderSettings& s, ShadingContext ctx) {
        ctx.settings = &s;
        return material_needed(ctx);
    };
    EXPECT_FALSE(needed(RenderSettings{}, ShadingContext{}));
    using Set = void (*)(RenderSettings&);
    const Set switches[] = {
        [](RenderSettings& s) { s.print_wear_strength = 0.1f; },
        [](RenderSettings& s) { s.print_mode = PrintMode::kColour; },
        [](RenderSettings& s) { s.border_width = 1; },
        [](RenderSettings& s) { s.texture_strength = 0.1f; },
        [](RenderSettings& s) { s.stain_strength = 0.1f; },
        [](RenderSettings& s) { s.photo_opacity = 0.5f; },
        [](RenderSettings& s) { s.paper_shape = PaperShape::kRectangular; },
    };
    for (size_t i = 0; i < std::size(switches); ++i) {
        RenderSettings s;
        switches[i](s);
        EXPECT_TRUE(needed(s, ShadingContext{})) << "switch " << i;
    }
    // Surface marks and content layers come with the frame, not the settings.
    ShadingContext marks, front, back;
    marks.surface = &surface;
    front.front_image = &image;
    back.back_image = &image;
    EXPECT_TRUE(needed(RenderSettings{}, marks)) << "surface marks";
    EXPECT_TRUE(needed(RenderSettings{}, front)) << "front content";
    EXPECT_TRUE(needed(RenderSettings{}, back)) << "back content";
    // A print mode without mix prints nothing.
    RenderSettings unmixed;
    unmixed.print_mode = PrintMode::kBlackAndWhite;
    unmixed.print_mix = 0;
    EXPECT_FALSE(needed(unmixed, ShadingContext{}));
}

}  // namespace
}  // namespace korvane
