#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "cpu/renderers.h"
#include "detail/image.h"
#include "geometry/geometry.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

// Straight colours that differ in every pixel, with alpha from 0 to 1.
Image varied(int w, int h) {
    Image img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float* p = img.pixel(x, y);
            p[0] = static_cast<float>(x) / w;
            p[1] = static_cast<float>(y) / h;
            p[2] = static_cast<float>((x * 5 + y * 3) % 7) / 6.0f;
            p[3] = static_cast<float>((x + 2 * y) % 5) / 4.0f;
        }
    }
    return img;
}

void expect_pixel(const Image& img, int x, int y, const float want[4], double tol) {
    const float* p = img.pixel(x, y);
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(p[c], want[c], tol) << "channel " << c << " at " << x << "," << y;
}

// One sample per pixel (edge antialiasing off): the flat renderer reads the
// layer at each pixel's centre, so these tests can name exact texels.
RenderSettings one_sample() {
    RenderSettings s;
    s.aa_samples = 1;
    return s;
}

// The layer pixel (x, y) premultiplied, or transparent outside the layer.
void premultiplied(const Image& layer, int x, int y, float out[4]) {
    std::fill(out, out + 4, 0.0f);
    if (x < 0 || y < 0 || x >= layer.width || y >= layer.height) return;
    const float* p = layer.pixel(x, y);
    out[0] = p[0] * p[3];
    out[1] = p[1] * p[3];
    out[2] = p[2] * p[3];
    out[3] = p[3];
}

TEST(FlatRenderer, WithoutEffectsReproducesTheLayerPremultipliedInAnyWindow) {
    const Image layer = varied(23, 17);
    const struct {
        int off_x, off_y, width, height;
    } windows[] = {{0, 0, 0, 0}, {4, 3, 10, 9}, {-6, -5, 40, 30}};
    for (const auto& w : windows) {
        FrameInputs in;
        in.out_offset_x = w.off_x;
        in.out_offset_y = w.off_y;
        in.out_width = w.width;
        in.out_height = w.height;
        const Image out = render_flat_sheet(layer, one_sample(), in, {});
        ASSERT_EQ(out.width, w.width == 0 ? layer.width : w.width);
        ASSERT_EQ(out.height, w.height == 0 ? layer.height : w.height);
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) {
                float want[4];
                premultiplied(layer, x + w.off_x, y + w.off_y, want);
                // Unshaken pixels are read, not filtered: exactly equal.
                expect_pixel(out, x, y, want, 0.0);
            }
        }
    }
}

TEST(FlatRenderer, LayerWithoutVisiblePixelsGivesTransparentOutput) {
    Image layer(9, 6);
    for (int i = 0; i < 9 * 6; ++i) layer.pixels[4 * i] = 1;  // red, alpha 0
    RenderSettings s;
    s.border_width = 2;  // needs the contour and the content box
    s.texture_strength = 0.5f;
    const Image out = render_flat_sheet(layer, s, {}, {});
    EXPECT_TRUE(std::all_of(out.pixels.begin(), out.pixels.end(), [](float v) { return v == 0; }));
}

TEST(FlatRenderer, ContentBoxOfOneDotCentresItsUv) {
    // A one-pixel dot at (10, 20): the content box is (8, 18, 5, 5), so the
    // dot sits at uv (0.5, 0.5) and a 5 x 5 front content shows its centre
    // texel there.
    Image layer(30, 30);
    layer.pixel(10, 20)[3] = 0.8f;
    auto front = std::make_shared<Image>(5, 5);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            float* p = front->pixel(x, y);
            p[0] = 0.1f * x;
            p[1] = 0.1f * y;
            p[2] = 0.5f;
            p[3] = 1;
        }
    }
    FrameInputs in;
    in.front_image = front;
    const Image out = render_flat_sheet(layer, one_sample(), in, {});
    const float want[4] = {0.2f * 0.8f, 0.2f * 0.8f, 0.5f * 0.8f, 0.8f};
    expect_pixel(out, 10, 20, want, 1e-6);
    const float none[4] = {0, 0, 0, 0};
    expect_pixel(out, 11, 20, none, 0.0);
}

