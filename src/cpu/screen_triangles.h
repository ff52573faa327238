// The folded sheet's triangles made ready for tiled drawing: the terms each
// screen triangle keeps for all its samples, the pixels it can reach, and for
// every tile of the output the triangles that may reach it, in mesh order.
// Every sample still meets the triangles in the order of the list, which is
// all the compositing depends on; rows, tiles and threads are free.
#pragma once

#include <cstdint>
#include <vector>

#include "cpu/lighting.h"
#include "cpu/material.h"
#include "cpu/screen_vertex.h"

namespace korvane {

struct ShadingContext;

inline constexpr int32_t kTileSize = 32;

// Where a pixel's coverage samples sit, from its top-left corner, and the
// least and greatest offset on either axis.
struct SamplePattern {
    const double (*offsets)[2] = nullptr;
    int count = 1;
    double low = 0.5, high = 0.5;
};
SamplePattern sample_pattern(int samples);

struct ScreenTriangle {
    uint32_t v[3] = {0, 0, 0};  // vertex indices
    double area = 0;            // twice the signed screen area
    ShadowSlopes slopes;
    FiberLod fibers;  // torn edge only
    // Inclusive pixel box that holds every pixel with a sample the triangle
    // may cover.
    int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    // The corners are finite and in range, so the box and the row spans are
    // tight; otherwise the box is the plain bounding box and rows are not
    // narrowed.
    bool tight = false;
};

// Fills `out` with one ScreenTriangle per mesh triangle that can cover a
// sample of a w x h output (degenerate, non-finite and off-screen triangles
// are left out), in mesh order.
void screen_triangles(const std::vector<ScreenVertex>& screen, const std::vector<uint32_t>& indices,
                      const ShadingContext& ctx, const SamplePattern& p, int32_t width,
                      int32_t height, std::vector<ScreenTriangle>& out);

// The pixels of row y, within the triangle's box, that may hold a covered
// sample: [first, last], empty when first > last.
void row_span(const ScreenTriangle& t, const std::vector<ScreenVertex>& screen,
              const SamplePattern& p, int32_t y, int32_t& first, int32_t& last);

// Triangles per tile of kTileSize x kTileSize pixels, row-major tiles:
// triangles[start[i] .. start[i + 1]) are tile i's, in mesh order. A view of
// the two vectors bin_triangles fills.
struct TileBins {
    int32_t tiles_x = 0, tiles_y = 0;
    const uint32_t* start = nullptr;
    const uint32_t* triangles = nullptr;
};
TileBins bin_triangles(const std::vector<ScreenTriangle>& triangles, int32_t width, int32_t height,
                       std::vector<uint32_t>& start, std::vector<uint32_t>& list);

}  // namespace korvane
