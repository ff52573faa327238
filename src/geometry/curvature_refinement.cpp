/*
 * Refines a mesh until its straight edges and triangles follow the folded paper to within the bend
 * radius, and supplies the folded positions of its vertices. Each pass numbers the edges, marks
 * those whose midpoint strays, then marks one edge of a straying triangle that has none yet,
 * splits the marked edges and rebuilds the triangles. The marking order matters, because the
 * triangle step reads the edge marks. The fold states run parallel to the mesh's positions and
 * uvs, so all of them grow or shrink together. Passes end when nothing is marked, the index budget
 * is exceeded or the pass limit is reached.
 */
#include "geometry/curvature_refinement.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "geometry/crease_mesh.h"
#include "geometry/parallel_for.h"

namespace korvane {

namespace {

// Fills states[1..n] of vertices [begin, end) from their rest positions.
void carry_vertices(FoldStates& states, std::span<const Fold> folds, uint64_t begin, uint64_t end) {
    // Each vertex depends only on its own rest position, so disjoint ranges can run on different
    // threads. states[0] must be filled and every state already sized past `end`, since this
    // writes by index and doesn't grow anything.
    for (uint64_t v = begin; v < end; ++v) {
        Vec3 p = states[0][v];
        for (std::size_t i = 0; i < folds.size(); ++i) {
            p = bend_point(p, folds[i], folds[i].angle);
            states[i + 1][v] = p;
        }
    }
}

// One chunk's share of the totals, kept apart so that threads don't write to a common counter.
struct ChunkResult {
    uint64_t marks = 0;
    double largest = 0.0;
};

// Walks `point` through the folds and compares it, from fold `skip` on, with
// `expected(i)` (the straight mesh's position after fold i). Returns the
// largest deviation; `exceeded` tells whether it passed the tolerance (the
// walk stops there).
template <typename Expected>
double deviation_walk(Vec3 point, std::span<const Fold> folds, std::size_t skip, double r2,
                      const Expected& expected, bool& exceeded) {
    // After an early stop this is the largest value up to the first fold over the tolerance; later
    // folds could deviate more.
    double largest = 0.0;
    exceeded = false;
    for (std::size_t i = 0; i < folds.size(); ++i) {
        point = bend_point(point, folds[i], folds[i].angle);
        // The point is still bent by skipped folds, because each later position builds on them;
        // only the comparison is left out.
        if (i < skip) continue;
        const Vec3 d = point - expected(i);
        const double d2 = dot(d, d);
        largest = std::max(largest, std::sqrt(d2));
        // Strict comparison on squares: a deviation of exactly the tolerance passes.
        if (d2 > r2) {
            exceeded = true;
            break;
        }
    }
    return largest;
}

// New triangles for (L, M, N) with the new vertices P, Q, R of edges 0, 1, 2
// (negative where the edge is not split).
void subdivide(uint32_t L, uint32_t M, uint32_t N, int64_t P, int64_t Q, int64_t R,
               std::vector<uint32_t>& out) {
    // Takes signed 64-bit values so that old corners and the possibly negative new vertices can be
    // mixed in one call.
    auto tri = [&out](int64_t a, int64_t b, int64_t c) {
        out.insert(out.end(),
                   {static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c)});
    };
    // Bit 1 stands for edge L-M, 2 for M-N and 4 for N-L. With P and Q set and R = -1 the value is
    // 3: corner M is cut off and the remaining quad L, P, Q, N is divided along P-N. Every case
    // keeps the winding of (L, M, N).
    const int split = (P >= 0 ? 1 : 0) | (Q >= 0 ? 2 : 0) | (R >= 0 ? 4 : 0);
    switch (split) {
        case 0:
            tri(L, M, N);
            break;
        case 1:
            tri(L, P, N), tri(P, M, N);
            break;
        case 2:
            tri(M, Q, L), tri(Q, N, L);
            break;
        case 4:
            tri(N, R, M), tri(R, L, M);
            break;
        case 3:
            tri(M, Q, P), tri(L, P, N), tri(P, Q, N);
            break;
        case 5:
            tri(L, P, R), tri(N, R, M), tri(R, P, M);
            break;
        case 6:
            tri(N, R, Q), tri(M, Q, L), tri(Q, R, L);
            break;
        default:
            tri(L, P, R), tri(P, M, Q), tri(R, Q, N), tri(P, Q, R);
            break;
    }
}

// Fold states for the unrefined mesh, with room for the vertices later passes
// add.
FoldStates start_fold_states(SheetMesh& mesh, std::span<const Fold> folds) {
    const std::size_t n = folds.size();
    const std::size_t V0 = mesh.positions.size();
    // Twice the vertex count, capped at 300,000 but not below the count itself: 100,000 vertices
    // reserve 200,000, while 200,000 reserve 300,000 and 400,000 reserve just 400,000.
    const std::size_t room = std::max(V0, std::min<std::size_t>(2 * V0, 300'000));
    mesh.positions.reserve(room);
    mesh.uvs.reserve(room);
    FoldStates S(n + 1);
    for (auto& state : S) {
        state.reserve(room);
        state.resize(V0);
    }
    // The rest positions must be in place before the parallel carry, which starts from them.
    S[0] = mesh.positions;
    parallel_for(V0, [&](uint64_t b, uint64_t e, int) { carry_vertices(S, folds, b, e); });
    return S;
}

// The edge table's number for edge j of triangle t.
uint32_t tri_edge(const EdgeTable& table, std::size_t t, int j) {
    // Edge j joins corners j and (j + 1) % 3. The table must have been built with its triangle
    // edges, or this list is empty.
    return table.triangle_edges[3 * t + j];
}

// What one pass decides: the edges to split, how many, and the largest
// deviation seen.
struct PassMarks {
    // One byte per edge, sized by the caller. Bytes can be written from several threads at once,
    // which the packed bits of a std::vector<bool> could not.
    std::vector<uint8_t> marked;
    uint64_t mark_count = 0;
    double v = 0.0;
};

// Marks every edge whose midpoint strays past the tolerance. Chunk results are
// combined in chunk order, so the outcome does not depend on the threads.
void mark_edges(const SheetMesh& mesh, std::span<const Fold> folds, const FoldStates& S,
                const EdgeTable& table, std::size_t skip, double r2, PassMarks& marks) {
    const std::size_t edge_count = table.edges.size();
    std::vector<uint8_t>& marked = marks.marked;
    std::array<ChunkResult, kMaxChunks> edge_chunks{};
    parallel_for(edge_count, [&](uint64_t b, uint64_t e, int chunk) {
        // Each chunk writes its own slot, and each edge belongs to one chunk, so no locking is
        // needed.
        ChunkResult& res = edge_chunks[static_cast<std::size_t>(chunk)];
        for (uint64_t k = b; k < e; ++k) {
            const Edge& edge = table.edges[k];
            // The true position bends the rest midpoint itself; the straight mesh puts it at the
            // mean of the two folded ends. The gap between the two is what a split would remove.
            const Vec3 mid = (mesh.positions[edge.a] + mesh.positions[edge.b]) * 0.5;
            bool exceeded = false;
            const double d = deviation_walk(
                mid, folds, skip, r2,
                [&](std::size_t i) { return (S[i + 1][edge.a] + S[i + 1][edge.b]) * 0.5; },
                exceeded);
            res.largest = std::max(res.largest, d);
            if (exceeded) {
                marked[k] = 1;
                ++res.marks;
            }
        }
    });
    double& v = marks.v;
    uint64_t& mark_count = marks.mark_count;
    // Slots of chunks that did not run stay at zero and change neither the maximum nor the sum.
    for (const ChunkResult& res : edge_chunks) {
        v = std::max(v, res.largest);
        mark_count += res.marks;
    }
}

// For each triangle with no marked edge whose centre strays past the
// tolerance, marks its longest edge.
void mark_triangles(const SheetMesh& mesh, std::span<const Fold> folds, const FoldStates& S,
                    const EdgeTable& table, std::size_t skip, double r2, PassMarks& marks) {
    const std::size_t tri_count = mesh.indices.size() / 3;
    std::vector<uint8_t>& marked = marks.marked;
    // Called from the threads while the marks are only read, and again in the serial loop below,
    // where they change.
    auto untouched = [&](std::size_t t) {
        return !marked[tri_edge(table, t, 0)] && !marked[tri_edge(table, t, 1)] &&
               !marked[tri_edge(table, t, 2)];
    };
    std::vector<double> deviation(tri_count, 0.0);
    std::vector<int8_t> candidate(tri_count, -1);
    parallel_for(tri_count, [&](uint64_t b, uint64_t e, int) {
        for (uint64_t t = b; t < e; ++t) {
            if (!untouched(t)) continue;
            const uint32_t i0 = mesh.indices[3 * t], i1 = mesh.indices[3 * t + 1],
                           i2 = mesh.indices[3 * t + 2];
            const Vec3 centre =
                (mesh.positions[i0] + mesh.positions[i1] + mesh.positions[i2]) * (1.0 / 3.0);
            bool exceeded = false;
            deviation[t] = deviation_walk(
                centre, folds, skip, r2,
                [&](std::size_t i) {
                    return (S[i + 1][i0] + S[i + 1][i1] + S[i + 1][i2]) * (1.0 / 3.0);
                },
                exceeded);
            if (exceeded) {
                auto len2 = [&](uint32_t a, uint32_t c) {
                    const Vec3 d = mesh.positions[a] - mesh.positions[c];
                    return dot(d, d);
                };
                const double l0 = len2(i0, i1), l1 = len2(i1, i2), l2 = len2(i2, i0);
                // Lengths are taken at rest, and ties go to the lower edge number: squared lengths
                // 4, 9, 9 choose edge 1, and three equal ones choose edge 0.
                candidate[t] = (l2 > l1 && l2 > l0) ? 2 : (l1 > l0 ? 1 : 0);
            }
        }
    });
    double& v = marks.v;
    uint64_t& mark_count = marks.mark_count;
    // Serial and in triangle order, because marking a shared edge also settles the neighbour. The
    // repeated test then skips that neighbour's candidate, so each count stands for a newly marked
    // edge.
    for (std::size_t t = 0; t < tri_count; ++t) {
        if (!untouched(t)) continue;
        v = std::max(v, deviation[t]);
        if (candidate[t] >= 0) {
            marked[tri_edge(table, t, candidate[t])] = 1;
            ++mark_count;
        }
    }
}

// Adds a vertex at the middle of every marked edge, numbered in edge-table
// order from the current vertex count, and carries it through the folds.
// Returns each edge's new vertex, or -1 where the edge is not split.
std::vector<int64_t> split_marked_edges(SheetMesh& mesh, std::span<const Fold> folds, FoldStates& S,
                                        const EdgeTable& table,
                                        const std::vector<uint8_t>& marked) {
    const std::size_t edge_count = table.edges.size();
    const std::size_t V = mesh.positions.size();
    std::vector<int64_t> new_vertex(edge_count, -1);
    std::vector<uint32_t> split_edges;
    for (std::size_t k = 0; k < edge_count; ++k) {
        if (!marked[k]) continue;
        // With V = 100 and edges 3 and 7 marked, they get vertices 100 and 101.
        new_vertex[k] = static_cast<int64_t>(V + split_edges.size());
        split_edges.push_back(static_cast<uint32_t>(k));
    }
    const std::size_t V1 = V + split_edges.size();
    // All arrays reach their final size before the threads start, so the loop fills fixed slots
    // and reads only vertices below V.
    mesh.positions.resize(V1);
    mesh.uvs.resize(V1);
    for (auto& state : S) state.resize(V1);
    parallel_for(split_edges.size(), [&](uint64_t b, uint64_t e, int) {
        for (uint64_t s = b; s < e; ++s) {
            const Edge& edge = table.edges[split_edges[s]];
            const std::size_t nv = V + s;
            const Vec3 mid = (mesh.positions[edge.a] + mesh.positions[edge.b]) * 0.5;
            const Vec2 uv = (mesh.uvs[edge.a] + mesh.uvs[edge.b]) * 0.5;
            mesh.positions[nv] = mid;
            mesh.uvs[nv] = {round_to_single(uv.x), round_to_single(uv.y)};
            // carry_vertices starts from this state, so it has to be set first.
            S[0][nv] = mid;
            carry_vertices(S, folds, nv, nv + 1);
        }
    });
    return new_vertex;
}

// The triangles of `indices` with their split edges subdivided.
std::vector<uint32_t> subdivided_triangles(const std::vector<uint32_t>& indices,
                                           const EdgeTable& table,
                                           const std::vector<int64_t>& new_vertex,
                                           std::size_t split_count) {
    const std::size_t tri_count = indices.size() / 3;
    std::vector<uint32_t> rebuilt;
    // A split adds one triangle, three indices, to each triangle using the edge. Two users need
    // six, so nine leaves room to spare.
    rebuilt.reserve(indices.size() + 9 * split_count);
    for (std::size_t t = 0; t < tri_count; ++t) {
        // Triangles sharing an edge read the same new vertex, so a split leaves no gap between
        // them.
        subdivide(indices[3 * t], indices[3 * t + 1], indices[3 * t + 2],
                  new_vertex[tri_edge(table, t, 0)], new_vertex[tri_edge(table, t, 1)],
                  new_vertex[tri_edge(table, t, 2)], rebuilt);
    }
    return rebuilt;
}

}  // namespace

FoldStates compute_fold_states(const SheetMesh& mesh, std::span<const Fold> folds) {
    FoldStates states(folds.size() + 1, std::vector<Vec3>(mesh.positions.size()));
    states[0] = mesh.positions;
    carry_vertices(states, folds, 0, mesh.positions.size());
    return states;
}

FoldStates refine_curvature(SheetMesh& mesh, std::span<const Fold> folds, Geometry& geometry,
                            const CancelCheck& cancel) {
    // With 12 folds this is 7, so the states after folds 7 to 11 are compared; with 5 or fewer it
    // is 0.
    const std::size_t skip = refine_state_skip(folds.size());
    const double r = geometry.bend_radius;
    const double r2 = r * r;

    FoldStates S = start_fold_states(mesh, folds);
    for (int pass = 0; pass < kMaxRefinePasses; ++pass) {
        check_cancel(cancel);
        // Rebuilt each pass, since the previous one replaced the indices the edge numbers came
        // from.
        const EdgeTable table = edge_table(mesh.indices, true);
        PassMarks marks;
        marks.marked.assign(table.edges.size(), 0);
        mark_edges(mesh, folds, S, table, skip, r2, marks);
        check_cancel(cancel);
        mark_triangles(mesh, folds, S, table, skip, r2, marks);
        // Measured on the mesh as it stands before this pass splits anything.
        geometry.curvature_error = marks.v;
        if (marks.mark_count == 0) return S;
        check_cancel(cancel);

        const std::size_t V = mesh.positions.size();
        const std::vector<int64_t> new_vertex =
            split_marked_edges(mesh, folds, S, table, marks.marked);
        std::vector<uint32_t> rebuilt =
            subdivided_triangles(mesh.indices, table, new_vertex, mesh.positions.size() - V);
        // Undoes the pass: new vertices sit at the tail and mesh.indices has not been replaced
        // yet, so truncating to V restores a matching mesh and states.
        if (rebuilt.size() > kRefineBudgetIndices) {
            mesh.positions.resize(V);
            mesh.uvs.resize(V);
            for (auto& state : S) state.resize(V);
            return S;
        }
        mesh.indices = std::move(rebuilt);
        ++geometry.refine_passes;
        check_cancel(cancel);
    }
    return S;
}

}  // namespace korvane
