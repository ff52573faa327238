#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "geometry/crease_mesh.h"

namespace korvane {

namespace {

// A collapse may leave no triangle thinner than this (twice the signed area).
constexpr double kMinDoubleArea = 1e-18;
// r lies on a straight stretch of outline when the cross product with its
// two outline neighbours stays below this.
constexpr double kStraightOutline = 1e-12;

struct ShortEdge {
    double length;
    uint32_t a, b;
};

bool has_corner(const uint32_t* tri, uint32_t v) {
    return tri[0] == v || tri[1] == v || tri[2] == v;
}

// Merges short edges into their kept vertex. Vertex lists hold only live
// triangles, so their sizes are the live triangle counts the choice of the
// kept vertex compares.
class EdgeCollapser {
public:
    explicit EdgeCollapser(SheetMesh& mesh)
        : mesh_(mesh),
          alive_(mesh.indices.size() / 3, 1),
          triangles_of_(mesh.positions.size()),
          seen_r_(mesh.positions.size(), 0),
          count_r_(mesh.positions.size(), 0),
          seen_k_(mesh.positions.size(), 0),
          seen_shared_(mesh.positions.size(), 0) {
        for (std::size_t t = 0; t < alive_.size(); ++t) {
            for (int i = 0; i < 3; ++i) {
                triangles_of_[mesh.indices[3 * t + i]].push_back(static_cast<uint32_t>(t));
            }
        }
    }

    const std::vector<uint8_t>& alive() const { return alive_; }

    void collapse(std::span<const ShortEdge> short_edges, const std::vector<uint8_t>& boundary) {
        for (const ShortEdge& edge : short_edges) {
            const uint32_t a = edge.a, b = edge.b;
            if (triangles_of_[a].empty() || triangles_of_[b].empty()) continue;
            const bool boundary_a = boundary[a] != 0, boundary_b = boundary[b] != 0;
            uint32_t k;
            if (boundary_a != boundary_b) {
                k = boundary_a ? a : b;  // the outline must not move
            } else {
                k = triangles_of_[a].size() >= triangles_of_[b].size() ? a : b;
            }
            const uint32_t r = k == a ? b : a;
            try_collapse(k, r, boundary_a && boundary_b);
        }
    }

private:
    const uint32_t* corners(uint32_t t) const { return &mesh_.indices[3 * std::size_t{t}]; }
    const Vec3& rest(uint32_t v) const { return mesh_.positions[v]; }

    void try_collapse(uint32_t k, uint32_t r, bool both_boundary) {
        shared_.clear();
        others_.clear();
        for (const uint32_t t : triangles_of_[r]) {
            (has_corner(corners(t), k) ? shared_ : others_).push_back(t);
        }
        if (shared_.size() != (both_boundary ? 1u : 2u)) return;
        ++stamp_;
        if (both_boundary && !on_straight_outline(k, r)) return;
        if (!link_condition_holds(k, r)) return;
        if (!keeps_orientation(k, r)) return;

        for (const uint32_t t : shared_) {
            alive_[t] = 0;
            for (int i = 0; i < 3; ++i) {
                const uint32_t w = corners(t)[i];
                if (w == r) continue;
                std::vector<uint32_t>& list = triangles_of_[w];
                list.erase(std::find(list.begin(), list.end(), t));
            }
        }
        for (const uint32_t t : others_) {
            uint32_t* tri = &mesh_.indices[3 * std::size_t{t}];
            for (int i = 0; i < 3; ++i) {
                if (tri[i] == r) tri[i] = k;
            }
            triangles_of_[k].push_back(t);
        }
        triangles_of_[r].clear();
    }

    // Counts how often each neighbour of r occurs in r's triangles (into
    // count_r_, marked by seen_r_). Neighbours met once are r's outline
    // neighbours.
    void count_neighbours_of_r(uint32_t r) {
        for (const uint32_t t : triangles_of_[r]) {
            for (int i = 0; i < 3; ++i) {
                const uint32_t w = corners(t)[i];
                if (w == r) continue;
                if (seen_r_[w] != stamp_) {
                    seen_r_[w] = stamp_;
                    count_r_[w] = 0;
                }
                ++count_r_[w];
            }
        }
    }

