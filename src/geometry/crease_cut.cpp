#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "geometry/crease_mesh.h"

namespace korvane {

namespace {

// A vertex this close to a crease line (in g) counts as lying on it.
constexpr double kOnLine = 1e-10;
// The crossing search stops once the folded point is this close to the line,
// or after kSearchSteps evaluations of the folded state.
constexpr double kSearchTolerance = 1e-13;
constexpr int kSearchSteps = 40;

uint64_t undirected_key(uint32_t a, uint32_t b) {
    if (a > b) std::swap(a, b);
    return (uint64_t{a} << 32) | b;
}

// Cuts one mesh along the crease lines of one fold. Keeps, per vertex, the
// position on the paper as folded so far (P) and its distance along the new
// fold's normal (sigma) and up direction (tau); split vertices extend these
// arrays as they are made.
class CreaseCutter {
public:
    CreaseCutter(SheetMesh& mesh, std::span<const Fold> folds, const Fold& fold)
        : mesh_(mesh), folds_(folds), fold_(fold) {}

    void run(const CancelCheck& cancel) {
        update_working_arrays();
        const int32_t n = fold_.segments;
        for (int32_t a = 0; a <= n; ++a) {
            check_cancel(cancel);
            // With no segments there is only the hinge line.
            const double c = n > 0 ? a * fold_.angle / n : 0.0;
            cut_line(a, c);
            if (mesh_.indices.size() > kCutCleanupIndices) {
                // Deep stacks cut every layer many times; drop the slivers
                // so later lines and stages stay within the budget.
                collapse_short_edges(mesh_);
                update_working_arrays();
            }
            if (mesh_.indices.size() > kCutBudgetIndices) {
                throw std::runtime_error("Crease mesh budget exceeded");
            }
        }
    }

private:
    void update_working_arrays() {
        const std::size_t count = mesh_.positions.size();
        folded_.resize(count);
        sigma_.resize(count);
        tau_.resize(count);
        for (std::size_t v = 0; v < count; ++v) {
            folded_[v] = fold_state(mesh_.positions[v], folds_, folds_.size());
            sigma_[v] = dot(fold_.normal, folded_[v]);
            tau_[v] = dot(fold_.up, folded_[v]);
        }
    }

    // g = 0 on crease line c: the points whose arc angle under the new fold
    // would be exactly c. Positive beyond the line.
    double line_value(double sigma, double tau, double c) const {
        return (tau - fold_.stack_offset) * c + (sigma - fold_.hinge_offset);
    }

    void cut_line(int32_t a, double c) {
        const std::size_t vertex_count = mesh_.positions.size();
        g_.resize(vertex_count);
        for (std::size_t v = 0; v < vertex_count; ++v) g_[v] = line_value(sigma_[v], tau_[v], c);
        split_cache_.clear();

        const std::vector<uint32_t>& old = mesh_.indices;
        next_.clear();
        next_.reserve(old.size() + old.size() / 4);
        const double stationary_limit = fold_.hinge_offset + kOnLine;
        const std::size_t triangles = old.size() / 3;
        for (std::size_t t = 0; t < triangles; ++t) {
            const uint32_t tri[3] = {old[3 * t], old[3 * t + 1], old[3 * t + 2]};
            const double g[3] = {g_[tri[0]], g_[tri[1]], g_[tri[2]]};
            // Only the hinge line may cut the stationary side: beyond it, a
            // point above the bend axis would give a spurious crossing.
            const bool stationary = a > 0 && sigma_[tri[0]] <= stationary_limit &&
                                    sigma_[tri[1]] <= stationary_limit &&
                                    sigma_[tri[2]] <= stationary_limit;
            if (stationary || std::min({g[0], g[1], g[2]}) >= -kOnLine ||
                std::max({g[0], g[1], g[2]}) <= kOnLine) {
                next_.insert(next_.end(), tri, tri + 3);
                continue;
            }
            split_triangle(tri, g, c);
        }
        mesh_.indices.swap(next_);
    }

