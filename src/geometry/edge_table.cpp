/*
 * Numbers the undirected edges of a triangle list in order of first appearance and counts the
 * triangle sides using each, so that an outline edge shows one use.
 */
#include <unordered_map>

#include "geometry/crease_mesh.h"

namespace korvane {

EdgeTable edge_table(std::span<const uint32_t> indices, bool with_triangle_edges) {
    EdgeTable table;
    const std::size_t triangles = indices.size() / 3;
    // A closed triangle mesh has about 1.5 edges per triangle; a sheet a
    // little more because of its outline.
    table.edges.reserve(triangles * 3 / 2 + 16);
    if (with_triangle_edges) table.triangle_edges.reserve(triangles * 3);

    std::unordered_map<uint64_t, uint32_t> number_of;
    number_of.reserve(triangles * 3 / 2 + 16);
    for (std::size_t t = 0; t < triangles; ++t) {
        const uint32_t* tri = &indices[3 * t];
        for (int e = 0; e < 3; ++e) {
            uint32_t a = tri[e];
            uint32_t b = tri[(e + 1) % 3];
            // Smaller index first, so sides 7-3 and 3-7 of two neighbouring triangles share one
            // key.
            if (a > b) std::swap(a, b);
            const uint64_t key = (uint64_t{a} << 32) | b;
            // The current size is the number a new edge would get; a known edge keeps its own.
            const auto [it, inserted] =
                number_of.try_emplace(key, static_cast<uint32_t>(table.edges.size()));
            if (inserted) table.edges.push_back({a, b, 0});
            ++table.edges[it->second].uses;
            if (with_triangle_edges) table.triangle_edges.push_back(it->second);
        }
    }
    return table;
}

}  // namespace korvane
