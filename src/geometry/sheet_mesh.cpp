/*
 * Builds the flat starting mesh from an image's alpha and measures its size for the planner. The
 * visible bounds set the pixel frame, a summed-area table gives the coverage of each grid cell,
 * and occupied cells become two triangles with shared corners. The corners also gather coverage as
 * weight, from which the centre of mass is found and made the origin. The frame written to the
 * geometry lets pixel coordinates be mapped onto the sheet.
 */
#include "geometry/sheet_mesh.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "detail/image.h"
#include "geometry/geometry.h"

namespace korvane {

namespace {

// The corner positions and uvs divide by a literal 12.0, which has to match this value.
constexpr int kGrid = 12;

// Coverage of one pixel: alpha quantised to 8 bits, as a fraction.
double coverage(float alpha) {
    float a = alpha;
    // Written as a negated test so that NaN also becomes 0.
    if (!(a > 0.0f)) a = 0.0f;
    if (a > 1.0f) a = 1.0f;
    return static_cast<double>(std::lround(a * 255.0f)) / 255.0;
}

}  // namespace

SheetMesh build_sheet_mesh(const Image& source, Geometry& geometry) {
    SheetMesh mesh;
    int left = source.width, right = -1, top = source.height, bottom = -1;
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            if (source.pixel(x, y)[3] > 0.0f) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) return mesh;

    // Two transparent pixels are added on each side: visible columns 10 to 109 give W = 104 and cx
    // = 8. The longer side then spans 2 sheet units.
    const int W = right - left + 5;
    const int H = bottom - top + 5;
    const int cx = left - 2;
    const int cy = top - 2;
    const double S = 2.0 / std::max(W, H);
    geometry.content_x = cx;
    geometry.content_y = cy;
    geometry.content_width = W;
    geometry.content_height = H;
    geometry.scale = S;

    // Summed-area table over the content rectangle: T[row][column].
    const std::size_t stride = static_cast<std::size_t>(W) + 1;
    // The extra zero row and column let cells at the top and left edges use the same four lookups.
    std::vector<double> table(stride * (static_cast<std::size_t>(H) + 1), 0.0);
    for (int j = 0; j < H; ++j) {
        double row_sum = 0.0;
        const int py = cy + j;
        for (int k = 0; k < W; ++k) {
            const int px = cx + k;
            // The margin can reach beyond the image, where pixels count as transparent.
            if (py >= 0 && py < source.height && px >= 0 && px < source.width) {
                row_sum += coverage(source.pixel(px, py)[3]);
            }
            table[(j + 1) * stride + (k + 1)] = table[j * stride + (k + 1)] + row_sum;
        }
    }
    auto T = [&](int row, int col) { return table[row * stride + col]; };

    std::array<int, (kGrid + 1) * (kGrid + 1)> vertex_of;
    vertex_of.fill(-1);
    std::vector<double> weight;
    // Creates a corner on first use and returns the same index afterwards, so neighbouring cells
    // share vertices and unused corners never exist.
    auto corner = [&](int kk, int jj) -> uint32_t {
        int& v = vertex_of[jj * (kGrid + 1) + kk];
        if (v < 0) {
            v = static_cast<int>(mesh.positions.size());
            mesh.positions.push_back({round_to_single((kk / 12.0 - 0.5) * W * S),
                                      round_to_single((0.5 - jj / 12.0) * H * S), 0.0});
            mesh.uvs.push_back({round_to_single(kk / 12.0), round_to_single(jj / 12.0)});
            weight.push_back(0.0);
        }
        return static_cast<uint32_t>(v);
    };

    for (int j = 0; j < kGrid; ++j) {
        const int r0 = (H * j) / kGrid;
        // Rounds the end up while the start rounds down, so a cell counts pixels it only partly
        // covers. With H = 30, cell 0 reads rows 0 to 2 and cell 1 rows 2 to 4.
        const int r1 = std::max((H * (j + 1) + kGrid - 1) / kGrid, r0 + 1);
        for (int k = 0; k < kGrid; ++k) {
            const int c0 = (W * k) / kGrid;
            const int c1 = std::max((W * (k + 1) + kGrid - 1) / kGrid, c0 + 1);
            const double mass = T(r1, c1) - T(r0, c1) - T(r1, c0) + T(r0, c0);
            // The smallest nonzero coverage is 1/255, about 0.0039, so this drops only empty cells
            // and rounding residue of the sums.
            if (mass <= 0.001) continue;
            const uint32_t v00 = corner(k, j);
            const uint32_t v10 = corner(k + 1, j);
            const uint32_t v01 = corner(k, j + 1);
            const uint32_t v11 = corner(k + 1, j + 1);
            mesh.indices.insert(mesh.indices.end(), {v00, v01, v10, v10, v01, v11});
            for (uint32_t v : {v00, v10, v01, v11}) weight[v] += mass / 4.0;
        }
    }

    // Move the origin to the paper's centre of mass.
    Vec3 m;
    if (!mesh.positions.empty()) {
        double sum = 0.0;
        Vec3 acc;
        for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
            const double w = round_to_single(weight[i]);
            acc = acc + mesh.positions[i] * w;
            sum += w;
        }
        if (sum == 0.0) sum = 1.0;
        m = {acc.x / sum, acc.y / sum, acc.z / sum};
    }
    for (Vec3& p : mesh.positions)
        p = {round_to_single(p.x - m.x), round_to_single(p.y - m.y), round_to_single(p.z - m.z)};
    // The shift is converted back to pixels: with W = 104, cx = 8 and m.x = 0.1, the origin lies
    // at 52 + 8 + 5.2 = 65.2. The y shift is subtracted because rows run downwards.
    geometry.origin_x = 0.5 * W + cx + m.x / S;
    geometry.origin_y = 0.5 * H + cy - m.y / S;
    return mesh;
}

double sheet_measure(const SheetMesh& mesh) {
    if (mesh.reference_size > 0.0) return mesh.reference_size;
    if (mesh.positions.empty()) return 0.0;
    double x0 = mesh.positions[0].x, x1 = x0, y0 = mesh.positions[0].y, y1 = y0;
    for (const Vec3& p : mesh.positions) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    const double w = x1 - x0, h = y1 - y0;
    // The longer side caps the measure, and strips thinner than half their length get less: 2 by 2
    // gives 2, while 2 by 0.25 gives 1.
    return std::min(std::sqrt(2.0 * w * h), std::max(w, h));
}

}  // namespace korvane
