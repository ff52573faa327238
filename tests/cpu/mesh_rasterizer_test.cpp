#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cpu/renderers.h"
#include "detail/image.h"
#include "geometry/geometry.h"
#include "geometry/geometry_build.h"
#include "params/frame_settings.h"
#include "support/png_writer.h"

namespace korvane {
namespace {

// Layer pixels map to sheet units around the layer centre, 0.1 units a pixel.
constexpr double kScale = 0.1;

Image solid(int w, int h, Rgba c) {
    Image img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float* p = img.pixel(x, y);
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    }
    return img;
}

// A hand-built sheet over a w x h layer whose content rectangle is the whole
// layer; quads are placed by layer pixels and read the content by layer
// pixels, so where they show and what they show are set separately.
struct Sheet {
    Geometry g;

    Sheet(int w, int h) {
        g.content_width = w;
        g.content_height = h;
        g.origin_x = w / 2.0;
        g.origin_y = h / 2.0;
        g.scale = kScale;
    }

    uint32_t vertex(double x, double y, double z, double cx, double cy) {
        g.positions.push_back({(x - g.origin_x) * kScale, (g.origin_y - y) * kScale, z});
        g.uvs.push_back({cx / g.content_width, cy / g.content_height});
        return static_cast<uint32_t>(g.positions.size() - 1);
    }

