#include <gtest/gtest.h>

#include <cmath>

#include "detail/image.h"
#include "geometry/geometry.h"
#include "geometry/sheet_mesh.h"

namespace korvane {
namespace {

Image opaque(int w, int h) {
    Image img(w, h);
    for (std::size_t i = 0; i < img.pixel_count(); ++i) img.pixels[4 * i + 3] = 1.0f;
    return img;
}

void expect_counter_clockwise(const SheetMesh& m) {
    for (std::size_t t = 0; t < m.triangle_count(); ++t) {
        const Vec3& a = m.positions[m.indices[3 * t]];
        const Vec3& b = m.positions[m.indices[3 * t + 1]];
        const Vec3& c = m.positions[m.indices[3 * t + 2]];
        EXPECT_GT(cross2(b - a, c - a), 0.0) << "triangle " << t;
    }
}

// Every vertex sits where its uv's source pixel maps to in sheet space.
void expect_pixel_frame_holds(const SheetMesh& m, const Geometry& g) {
    for (std::size_t i = 0; i < m.positions.size(); ++i) {
        const double px = g.content_x + m.uvs[i].x * g.content_width;
        const double py = g.content_y + m.uvs[i].y * g.content_height;
        EXPECT_NEAR((px - g.origin_x) * g.scale, m.positions[i].x, 1e-6) << i;
        EXPECT_NEAR((g.origin_y - py) * g.scale, m.positions[i].y, 1e-6) << i;
        EXPECT_EQ(m.positions[i].z, 0.0);
    }
}

TEST(SheetMesh, SinglePixel) {
    Image img(10, 8);
    img.pixel(6, 3)[3] = 1.0f;
    Geometry g;
    const SheetMesh m = build_sheet_mesh(img, g);
    EXPECT_EQ(g.content_x, 4);
    EXPECT_EQ(g.content_y, 1);
    EXPECT_EQ(g.content_width, 5);
    EXPECT_EQ(g.content_height, 5);
    EXPECT_DOUBLE_EQ(g.scale, 0.4);
    EXPECT_EQ(m.positions.size(), 25u);
    EXPECT_EQ(m.triangle_count(), 32u);
    // The paper's mass sits in the middle pixel.
    EXPECT_NEAR(g.origin_x, 6.5, 1e-6);
    EXPECT_NEAR(g.origin_y, 3.5, 1e-6);
    expect_counter_clockwise(m);
    expect_pixel_frame_holds(m, g);
}

TEST(SheetMesh, OpaqueRectangleFillsTheWholeGrid) {
    Geometry g;
    const SheetMesh m = build_sheet_mesh(opaque(100, 50), g);
    EXPECT_EQ(g.content_width, 104);
    EXPECT_EQ(g.content_height, 54);
    EXPECT_DOUBLE_EQ(g.scale, 2.0 / 104);
    EXPECT_EQ(m.positions.size(), 169u);
    EXPECT_EQ(m.triangle_count(), 288u);
    EXPECT_NEAR(g.origin_x, 50.0, 1e-3);
    EXPECT_NEAR(g.origin_y, 25.0, 1e-3);
    expect_counter_clockwise(m);
    expect_pixel_frame_holds(m, g);
    EXPECT_EQ(m.reference_size, 0.0);
}

TEST(SheetMesh, NoVisiblePixelLeavesTheGeometryUntouched) {
    Image img(7, 7);
    img.pixel(3, 3)[0] = 1.0f;  // colour without alpha is not paper
    Geometry g;
    const SheetMesh m = build_sheet_mesh(img, g);
    EXPECT_TRUE(m.positions.empty());
    EXPECT_TRUE(m.indices.empty());
    EXPECT_EQ(g.scale, 1.0);
    EXPECT_EQ(g.content_width, 0.0);
}

TEST(SheetMesh, AlphaBelowHalfALevelGivesNoTriangles) {
    Image img(4, 4);
    img.pixel(1, 1)[3] = 0.0015f;  // visible, but rounds to coverage 0
    Geometry g;
    const SheetMesh m = build_sheet_mesh(img, g);
    EXPECT_TRUE(m.indices.empty());
    EXPECT_EQ(g.content_width, 5);  // the frame is still set
}

TEST(SheetMesh, OnlyOccupiedCellsAreMeshed) {
    // An L shape: the top-right quarter of the grid stays empty.
    Image img(48, 48);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
            if (x < 24 || y >= 24) img.pixel(x, y)[3] = 1.0f;
        }
    }
    Geometry g;
    const SheetMesh m = build_sheet_mesh(img, g);
    EXPECT_LT(m.triangle_count(), 288u);
    EXPECT_GT(m.triangle_count(), 144u);
    expect_counter_clockwise(m);
    expect_pixel_frame_holds(m, g);
    // The centre of mass of an L lies towards its heavy corner (bottom-left).
    EXPECT_LT(g.origin_x, 24.0);
    EXPECT_GT(g.origin_y, 24.0);
}

// Sheet positions and uvs are single-precision values held in doubles; an
// optimiser that drops the rounding (GCC's vectoriser did at -O2) makes the
// geometry, and every frame after it, depend on the build.
TEST(SheetMesh, EveryCoordinateIsExactlyASingle) {
    const struct {
        const char* name;
        Image image;
    } cases[] = {{"opaque 100x50", opaque(100, 50)},
                 {"opaque 37x91", opaque(37, 91)},
                 {"opaque 3x3", opaque(3, 3)}};
    auto is_single = [](double v) { return static_cast<double>(static_cast<float>(v)) == v; };
    for (const auto& c : cases) {
        Geometry g;
        const SheetMesh m = build_sheet_mesh(c.image, g);
        ASSERT_FALSE(m.positions.empty()) << c.name;
        for (std::size_t i = 0; i < m.positions.size(); ++i) {
            EXPECT_TRUE(is_single(m.positions[i].x)) << c.name << " x of vertex " << i;
            EXPECT_TRUE(is_single(m.positions[i].y)) << c.name << " y of vertex " << i;
            EXPECT_TRUE(is_single(m.uvs[i].x)) << c.name << " u of vertex " << i;
            EXPECT_TRUE(is_single(m.uvs[i].y)) << c.name << " v of vertex " << i;
        }
    }
}

TEST(SheetMeasure, SquareAndTwoByOne) {
    SheetMesh square;
    square.positions = {{0, 0, 0}, {0.5, 0, 0}, {0.5, 0.5, 0}};
    EXPECT_DOUBLE_EQ(sheet_measure(square), 0.5);
    SheetMesh wide;
    wide.positions = {{-1, 0, 0}, {1, 1, 0}};
    EXPECT_DOUBLE_EQ(sheet_measure(wide), 2.0);
    wide.reference_size = 0.3;
    EXPECT_DOUBLE_EQ(sheet_measure(wide), 0.3);
}

}  // namespace
}  // namespace korvane
