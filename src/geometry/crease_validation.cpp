#include <cmath>
#include <stdexcept>
#include <vector>

#include "geometry/crease_mesh.h"

namespace korvane {

namespace {

// How far a cut-mesh outline vertex may stray from the flat outline edge it
// lies on: along the edge as a fraction of it, across it relative to its
// length.
constexpr double kAlongSlack = 1e-7;
constexpr double kAcrossSlack = 1e-8;
constexpr double kAreaTolerance = 1e-8;

struct Segment {
    Vec3 b, e;
};

bool lies_on(const Vec3& q, const Segment& s) {
    const Vec3 along = s.e - s.b;
    const Vec3 to_q = q - s.b;
    const double length_squared = along.x * along.x + along.y * along.y;
    const double t = (to_q.x * along.x + to_q.y * along.y) / length_squared;
    // Written so that a degenerate flat edge (t not a number) holds nothing.
    if (!(t >= -kAlongSlack && t <= 1.0 + kAlongSlack)) return false;
    return std::abs(cross2(to_q, along)) < kAcrossSlack * std::sqrt(length_squared);
}

double area(const SheetMesh& mesh) {
    double sum = 0.0;
    const std::size_t triangles = mesh.indices.size() / 3;
    for (std::size_t t = 0; t < triangles; ++t) {
        const Vec3& p0 = mesh.positions[mesh.indices[3 * t]];
        const Vec3& p1 = mesh.positions[mesh.indices[3 * t + 1]];
        const Vec3& p2 = mesh.positions[mesh.indices[3 * t + 2]];
        sum += std::abs(cross2(p1 - p0, p2 - p0)) / 2.0;
    }
    return sum;
}

}  // namespace

void validate_crease_mesh(const SheetMesh& cut, const SheetMesh& flat, Geometry& geometry) {
    const EdgeTable cut_edges = edge_table(cut.indices);
    const EdgeTable flat_edges = edge_table(flat.indices);
    std::vector<Segment> flat_outline;
    for (const Edge& e : flat_edges.edges) {
        if (e.uses == 1) flat_outline.push_back({flat.positions[e.a], flat.positions[e.b]});
    }

    for (const Edge& e : cut_edges.edges) {
        if (e.uses > 2) throw std::runtime_error("Non-manifold crease mesh");
        if (e.uses != 1) continue;
        // An outline edge of the cut mesh must run along the flat outline;
        // anywhere else it is a tear or hole in the paper.
        const Vec3& qa = cut.positions[e.a];
        const Vec3& qb = cut.positions[e.b];
        bool on_outline = false;
        for (const Segment& s : flat_outline) {
            if (lies_on(qa, s) && lies_on(qb, s)) {
                on_outline = true;
                break;
            }
        }
        if (!on_outline) throw std::runtime_error("Interior mesh boundary");
    }

    geometry.area_error = std::abs(area(cut) - area(flat));
    if (geometry.area_error > kAreaTolerance) {
        throw std::runtime_error("Source material area mismatch");
    }
}

}  // namespace korvane