    // The layer rectangle [x0, x1] x [y0, y1] at height z, showing the content
    // rectangle of the same size at (cx, cy).
    void quad(double x0, double y0, double x1, double y1, double z, double cx, double cy) {
        const uint32_t a = vertex(x0, y0, z, cx, cy);
        const uint32_t b = vertex(x1, y0, z, cx + (x1 - x0), cy);
        const uint32_t c = vertex(x1, y1, z, cx + (x1 - x0), cy + (y1 - y0));
        const uint32_t d = vertex(x0, y1, z, cx, cy + (y1 - y0));
        g.indices.insert(g.indices.end(), {a, b, c, a, c, d});
    }
    void quad(double x0, double y0, double x1, double y1, double z = 0) {
        quad(x0, y0, x1, y1, z, x0, y0);
    }
};

// Settings of a sheet seen flat, without any paper effect.
RenderSettings plain(int aa_samples = 1) {
    RenderSettings s;
    s.aa_samples = aa_samples;
    return s;
}

const float* at(const Image& img, int x, int y) {
    return img.pixel(x, y);
}

void expect_pixel(const Image& img, int x, int y, Rgba want, double tol = 1e-6) {
    const float* p = at(img, x, y);
    EXPECT_NEAR(p[0], want.r, tol) << "r at " << x << "," << y;
    EXPECT_NEAR(p[1], want.g, tol) << "g at " << x << "," << y;
    EXPECT_NEAR(p[2], want.b, tol) << "b at " << x << "," << y;
    EXPECT_NEAR(p[3], want.a, tol) << "a at " << x << "," << y;
}

bool all_zero(const Image& img) {
    return std::all_of(img.pixels.begin(), img.pixels.end(), [](float v) { return v == 0.0f; });
}

TEST(MeshRasterizer, NoTrianglesGivesTransparentOutputWithoutDropShadow) {
    const Image layer = solid(12, 8, {1, 0, 0, 1});
    Sheet sheet(12, 8);
    sheet.vertex(2, 2, 0, 2, 2);  // vertices but no triangle
    RenderSettings s = plain();
    s.drop_shadow = 1;
    s.shadow_softness = 0;
    const struct {
        int out_w, out_h, want_w, want_h;
    } cases[] = {{0, 0, 12, 8}, {7, 5, 7, 5}, {30, 20, 30, 20}};
    for (const auto& c : cases) {
        FrameInputs in;
        in.out_width = c.out_w;
        in.out_height = c.out_h;
        const Image out = render_folded_sheet(layer, sheet.g, s, in, {});
        EXPECT_EQ(out.width, c.want_w);
        EXPECT_EQ(out.height, c.want_h);
        EXPECT_TRUE(all_zero(out)) << c.out_w;
    }
}

TEST(MeshRasterizer, AntialiasingSamplesPerPixel) {
    // An opaque sheet whose right edge runs down the middle of column 6
    // (x = 6.5); the layer around it is opaque, so the content never fades.
    const Image layer = solid(16, 12, {0.2f, 0.4f, 0.8f, 1});
    Sheet sheet(16, 12);
    sheet.quad(2, 2, 6.5, 10);
    const struct {
        int samples;
        float edge_alpha;  // column 6, half covered
    } cases[] = {{1, 1.0f}, {4, 0.5f}};
    for (const auto& c : cases) {
        const Image out = render_folded_sheet(layer, sheet.g, plain(c.samples), {}, {});
        SCOPED_TRACE(c.samples);
        expect_pixel(out, 4, 5, {0.2f, 0.4f, 0.8f, 1});
        const float e = c.edge_alpha;
        expect_pixel(out, 6, 5, {0.2f * e, 0.4f * e, 0.8f * e, e});
        expect_pixel(out, 7, 5, {0, 0, 0, 0});
        expect_pixel(out, 1, 5, {0, 0, 0, 0});
    }
    // One sample at the centre: an edge just short of it leaves the pixel
    // empty, just past it fills the pixel completely.
    Sheet short_of(16, 12), past(16, 12);
    short_of.quad(2, 2, 6.45, 10);
    past.quad(2, 2, 6.55, 10);
    EXPECT_EQ(at(render_folded_sheet(layer, short_of.g, plain(1), {}, {}), 6, 5)[3], 0.0f);
    EXPECT_EQ(at(render_folded_sheet(layer, past.g, plain(1), {}, {}), 6, 5)[3], 1.0f);
}

TEST(MeshRasterizer, NearerLayerCoversOrShowsTheFartherOneInEitherOrder) {
    // Left half of the layer translucent red, right half opaque blue; two
    // quads at the same place and different heights read one half each.
    Image layer(40, 20);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            float* p = layer.pixel(x, y);
            if (x < 20) {
                p[0] = 1, p[3] = 0.5f;
            } else {
                p[2] = 1, p[3] = 1;
            }
        }
    }
    const double red_x = 4, blue_x = 24;  // content rectangles of the two quads
    const struct {
        const char* name;
        double near_content, far_content;
        bool near_first;
        Rgba want;  // premultiplied, at the centre of the overlap
    } cases[] = {
        {"opaque near drawn last", blue_x, red_x, false, {0, 0, 1, 1}},
        {"opaque near drawn first", blue_x, red_x, true, {0, 0, 1, 1}},
        // 0.5 red over opaque blue.
        {"translucent near drawn last", red_x, blue_x, false, {0.5f, 0, 0.5f, 1}},
        {"translucent near drawn first", red_x, blue_x, true, {0.5f, 0, 0.5f, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet sheet(40, 20);
        if (c.near_first) {
            sheet.quad(4, 4, 16, 16, 0.2, c.near_content, 4);
            sheet.quad(4, 4, 16, 16, 0.0, c.far_content, 4);
        } else {
            sheet.quad(4, 4, 16, 16, 0.0, c.far_content, 4);
            sheet.quad(4, 4, 16, 16, 0.2, c.near_content, 4);
        }
        // Pixel (12, 8) keeps its samples off the quads' diagonals.
        for (int samples : {1, 4}) {
            const Image out = render_folded_sheet(layer, sheet.g, plain(samples), {}, {});
            expect_pixel(out, 12, 8, c.want, 1e-6);
        }
    }
    // A sample on the diagonal shared by a quad's two triangles is covered by
    // both: the translucent red is laid over itself, 0.5 then 0.75.
    Sheet single(40, 20);
    single.quad(4, 4, 16, 16, 0.0, red_x, 4);
    const Image out = render_folded_sheet(layer, single.g, plain(1), {}, {});
    expect_pixel(out, 12, 8, {0.5f, 0, 0, 0.5f});
    expect_pixel(out, 10, 10, {0.75f, 0, 0, 0.75f});
}

// Three layers over one another: translucent red on top, opaque blue in the
// middle, opaque green at the bottom. In every draw order the red lies over
// the blue and the green stays hidden. A sample keeps one composite and the
// depth of its nearest layer, so when the layers were composited as they
// came, a blue drawn after the red could no longer be slipped in between and
// the green showed through it.
TEST(MeshRasterizer, AnOpaqueLayerHidesWhatLiesBelowItInAnyDrawOrder) {
    Image layer(60, 20);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 60; ++x) {
            float* p = layer.pixel(x, y);
            const int band = x / 20;  // red, blue, green
            p[band == 0 ? 0 : band == 1 ? 2 : 1] = 1;
            p[3] = band == 0 ? 0.5f : 1.0f;
        }
    }
    struct Layer {
        double z, content_x;
    };
    const Layer red{0.4, 4}, blue{0.2, 24}, green{0.0, 44};
    const struct {
        const char* name;
        Layer first, second, third;
    } orders[] = {
        {"red blue green", red, blue, green}, {"red green blue", red, green, blue},
        {"blue red green", blue, red, green}, {"blue green red", blue, green, red},
        {"green red blue", green, red, blue}, {"green blue red", green, blue, red},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        Sheet sheet(60, 20);
        for (const Layer& l : {order.first, order.second, order.third}) {
            sheet.quad(4, 4, 16, 16, l.z, l.content_x, 4);
        }
        for (int samples : {1, 4}) {
            const Image out = render_folded_sheet(layer, sheet.g, plain(samples), {}, {});
            expect_pixel(out, 12, 8, {0.5f, 0, 0.5f, 1}, 1e-6);
        }
    }
}