    // Both ends on the outline: r must sit on a straight stretch between k
    // and its other outline neighbour o, so removing it keeps the outline.
    bool on_straight_outline(uint32_t k, uint32_t r) {
        count_neighbours_of_r(r);
        uint32_t outline[2];
        int outline_count = 0;
        for (const uint32_t t : triangles_of_[r]) {
            for (int i = 0; i < 3; ++i) {
                const uint32_t w = corners(t)[i];
                if (w == r || count_r_[w] != 1) continue;
                if (outline_count == 2) return false;
                outline[outline_count++] = w;
            }
        }
        if (outline_count != 2 || (outline[0] != k && outline[1] != k)) return false;
        const uint32_t o = outline[0] == k ? outline[1] : outline[0];
        const Vec3 to_k = rest(k) - rest(r);
        const Vec3 to_o = rest(o) - rest(r);
        return std::abs(cross2(to_k, to_o)) <= kStraightOutline &&
               to_k.x * to_o.x + to_k.y * to_o.y <= 0.0;
    }

    // Every vertex adjacent to both k and r must be a corner of a triangle
    // the collapse removes; otherwise two triangles would share all three
    // corners afterwards.
    bool link_condition_holds(uint32_t k, uint32_t r) {
        for (const uint32_t t : triangles_of_[k]) {
            for (int i = 0; i < 3; ++i) seen_k_[corners(t)[i]] = stamp_;
        }
        for (const uint32_t t : shared_) {
            for (int i = 0; i < 3; ++i) seen_shared_[corners(t)[i]] = stamp_;
        }
        for (const uint32_t t : triangles_of_[r]) {
            for (int i = 0; i < 3; ++i) {
                const uint32_t w = corners(t)[i];
                if (w == r || w == k) continue;
                if (seen_k_[w] == stamp_ && seen_shared_[w] != stamp_) return false;
            }
        }
        return true;
    }

    bool keeps_orientation(uint32_t k, uint32_t r) const {
        for (const uint32_t t : others_) {
            Vec3 p[3];
            for (int i = 0; i < 3; ++i) {
                const uint32_t w = corners(t)[i];
                p[i] = rest(w == r ? k : w);
            }
            if (!(cross2(p[1] - p[0], p[2] - p[0]) > kMinDoubleArea)) return false;
        }
        return true;
    }

    SheetMesh& mesh_;
    std::vector<uint8_t> alive_;
    std::vector<std::vector<uint32_t>> triangles_of_;
    // Per-vertex marks, valid when equal to the current stamp.
    std::vector<uint32_t> seen_r_, count_r_, seen_k_, seen_shared_;
    uint32_t stamp_ = 0;
    std::vector<uint32_t> shared_, others_;
};

// Renumbers the vertices in order of first use by a live triangle, carrying
// rest positions and uvs; vertices no live triangle uses disappear.
void compact(SheetMesh& mesh, const std::vector<uint8_t>* alive) {
    constexpr uint32_t kUnused = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> renumber(mesh.positions.size(), kUnused);
    std::vector<Vec3> positions;
    std::vector<Vec2> uvs;
    std::vector<uint32_t> indices;
    positions.reserve(mesh.positions.size());
    uvs.reserve(mesh.positions.size());
    indices.reserve(mesh.indices.size());
    const std::size_t triangles = mesh.indices.size() / 3;
    for (std::size_t t = 0; t < triangles; ++t) {
        if (alive && !(*alive)[t]) continue;
        for (int i = 0; i < 3; ++i) {
            const uint32_t v = mesh.indices[3 * t + i];
            if (renumber[v] == kUnused) {
                renumber[v] = static_cast<uint32_t>(positions.size());
                positions.push_back(mesh.positions[v]);
                uvs.push_back(mesh.uvs[v]);
            }
            indices.push_back(renumber[v]);
        }
    }
    mesh.positions = std::move(positions);
    mesh.uvs = std::move(uvs);
    mesh.indices = std::move(indices);
}

}  // namespace

void collapse_short_edges(SheetMesh& mesh) {
    const EdgeTable table = edge_table(mesh.indices);
    std::vector<ShortEdge> short_edges;
    for (const Edge& e : table.edges) {
        const double length = korvane::length(mesh.positions[e.a] - mesh.positions[e.b]);
        if (length < kShortEdgeLength) short_edges.push_back({length, e.a, e.b});
    }
    if (short_edges.empty()) {
        compact(mesh, nullptr);
        return;
    }
    std::stable_sort(short_edges.begin(), short_edges.end(),
                     [](const ShortEdge& x, const ShortEdge& y) { return x.length < y.length; });

    std::vector<uint8_t> boundary(mesh.positions.size(), 0);
    for (const Edge& e : table.edges) {
        if (e.uses == 1) boundary[e.a] = boundary[e.b] = 1;
    }
    EdgeCollapser collapser(mesh);
    collapser.collapse(short_edges, boundary);
    compact(mesh, &collapser.alive());
}

}  // namespace korvane