    // Walks the triangle's corners and edges in order, building the part on
    // each side of the line (a corner on the line belongs to both), and fans
    // each part from its first vertex. Walking in order keeps the triangles
    // counter-clockwise.
    void split_triangle(const uint32_t (&tri)[3], const double (&g)[3], double c) {
        uint32_t positive[6], negative[6];
        int positive_count = 0, negative_count = 0;
        for (int e = 0; e < 3; ++e) {
            const int f = (e + 1) % 3;
            if (g[e] >= -kOnLine) positive[positive_count++] = tri[e];
            if (g[e] <= kOnLine) negative[negative_count++] = tri[e];
            if ((g[e] > kOnLine && g[f] < -kOnLine) || (g[e] < -kOnLine && g[f] > kOnLine)) {
                const uint32_t s = split_vertex(tri[e], tri[f], g[e], g[f], c);
                positive[positive_count++] = s;
                negative[negative_count++] = s;
            }
        }
        fan(positive, positive_count);
        fan(negative, negative_count);
    }

    void fan(const uint32_t* polygon, int count) {
        for (int k = 1; k + 1 < count; ++k) {
            const uint32_t v0 = polygon[0], v1 = polygon[k], v2 = polygon[k + 1];
            if (v0 == v1 || v1 == v2 || v2 == v0) continue;
            next_.insert(next_.end(), {v0, v1, v2});
        }
    }

    // The vertex where edge (va, vb) crosses crease line c on the paper as
    // folded so far. The edge is straight in the flat sheet but may be bent
    // by earlier folds, so the crossing is bracketed on the folded paper
    // rather than interpolated.
    uint32_t split_vertex(uint32_t va, uint32_t vb, double ga, double gb, double c) {
        if (std::abs(ga) < kOnLine) return va;
        if (std::abs(gb) < kOnLine) return vb;
        const uint64_t key = undirected_key(va, vb);
        if (const auto it = split_cache_.find(key); it != split_cache_.end()) return it->second;

        const Vec3 rest_a = mesh_.positions[va];
        const Vec3 rest_b = mesh_.positions[vb];
        double lambda = ga / (ga - gb);
        double lo = 0.0, g_lo = ga, hi = 1.0;
        double found = lambda;
        Vec3 x, folded;
        for (int step = 0; step < kSearchSteps; ++step) {
            x = rest_a + (rest_b - rest_a) * lambda;
            folded = fold_state(x, folds_, folds_.size());
            found = lambda;
            const double value = line_value(dot(fold_.normal, folded), dot(fold_.up, folded), c);
            if (std::abs(value) < kSearchTolerance) break;
            if ((value > 0.0) == (g_lo > 0.0)) {
                lo = lambda;
                g_lo = value;
            } else {
                hi = lambda;
            }
            lambda = 0.5 * (lo + hi);
        }

        const Vec2 uv_a = mesh_.uvs[va];
        const Vec2 uv_b = mesh_.uvs[vb];
        const auto vertex = static_cast<uint32_t>(mesh_.positions.size());
        mesh_.positions.push_back(x);
        mesh_.uvs.push_back(uv_a + (uv_b - uv_a) * found);
        folded_.push_back(folded);
        sigma_.push_back(dot(fold_.normal, folded));
        tau_.push_back(dot(fold_.up, folded));
        split_cache_.emplace(key, vertex);
        return vertex;
    }

    SheetMesh& mesh_;
    std::span<const Fold> folds_;
    const Fold& fold_;
    std::vector<Vec3> folded_;  // P
    std::vector<double> sigma_;
    std::vector<double> tau_;
    std::vector<double> g_;                               // per vertex, for the current line
    std::vector<uint32_t> next_;                          // triangle list being built
    std::unordered_map<uint64_t, uint32_t> split_cache_;  // edge -> split vertex, per line
};

}  // namespace

void cut_creases(SheetMesh& mesh, std::span<const Fold> folds, const Fold& fold,
                 const CancelCheck& cancel) {
    CreaseCutter(mesh, folds, fold).run(cancel);
}

}  // namespace korvane