// A layer folded once at x = 20 (layer pixels) with a bend radius of a third
// of a pixel: the flap [21, 36] lands mirrored on [4.3, 19.3], face down, one
// bend diameter above the rest. A second fold lies beyond the sheet and never
// moves anything, but counts as closed at progress 0.
Sheet folded_sheet(bool closing) {
    Sheet sheet(40, 20);
    sheet.quad(4, 4, 20, 16);
    sheet.quad(21, 4, 36, 16);
    Fold flip;
    flip.normal = {1, 0, 0};
    flip.stack_offset = 0.01;
    Fold beyond;
    beyond.normal = {0, 1, 0};
    beyond.hinge_offset = 100;
    beyond.stack_offset = 0.05;
    sheet.g.folds = {flip, beyond};
    sheet.g.stage_links.resize(2);
    sheet.g.closing = closing;
    return sheet;
}

TEST(MeshRasterizer, AClosedBundleShowsItsTopLayerAndTheFrontNothingCovers) {
    const Image layer = solid(40, 20, {1, 0, 0, 1});
    RenderSettings s = plain(1);
    s.unfold_progress = 0;
    // No light or shadow, so colours come out exactly.
    s.paper_lighting = 0;
    s.fold_shadow = 0;
    s.back_color = {0.2f, 0.6f, 0.9f, 1};
    const Rgba back = s.back_color;
    // Shut or not, the paper that faces the viewer and that nothing covers
    // stays in view; hiding it made flaps vanish in the frame the bundle shut.
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing);
        const Image out = render_folded_sheet(layer, folded_sheet(closing).g, s, {}, {});
        expect_pixel(out, 10, 10, back);          // the flap, face down on top
        expect_pixel(out, 19, 10, {1, 0, 0, 1});  // the rest of the sheet, not under the flap
        expect_pixel(out, 28, 10, {0, 0, 0, 0});  // where the flap was
    }
    // Unfolded, the same sheet shows its front everywhere.
    s.unfold_progress = 100;
    const Image flat = render_folded_sheet(layer, folded_sheet(true).g, s, {}, {});
    expect_pixel(flat, 10, 10, {1, 0, 0, 1});
    expect_pixel(flat, 28, 10, {1, 0, 0, 1});
}

