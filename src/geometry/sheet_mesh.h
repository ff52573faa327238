// The working triangle mesh of one geometry build, in sheet units. Starts as
// a 12 x 12 grid over the paper's bounding rectangle (occupied cells only)
// and is later cut along every crease line; all triangles are counter-
// clockwise in the x-y plane.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/vec.h"

namespace korvane {

struct Image;
struct Geometry;

struct SheetMesh {
    std::vector<Vec3> positions;  // flat rest positions, z = 0
    std::vector<Vec2> uvs;
    std::vector<uint32_t> indices;  // three per triangle
    double reference_size = 0;      // fixed by the builder after the second fold
    Vec3 paper_centre;              // centre of the paper's bounding rectangle
    Vec2 paper_size;                // its width and height

    std::size_t triangle_count() const { return indices.size() / 3; }
};

// Meshes the visible pixels (alpha > 0) of `source` and writes the pixel
// frame (content rectangle, origin, scale) into `geometry`. Returns an empty
// mesh, leaving `geometry` untouched, when no pixel is visible. At most 169
// vertices and 288 triangles.
SheetMesh build_sheet_mesh(const Image& source, Geometry& geometry);

// Size measure the planner scales its distances by: the fixed reference size
// when set, else min(sqrt(2 w h), max(w, h)) of the positions' x-y extents.
double sheet_measure(const SheetMesh& mesh);

}  // namespace korvane
