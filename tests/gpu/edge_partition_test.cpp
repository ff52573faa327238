#include "gpu/edge_partition.h"

#include <gtest/gtest.h>

#include "detail/image.h"
#include "detail/torn_edge.h"
#include "geometry/geometry.h"

namespace korvane {
namespace {

Image layer_with_alpha(int32_t w, int32_t h, std::initializer_list<float> alphas) {
    Image image(w, h);
    std::size_t i = 0;
    for (float a : alphas) image.pixels[4 * i++ + 3] = a;
    return image;
}

// Worked values from an independent computation of the four-lane key.
TEST(PixelFlagKey, WorkedValues) {
    // Flags 1 0 0 1 / 1 0: one whole group of four, two pixels into lane 0.
    const Image mixed = layer_with_alpha(3, 2, {0.0f, 1.0f, 0.5f, 0.009f, 0.0098f, 0.0099f});
    EXPECT_EQ(pixel_flag_key(mixed), 0x1a8381ead343dd46ull);
    const Image opaque3x2 = layer_with_alpha(3, 2, {1, 1, 1, 1, 1, 1});
    EXPECT_EQ(pixel_flag_key(opaque3x2), 0x16c7f4eade7cb938ull);
    // The same flags in another shape give another key.
    const Image opaque2x3 = layer_with_alpha(2, 3, {1, 1, 1, 1, 1, 1});
    EXPECT_EQ(pixel_flag_key(opaque2x3), 0x16c7f5eade7cbf46ull);
}

TEST(PixelFlagKey, OnlyTheFlagsCount) {
    const Image a = layer_with_alpha(3, 2, {0.0f, 1.0f, 0.5f, 0.009f, 0.0098f, 0.0099f});
    const Image b = layer_with_alpha(3, 2, {0.005f, 0.2f, 0.9f, 0.0f, 0.0f, 0.7f});
    EXPECT_EQ(pixel_flag_key(a), pixel_flag_key(b));
}

// A grid sheet of cells × cells squares over a w × h layer, content
// rectangle the whole layer.
Geometry grid_sheet(int32_t w, int32_t h, int cells) {
    Geometry g;
    g.content_width = w;
    g.content_height = h;
    for (int y = 0; y <= cells; ++y) {
        for (int x = 0; x <= cells; ++x) {
            g.positions.push_back({0, 0, 0});
            g.uvs.push_back({static_cast<double>(x) / cells, static_cast<double>(y) / cells});
        }
    }
    const auto at = [&](int x, int y) { return static_cast<uint32_t>(y * (cells + 1) + x); };
    for (int y = 0; y < cells; ++y) {
        for (int x = 0; x < cells; ++x) {
            g.indices.insert(g.indices.end(), {at(x, y), at(x + 1, y), at(x, y + 1)});
            g.indices.insert(g.indices.end(), {at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)});
        }
    }
    return g;
}

TEST(EdgePartition, AnOpaqueLayerHasNoFringe) {
    Image layer(40, 40);
    for (std::size_t i = 0; i < layer.pixel_count(); ++i) layer.pixels[4 * i + 3] = 1.0f;
    const Geometry g = grid_sheet(40, 40, 8);
    const TriangleSplit split =
        split_triangles(fringe_marks(layer, nullptr, nullptr), 40, 40, g, {});
    EXPECT_TRUE(split.fringe.empty());
    EXPECT_EQ(split.interior, g.indices);
}

// A layer opaque in its middle and fading out towards the border: every
// triangle whose padded box reaches a faint pixel is fringe, in mesh order.
TEST(EdgePartition, AFadingOutlineSendsTheBorderTrianglesToTheFringe) {
    const int32_t n = 40;
    Image layer(n, n);
    for (int32_t y = 0; y < n; ++y) {
        for (int32_t x = 0; x < n; ++x) {
            const int32_t edge = std::min(std::min(x, y), std::min(n - 1 - x, n - 1 - y));
            layer.pixel(x, y)[3] = edge >= 8 ? 1.0f : 0.001f * static_cast<float>(edge);
        }
    }
    const Geometry g = grid_sheet(n, n, 8);  // 5-pixel cells
    const TriangleSplit split = split_triangles(fringe_marks(layer, nullptr, nullptr), n, n, g, {});
    // Marks cover pixels 0..7 from each side. A cell's box reaches 2 pixels
    // beyond it, so cells 0 and 1 (pixels 0..9) and 6 and 7 are fringe, and
    // the inner 4 × 4 cells are interior.
    EXPECT_EQ(split.interior.size(), 4u * 4u * 2u * 3u);
    EXPECT_EQ(split.fringe.size(), (64u - 16u) * 2u * 3u);
    EXPECT_EQ(split.interior.size() + split.fringe.size(), g.indices.size());
    // Mesh order is kept within each list.
    const auto position = [&](const std::vector<uint32_t>& list, std::size_t t) {
        for (std::size_t i = 0; i + 2 < g.indices.size(); i += 3) {
            if (std::equal(g.indices.begin() + i, g.indices.begin() + i + 3, list.begin() + 3 * t))
                return i;
        }
        return g.indices.size();
    };
    for (std::size_t t = 1; t < split.fringe.size() / 3; ++t)
        EXPECT_LT(position(split.fringe, t - 1), position(split.fringe, t));
}

TEST(EdgePartition, DamageAndTearingMarkPixelsThatAlphaAloneDoesNot) {
    Image layer(4, 1);
    for (int x = 0; x < 4; ++x) layer.pixel(x, 0)[3] = 1.0f;
    const std::vector<float> mask = {1.0f, 0.99998f, 1.0f, 1.0f};
    TornEdge torn;
    torn.atlas = Image(4, 1);
    for (int x = 0; x < 4; ++x) {
        torn.atlas.pixel(x, 0)[2] = 1.0f;
        torn.atlas.pixel(x, 0)[3] = 1.0f;
    }
    torn.atlas.pixel(3, 0)[3] = 0.5f;
    EXPECT_EQ(fringe_marks(layer, nullptr, nullptr), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(fringe_marks(layer, &mask, nullptr), (std::vector<uint8_t>{0, 1, 0, 0}));
    EXPECT_EQ(fringe_marks(layer, nullptr, &torn), (std::vector<uint8_t>{0, 0, 0, 1}));
}

// Translucent paper inside the outline is fringe as much as the faint outline
// is, and the key of the marks tells translucent layers apart that the faint
// flags alone do not.
TEST(EdgePartition, TranslucentPixelsAreMarkedAndKeyed) {
    const Image a = layer_with_alpha(3, 2, {1.0f, 0.99999f, 0.99998f, 0.5f, 0.0f, 1.0f});
    EXPECT_EQ(fringe_marks(a, nullptr, nullptr), (std::vector<uint8_t>{0, 0, 1, 1, 1, 0}));
    const Image b = layer_with_alpha(3, 2, {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f});
    EXPECT_EQ(pixel_flag_key(a), pixel_flag_key(b));
    EXPECT_NE(translucent_flag_key(a), translucent_flag_key(b));
    EXPECT_EQ(translucent_flag_key(b), pixel_flag_key(b));
}

TEST(EdgePartition, PollsCancelWhileBuildingTheTable) {
    const std::vector<uint8_t> marks(200 * 200, 0);
    const Geometry g = grid_sheet(200, 200, 4);
    EXPECT_THROW(split_triangles(marks, 200, 200, g, [] { return true; }), Cancelled);
}

}  // namespace
}  // namespace korvane