// Two layers of a shut bundle a paper's thickness apart, seen at a slant: the
// upper one covers the lower at every pixel. Their camera depths, about 2 units, differ by less
// than single precision resolves there, which let the lower layer show through in patches.
TEST(MeshRasterizer, StackedLayersAPaperThicknessApartNeverFight) {
    Image layer(40, 20);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            float* p = layer.pixel(x, y);
            p[x < 20 ? 0 : 2] = 1;  // red left half, blue right half
            p[3] = 1;
        }
    }
    const struct {
        const char* name;
        double yaw, pitch;  // degrees
    } cases[] = {{"turned right, tipped back", 30, -40}, {"turned left, tipped forward", -50, 35}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet sheet(40, 20);
        // Near the sheet's plane, as a bundle lies, but 20 units from the
        // origin, so the camera depth is large; the upper layer comes first,
        // so a tie in depth would let the lower one win.
        sheet.g.origin_x = sheet.g.origin_y = -200;
        sheet.quad(2, 2, 18, 18, 4e-7, 22, 2);
        sheet.quad(2, 2, 18, 18, 2e-7, 2, 2);
        RenderSettings s = plain(4);
        s.paper_lighting = 0;
        s.fold_shadow = 0;
        s.view_yaw = c.yaw * kPi / 180;
        s.view_pitch = c.pitch * kPi / 180;
        FrameInputs in;
        in.out_offset_x = in.out_offset_y = -400;
        in.out_width = in.out_height = 800;
        const Image out = render_folded_sheet(layer, sheet.g, s, in, {});
        int full = 0, wrong = 0;
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) {
                const float* p = out.pixel(x, y);
                if (p[3] < 1.0f - 1e-6f) continue;
                ++full;
                if (p[0] > 1e-5f || std::abs(p[2] - 1.0f) > 1e-5f)
                    ++wrong;  // not the blue upper layer
            }
        }
        EXPECT_GT(full, 0);
        EXPECT_EQ(wrong, 0) << "of " << full << " covered pixels";
    }
}

// Light factor of a viewer-facing normal (0, 0, 1) under the fixed light
// normalise(-0.38, 0.58, 1.1), seen head-on: 0.52 * Lz + 0.48.
const double kLitFacingViewer =
    0.52 * (1.1 / std::sqrt(0.38 * 0.38 + 0.58 * 0.58 + 1.1 * 1.1)) + 0.48;

TEST(MeshRasterizer, BackFacesAreLitWithTheirNormalTurnedToTheViewer) {
    // Folded, both the rest of the sheet (face up) and the flap (face down)
    // face the viewer once the back face's normal is negated, so both get the
    // full Lambert term; without the flip the flap would keep only 0.48.
    const Image layer = solid(40, 20, {1, 0, 0, 1});
    RenderSettings s = plain(1);
    s.unfold_progress = 0;
    s.fold_shadow = 0;
    s.back_color = {0.2f, 0.6f, 0.9f, 1};
    const Image out = render_folded_sheet(layer, folded_sheet(false).g, s, {}, {});
    const float h = static_cast<float>(kLitFacingViewer);
    expect_pixel(out, 10, 10, {0.2f * h, 0.6f * h, 0.9f * h, 1}, 1e-5);
    expect_pixel(out, 19, 10, {h, 0, 0, 1}, 1e-5);
}

TEST(MeshRasterizer, UpperLayerShadowsTheLowerOne) {
    // A small quad 5 pixels above a large one casts its shadow down and to
    // the right (the light comes from the upper left, in front). A fully
    // shadowed sample keeps 40 % of its light.
    const Image layer = solid(40, 20, {0.5f, 0.5f, 0.5f, 1});
    Sheet sheet(40, 20);
    sheet.quad(4, 2, 36, 18, 0.0);
    sheet.quad(10, 6, 16, 10, 0.5);
    RenderSettings s = plain(1);
    s.unfold_progress = 50;  // fold factor 1: full light and shadow
    const Image out = render_folded_sheet(layer, sheet.g, s, {}, {});
    const double lit = at(out, 30, 15)[0];
    const double shaded = at(out, 14, 11)[0];
    EXPECT_NEAR(lit, 0.5 * kLitFacingViewer, 1e-5);
    EXPECT_NEAR(shaded / lit, 0.4, 1e-5);
    // Left of and above the caster there is no shadow.
    EXPECT_NEAR(at(out, 8, 4)[0], lit, 1e-6);
    // Fold Shadow Strength 0 turns the self shadow off.
    s.fold_shadow = 0;
    EXPECT_NEAR(at(render_folded_sheet(layer, sheet.g, s, {}, {}), 14, 11)[0], lit, 1e-6);
}