TEST(FlatRenderer, ShakeMovesTheSheetWithBilinearFiltering) {
    // A single opaque texel at (14, 6) on a transparent 20 x 20 layer.
    Image layer(20, 20);
    float* dot = layer.pixel(14, 6);
    dot[0] = 1, dot[1] = 0.5f, dot[2] = 0.25f, dot[3] = 1;
    const struct {
        const char* name;
        float shake_x, shake_y, rotation;
        struct {
            int x, y;
            float weight;  // share of the dot's texel in this pixel
        } expect[3];
    } cases[] = {
        // Turned by 90 degrees about (10, 10): the texel centre (14.5, 6.5)
        // lands on (13.5, 14.5), the centre of pixel (13, 14).
        {"quarter turn", 0, 0, static_cast<float>(kPi / 2), {{13, 14, 1}, {14, 6, 0}, {12, 14, 0}}},
        // Half a pixel to the right: two pixels read half of the texel each.
        {"half pixel", 0.5f, 0, 0, {{14, 6, 0.5f}, {15, 6, 0.5f}, {13, 6, 0}}},
        {"whole pixels", -2, 3, 0, {{12, 9, 1}, {14, 6, 0}, {13, 9, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderSettings s = one_sample();
        s.shake_x = c.shake_x;
        s.shake_y = c.shake_y;
        s.shake_rotation = c.rotation;
        const Image out = render_flat_sheet(layer, s, {}, {});
        for (const auto& e : c.expect) {
            // Colour stays the texel's (alpha-weighted), alpha takes the share.
            const float want[4] = {1 * e.weight, 0.5f * e.weight, 0.25f * e.weight, e.weight};
            expect_pixel(out, e.x, e.y, want, 1e-5);
        }
        double total = 0;
        for (int i = 0; i < 20 * 20; ++i) total += out.pixels[4 * i + 3];
        EXPECT_NEAR(total, 1.0, 1e-5);
    }
}

TEST(FlatRenderer, DropShadowFallsOutsideTheLayer) {
    // An opaque layer in a larger window: the margins stay empty except where
    // the hard, offset shadow falls, and the sheet itself is not darkened.
    Image layer(6, 6);
    for (int i = 0; i < 36; ++i) {
        layer.pixels[4 * i] = 1;
        layer.pixels[4 * i + 3] = 1;
    }
    FrameInputs in;
    in.out_offset_x = -2;
    in.out_offset_y = -2;
    in.out_width = 14;
    in.out_height = 14;
    RenderSettings s = one_sample();
    s.drop_shadow = 0.5f;
    s.shadow_softness = 0;
    s.shadow_dx = 3;
    s.shadow_dy = 3;
    const Image out = render_flat_sheet(layer, s, in, {});
    const float sheet[4] = {1, 0, 0, 1};
    const float shadow[4] = {0, 0, 0, 0.5f};
    const float empty[4] = {0, 0, 0, 0};
    expect_pixel(out, 4, 4, sheet, 1e-6);     // layer (2, 2)
    expect_pixel(out, 10, 10, shadow, 1e-6);  // layer (8, 8), under layer (5, 5)
    expect_pixel(out, 1, 1, empty, 0.0);
    expect_pixel(out, 12, 4, empty, 0.0);  // layer (10, 2): beyond the shadow
}

TEST(FlatRenderer, RefusesANegativeOutputSize) {
    FrameInputs in;
    in.out_height = -1;
    EXPECT_THROW(render_flat_sheet(varied(4, 4), RenderSettings{}, in, {}), std::invalid_argument);
}

}  // namespace
}  // namespace korvane