// A layer with a different colour in every pixel, so any shift shows.
Image pattern(int w, int h) {
    Image img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float* p = img.pixel(x, y);
            p[0] = static_cast<float>(x) / w;
            p[1] = static_cast<float>(y) / h;
            p[2] = static_cast<float>((x * 7 + y * 3) % 11) / 10.0f;
            p[3] = 1;
        }
    }
    return img;
}

TEST(MeshRasterizer, OutputWindowAndShakeMoveTheSheet) {
    const Image layer = pattern(24, 16);
    Sheet sheet(24, 16);
    sheet.quad(3, 2, 20, 14);
    const Image base = render_folded_sheet(layer, sheet.g, plain(4), {}, {});
    const struct {
        const char* name;
        int off_x, off_y, width, height;  // output window
        float shake_x, shake_y;
        int shift_x, shift_y;  // out(x, y) == base(x - shift_x, y - shift_y)
    } cases[] = {
        {"offset window", 3, 2, 18, 12, 0, 0, -3, -2},
        {"larger window", -5, -4, 34, 24, 0, 0, 5, 4},
        {"shake", 0, 0, 0, 0, 3, -2, 3, -2},
        {"shake in an offset window", 2, 1, 24, 16, 3, 2, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderSettings s = plain(4);
        s.shake_x = c.shake_x;
        s.shake_y = c.shake_y;
        FrameInputs in;
        in.out_offset_x = c.off_x;
        in.out_offset_y = c.off_y;
        in.out_width = c.width;
        in.out_height = c.height;
        const Image out = render_folded_sheet(layer, sheet.g, s, in, {});
        ASSERT_EQ(out.width, c.width == 0 ? layer.width : c.width);
        ASSERT_EQ(out.height, c.height == 0 ? layer.height : c.height);
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) {
                const int bx = x - c.shift_x, by = y - c.shift_y;
                Rgba want{0, 0, 0, 0};
                if (bx >= 0 && by >= 0 && bx < base.width && by < base.height) {
                    const float* p = at(base, bx, by);
                    want = {p[0], p[1], p[2], p[3]};
                }
                expect_pixel(out, x, y, want, 1e-5);
            }
        }
    }
}

TEST(MeshRasterizer, ShakeRotationTurnsTheSheetAboutTheLayerCentre) {
    // A 20 x 20 layer: turned by 90 degrees about (10, 10), the sheet over
    // [2, 8] x [4, 16] lands on [4, 16] x [2, 8].
    const Image layer = solid(20, 20, {0, 1, 0, 1});
    Sheet sheet(20, 20);
    sheet.quad(2, 4, 8, 16);
    RenderSettings s = plain(1);
    s.shake_rotation = static_cast<float>(kPi / 2);
    const Image out = render_folded_sheet(layer, sheet.g, s, {}, {});
    expect_pixel(out, 10, 5, {0, 1, 0, 1});
    expect_pixel(out, 5, 10, {0, 0, 0, 0});
    double area = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) area += at(out, x, y)[3];
    EXPECT_NEAR(area, 6 * 12, 1e-6);
    // The turn is about the layer centre wherever the output window starts.
    FrameInputs in;
    in.out_offset_x = 3;
    in.out_offset_y = 2;
    const Image shifted = render_folded_sheet(layer, sheet.g, s, in, {});
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 17; ++x) {
            const float* p = at(out, x + 3, y + 2);
            expect_pixel(shifted, x, y, {p[0], p[1], p[2], p[3]}, 1e-5);
        }
    }
}

TEST(MeshRasterizer, TriangleReachingPastTheIntegerRangeIsNotDrawn) {
    // A bounding box end that does not fit an int becomes the smallest int
    // before the clamp: far to the right or below empties the box, far to
    // the left or above still starts it at 0.
    const Image layer = solid(16, 16, {1, 1, 1, 1});
    const struct {
        double far_x, far_y;
        bool drawn;
    } cases[] = {{1e12, 8, false}, {8, 1e12, false}, {-1e12, 8, true}, {8, -1e12, true}};
    for (const auto& c : cases) {
        Sheet sheet(16, 16);
        const uint32_t a = sheet.vertex(4, 4, 0, 4, 4);
        const uint32_t b = sheet.vertex(12, 12, 0, 12, 12);
        const uint32_t d = sheet.vertex(c.far_x, c.far_y, 0, 8, 8);
        sheet.g.indices = {a, b, d};
        const Image out = render_folded_sheet(layer, sheet.g, plain(1), {}, {});
        EXPECT_EQ(!all_zero(out), c.drawn) << c.far_x << "," << c.far_y;
    }
}

TEST(MeshRasterizer, RefusesBrokenMeshesAndSizes) {
    const Image layer = solid(8, 8, {1, 1, 1, 1});
    Sheet sheet(8, 8);
    sheet.quad(1, 1, 6, 6);
    Sheet bad_index = sheet;
    bad_index.g.indices[4] = 99;
    EXPECT_THROW(render_folded_sheet(layer, bad_index.g, plain(), {}, {}), std::runtime_error);
    Sheet bad_uvs = sheet;
    bad_uvs.g.uvs.pop_back();
    EXPECT_THROW(render_folded_sheet(layer, bad_uvs.g, plain(), {}, {}), std::runtime_error);
    FrameInputs negative;
    negative.out_width = -4;
    EXPECT_THROW(render_folded_sheet(layer, sheet.g, plain(), negative, {}), std::invalid_argument);
}

// A smooth opaque layer: bilinear sampling reproduces a linear ramp exactly,
// so away from the sheet's border the 3D renderer (four samples read around
// the pixel centre) and the flat renderer (the texel itself) must agree.
Image ramp(int w, int h) {
    Image img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float* p = img.pixel(x, y);
            p[0] = 0.1f + 0.8f * static_cast<float>(x) / w;
            p[1] = 0.9f - 0.7f * static_cast<float>(y) / h;
            p[2] = 0.3f + 0.2f * static_cast<float>(x + y) / (w + h);
            p[3] = 1;
        }
    }
    return img;
}

TEST(MeshRasterizer, UnfoldedSheetMatchesTheFlatRenderer) {
    const Image layer = ramp(48, 36);
    FoldSettings fold;
    fold.fold_steps = 8;
    const std::shared_ptr<const Geometry> g = build_geometry(layer, fold, {});
    ASSERT_FALSE(g->indices.empty());
    RenderSettings s;  // progress 100, no view turn, four samples
    const Image folded = render_folded_sheet(layer, *g, s, {}, {});
    const Image flat = render_flat_sheet(layer, s, {}, {});
    ASSERT_EQ(folded.width, flat.width);
    double largest = 0;
    // Two pixels in from the border the four samples read only texels inside
    // the layer and every pixel is covered by the mesh.
    for (int y = 2; y < layer.height - 2; ++y) {
        for (int x = 2; x < layer.width - 2; ++x) {
            for (int c = 0; c < 4; ++c)
                largest =
                    std::max(largest, double(std::abs(at(folded, x, y)[c] - at(flat, x, y)[c])));
        }
    }
    RecordProperty("largest_difference", std::to_string(largest));
    std::printf("largest difference inside the sheet: %g\n", largest);
    // Bilinear reads of a ramp linear in x and y are exact and the four
    // sample positions average to the pixel centre, so only float rounding of
    // the colour values and the quarter sums remains (a few ulps of 1).
    EXPECT_LT(largest, 1e-6);
}

// A layer that shows its orientation: a colour ramp under a dark checker,
// with a yellow disc near the top-left corner.
Image sample_layer(int w, int h) {
    Image img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float* p = img.pixel(x, y);
            const bool dark = ((x / 10) + (y / 10)) % 2 == 0;
            const float k = dark ? 0.6f : 1.0f;
            p[0] = k * (0.2f + 0.7f * x / w);
            p[1] = k * (0.3f + 0.5f * y / h);
            p[2] = k * 0.8f;
            const double dx = x + 0.5 - w * 0.25, dy = y + 0.5 - h * 0.3;
            if (dx * dx + dy * dy < 15.0 * 15.0) p[0] = 1, p[1] = 0.9f, p[2] = 0.1f;
            p[3] = 1;
        }
    }
    return img;
}

double coverage_area(const Image& img) {
    double area = 0;
    for (std::size_t i = 0; i < img.pixel_count(); ++i) area += img.pixels[4 * i + 3];
    return area;
}

// The premultiplied image over a dark grey ground, as 8-bit RGB, each pixel
// drawn as a 3 x 3 block so that edges can be judged by eye.
constexpr int kZoom = 3;
void write_over_grey(const std::string& path, const Image& img) {
    std::vector<uint8_t> rgb;
    rgb.reserve(img.pixel_count() * 3 * kZoom * kZoom);
    for (int y = 0; y < img.height * kZoom; ++y) {
        for (int x = 0; x < img.width * kZoom; ++x) {
            const float* p = img.pixel(x / kZoom, y / kZoom);
            for (int c = 0; c < 3; ++c) {
                const float v = p[c] + (1.0f - p[3]) * 0.3f;
                rgb.push_back(
                    static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)));
            }
        }
    }
    test::write_png(path, img.width * kZoom, img.height * kZoom, 3, rgb);
}

// Folding gathers the sheet into a bundle smaller than the flat sheet. With
// KORVANE_DUMP_RENDERS=dir the frames are also written there as PNG files
// for a look by eye.
TEST(MeshRasterizer, FoldedSheetCoversLessThanTheFlatOne) {
    const Image layer = sample_layer(160, 120);
    const std::shared_ptr<const Geometry> g = build_geometry(layer, FoldSettings{}, {});
    RenderSettings s;
    FrameInputs in;
    in.out_offset_x = -20;
    in.out_offset_y = -20;
    in.out_width = 200;
    in.out_height = 160;
    const double flat_area = coverage_area(render_flat_sheet(layer, s, in, {}));
    EXPECT_NEAR(flat_area, 160.0 * 120.0, 1e-3);
    const char* dir = std::getenv("KORVANE_DUMP_RENDERS");
    for (double progress : {0.0, 30.0, 60.0, 90.0}) {
        s.unfold_progress = progress;
        const Image out = render_folded_sheet(layer, *g, s, in, {});
        const double area = coverage_area(out);
        EXPECT_GT(area, 0.0) << progress;
        // Layers of the bundle overlap, so the picture covers less than the
        // sheet; fully folded it covers a small part of it.
        EXPECT_LT(area, flat_area * (progress == 0.0 ? 0.5 : 0.999)) << progress;
        if (dir != nullptr) {
            const std::string path =
                std::string(dir) + "/folded_" + std::to_string(static_cast<int>(progress)) + ".png";
            write_over_grey(path, out);
        }
    }
    if (dir != nullptr) {
        // A tilted view with a drop shadow, to see both sides and the shadow.
        s.unfold_progress = 45;
        s.view_yaw = 0.5;
        s.view_pitch = -0.4;
        s.drop_shadow = 0.6f;
        const Image out = render_folded_sheet(layer, *g, s, in, {});
        write_over_grey(std::string(dir) + "/folded_45_tilted.png", out);
    }
}

}  // namespace
}  // namespace korvane
