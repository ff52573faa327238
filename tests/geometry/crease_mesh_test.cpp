#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "detail/image.h"
#include "detail/render_context.h"
#include "geometry/crease_mesh.h"
#include "geometry/geometry.h"
#include "geometry/sheet_mesh.h"

namespace korvane {
namespace {

// The fixtures give every vertex the uv of this affine map of its position, so
// a split vertex keeps it only if its uv was interpolated with the same
// parameter as its position.
Vec2 uv_of(const Vec3& p) {
    return {0.5 + 0.25 * p.x, 0.5 - 0.25 * p.y};
}

SheetMesh make_mesh(const std::vector<Vec3>& positions, const std::vector<uint32_t>& indices) {
    SheetMesh mesh;
    mesh.positions = positions;
    for (const Vec3& p : positions) mesh.uvs.push_back(uv_of(p));
    mesh.indices = indices;
    return mesh;
}

// A grid over xs by ys, each cell split into two counter-clockwise triangles.
SheetMesh grid_mesh(const std::vector<double>& xs, const std::vector<double>& ys) {
    std::vector<Vec3> positions;
    for (const double y : ys) {
        for (const double x : xs) positions.push_back({x, y, 0});
    }
    std::vector<uint32_t> indices;
    const auto columns = static_cast<uint32_t>(xs.size());
    for (uint32_t j = 0; j + 1 < ys.size(); ++j) {
        for (uint32_t i = 0; i + 1 < columns; ++i) {
            const uint32_t v00 = j * columns + i, v10 = v00 + 1;
            const uint32_t v01 = v00 + columns, v11 = v01 + 1;
            indices.insert(indices.end(), {v00, v10, v11, v00, v11, v01});
        }
    }
    return make_mesh(positions, indices);
}

Fold make_fold(Vec3 normal, double hinge, double stack, int32_t segments) {
    Fold f;
    f.normal = normal;
    f.hinge_offset = hinge;
    f.stack_offset = stack;
    f.segments = segments;
    return f;
}

// Zero on crease line c of `fold` for a point at `folded` on the paper.
double crease_value(const Fold& fold, double c, const Vec3& folded) {
    return (dot(fold.up, folded) - fold.stack_offset) * c +
           (dot(fold.normal, folded) - fold.hinge_offset);
}

double double_area(const SheetMesh& m, std::size_t t) {
    const Vec3& a = m.positions[m.indices[3 * t]];
    const Vec3& b = m.positions[m.indices[3 * t + 1]];
    const Vec3& c = m.positions[m.indices[3 * t + 2]];
    return cross2(b - a, c - a);
}

double total_area(const SheetMesh& m) {
    double sum = 0.0;
    for (std::size_t t = 0; t < m.triangle_count(); ++t) sum += double_area(m, t) / 2.0;
    return sum;
}

void expect_counter_clockwise(const SheetMesh& m) {
    for (std::size_t t = 0; t < m.triangle_count(); ++t) {
        EXPECT_GT(double_area(m, t), 0.0) << "triangle " << t;
    }
}

void expect_uvs_follow_positions(const SheetMesh& m) {
    ASSERT_EQ(m.uvs.size(), m.positions.size());
    for (std::size_t v = 0; v < m.positions.size(); ++v) {
        const Vec2 want = uv_of(m.positions[v]);
        EXPECT_NEAR(m.uvs[v].x, want.x, 1e-14) << "vertex " << v;
        EXPECT_NEAR(m.uvs[v].y, want.y, 1e-14) << "vertex " << v;
    }
}

// The cut must cover exactly the flat sheet: a manifold with the flat outline
// and the flat area.
void expect_valid_cut(const SheetMesh& cut, const SheetMesh& flat, double area_tolerance) {
    Geometry g;
    EXPECT_NO_THROW(validate_crease_mesh(cut, flat, g));
    EXPECT_LT(g.area_error, area_tolerance);
}

bool has_triangle(const SheetMesh& m, uint32_t a, uint32_t b, uint32_t c) {
    for (std::size_t t = 0; t < m.triangle_count(); ++t) {
        if (m.indices[3 * t] == a && m.indices[3 * t + 1] == b && m.indices[3 * t + 2] == c)
            return true;
    }
    return false;
}

std::string error_of(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(EdgeTable, ListsEdgesInOrderOfFirstUseWithTheirTriangles) {
    const std::vector<uint32_t> indices = {0, 1, 2, 2, 1, 3};
    const EdgeTable plain = edge_table(indices);
    EXPECT_TRUE(plain.triangle_edges.empty());

    const EdgeTable table = edge_table(indices, true);
    const std::vector<std::array<uint32_t, 3>> want = {
        {0, 1, 1}, {1, 2, 2}, {0, 2, 1}, {1, 3, 1}, {2, 3, 1}};
    ASSERT_EQ(table.edges.size(), want.size());
    for (std::size_t e = 0; e < want.size(); ++e) {
        EXPECT_EQ(table.edges[e].a, want[e][0]) << "edge " << e;
        EXPECT_EQ(table.edges[e].b, want[e][1]) << "edge " << e;
        EXPECT_EQ(table.edges[e].uses, want[e][2]) << "edge " << e;
    }
    EXPECT_EQ(table.triangle_edges, (std::vector<uint32_t>{0, 1, 2, 1, 3, 4}));
}

// A fold whose stack offset is so large that only its hinge line (x = d)
// crosses the unit-sized fixtures below.
TEST(CreaseCut, HingeLineSplitsThroughVerticesAndSharesSplitEdges) {
    struct Case {
        const char* name;
        SheetMesh mesh;
        double hinge;
        std::size_t triangles;
        std::vector<Vec3> new_vertices;  // in order of creation
    };
    const Case cases[] = {
        {"corner on the line",
         make_mesh({{0, 1, 0}, {-1, -1, 0}, {1, -1, 0}}, {0, 1, 2}),
         0.0,
         2,
         {{0, -1, 0}}},
        // The diagonal is crossed by both triangles but gets one vertex.
        {"shared diagonal",
         make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}),
         0.5,
         6,
         {{0.5, 0, 0}, {0.5, 0.5, 0}, {0.5, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetMesh mesh = c.mesh;
        cut_creases(mesh, {}, make_fold({1, 0, 0}, c.hinge, 1.0, 2), {});
        EXPECT_EQ(mesh.triangle_count(), c.triangles);
        ASSERT_EQ(mesh.positions.size(), c.mesh.positions.size() + c.new_vertices.size());
        for (std::size_t i = 0; i < c.new_vertices.size(); ++i) {
            const Vec3& got = mesh.positions[c.mesh.positions.size() + i];
            EXPECT_NEAR(got.x, c.new_vertices[i].x, 1e-15) << "new vertex " << i;
            EXPECT_NEAR(got.y, c.new_vertices[i].y, 1e-15) << "new vertex " << i;
        }
        expect_counter_clockwise(mesh);
        expect_uvs_follow_positions(mesh);
        expect_valid_cut(mesh, c.mesh, 1e-15);
    }
}

TEST(CreaseCut, StationarySideIsCutOnlyByTheHinge) {
    // An earlier fold rolls the left cell (x <= -0.5) up to heights above
    // the new fold's bend axis. That cell stays behind the new hinge, but
    // its crease values change sign on lines 1 and 2.
    SheetMesh mesh = grid_mesh({-1, -0.5, 0, 0.5, 1}, {0, 1});
    const Fold earlier = make_fold({-1, 0, 0}, 0.5, 0.2, 2);
    const Fold fold = make_fold({1, 0, 0}, -0.4, 0.1, 2);
    const std::vector<Fold> folds = {earlier};
    const Vec3 rolled = fold_state({-1, 0, 0}, folds, 1);
    const Vec3 flat = fold_state({-0.5, 0, 0}, folds, 1);
    ASSERT_GT(crease_value(fold, kPi / 2, rolled), 1e-3);
    ASSERT_LT(crease_value(fold, kPi / 2, flat), -1e-3);

    const std::size_t original_vertices = mesh.positions.size();
    cut_creases(mesh, folds, fold, {});
    // Vertices 0, 1, 5, 6 are the left cell's corners.
    EXPECT_TRUE(has_triangle(mesh, 0, 1, 6));
    EXPECT_TRUE(has_triangle(mesh, 0, 6, 5));
    ASSERT_GT(mesh.positions.size(), original_vertices);  // the moving side was cut
    for (std::size_t v = original_vertices; v < mesh.positions.size(); ++v) {
        EXPECT_GT(mesh.positions[v].x, -0.45) << "vertex " << v;
    }
    expect_counter_clockwise(mesh);
    expect_valid_cut(mesh, grid_mesh({-1, -0.5, 0, 0.5, 1}, {0, 1}), 1e-14);
}

TEST(CreaseCut, SplitVertexLiesOnTheLineOfTheFoldedPaper) {
    // The earlier fold rolls the right part of the strip around a cylinder,
    // so the new hinge x = 0.05 is met far from where straight interpolation
    // between the folded ends of an edge would put it.
    const SheetMesh flat = grid_mesh({-0.2, 0.8}, {0, 1});
    const std::vector<Fold> folds = {make_fold({1, 0, 0}, 0.0, 0.3, 2)};
    const Fold fold = make_fold({1, 0, 0}, 0.05, 1.0, 2);

    const Vec3 a = fold_state({-0.2, 0, 0}, folds, 1);
    const Vec3 b = fold_state({0.8, 0, 0}, folds, 1);
    const double ga = crease_value(fold, 0, a), gb = crease_value(fold, 0, b);
    const double straight = ga / (ga - gb);
    const Vec3 guess = fold_state({-0.2 + straight, 0, 0}, folds, 1);
    ASSERT_GT(std::abs(crease_value(fold, 0, guess)), 0.1);

    SheetMesh mesh = flat;
    cut_creases(mesh, folds, fold, {});
    ASSERT_EQ(mesh.positions.size(), flat.positions.size() + 3);  // bottom, diagonal, top
    for (std::size_t v = flat.positions.size(); v < mesh.positions.size(); ++v) {
        const Vec3 folded = fold_state(mesh.positions[v], folds, 1);
        EXPECT_LT(std::abs(crease_value(fold, 0, folded)), 1e-11) << "vertex " << v;
        EXPECT_EQ(mesh.positions[v].z, 0.0);
    }
    expect_counter_clockwise(mesh);
    expect_uvs_follow_positions(mesh);
    expect_valid_cut(mesh, flat, 1e-14);
}

// Two folds on a real sheet, each cut as the builder does: the second fold's
// lines cross both the flat sheet and the layer the first fold laid on top.
TEST(CreaseCut, EveryLineOfEachFoldIsCutInEveryLayer) {
    Image image(40, 30);
    for (std::size_t i = 0; i < image.pixel_count(); ++i) image.pixels[4 * i + 3] = 1.0f;
    Geometry geometry;
    const SheetMesh flat = build_sheet_mesh(image, geometry);
    SheetMesh mesh = flat;

    const Fold first = make_fold({-1, 0, 0}, 0.2, 0.05, 2);  // flap laid flat at height 0.1
    const Fold second = make_fold({1, 0, 0}, 0.0, 0.15, 2);
    const std::vector<Fold> folds = {first, second};
    cut_creases(mesh, {}, first, {});
    const std::size_t after_first = mesh.positions.size();
    cut_creases(mesh, std::span(folds).first(1), second, {});
    ASSERT_GT(mesh.positions.size(), after_first);

    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "first fold" : "second fold");
        const Fold& fold = folds[k];
        const std::size_t first_new = k == 0 ? flat.positions.size() : after_first;
        // Lines at c = 0, theta / 2, theta; hits[a][layer] with layer 1 the
        // flap on top.
        int hits[3][2] = {};
        for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
            const Vec3 folded = fold_state(mesh.positions[v], folds, k);
            bool on_a_line = false;
            for (int a = 0; a < 3; ++a) {
                if (std::abs(crease_value(fold, a * kPi / 2, folded)) < 1e-11) {
                    on_a_line = true;
                    ++hits[a][folded.z > 0.05 ? 1 : 0];
                }
            }
            // A vertex made by this fold's cut lies on one of its lines.
            if (v >= first_new && (k == 1 || v < after_first)) {
                EXPECT_TRUE(on_a_line) << "vertex " << v;
            }
        }
        for (int a = 0; a < 3; ++a) {
            EXPECT_GE(hits[a][0], 2) << "line " << a << " on the sheet";
            if (k == 1) {
                EXPECT_GE(hits[a][1], 2) << "line " << a << " on the flap";
            }
        }
    }
    expect_counter_clockwise(mesh);
    expect_valid_cut(mesh, flat, 1e-12);
}

// A far-away triangle repeated `copies` times, plus vertex 0 that nobody
// uses: the clean-up is seen by the unused vertex disappearing.
TEST(CreaseCut, CleanUpAndBudgetFollowTheIndexCount) {
    struct Case {
        std::size_t copies;
        std::size_t vertices_after;  // 0 when the budget error is expected
    };
    const Case cases[] = {
        {300'000, 4},    // exactly 900,000 indices: no clean-up
        {300'001, 3},    // one triangle more: cleaned up
        {1'500'000, 3},  // exactly 4,500,000 indices: still within budget
        {1'500'001, 0},  // over budget: the clean-up finds nothing to remove
    };
    const Fold fold = make_fold({1, 0, 0}, 0.0, 0.1, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copies);
        SheetMesh mesh = make_mesh({{9, 9, 0}, {-3, 0, 0}, {-2, 0, 0}, {-3, 1, 0}}, {});
        for (std::size_t i = 0; i < c.copies; ++i)
            mesh.indices.insert(mesh.indices.end(), {1, 2, 3});
        if (c.vertices_after == 0) {
            EXPECT_EQ(error_of([&] { cut_creases(mesh, {}, fold, {}); }),
                      "Crease mesh budget exceeded");
        } else {
            cut_creases(mesh, {}, fold, {});
            EXPECT_EQ(mesh.positions.size(), c.vertices_after);
            EXPECT_EQ(mesh.indices.size(), 3 * c.copies);
        }
    }
}

TEST(CreaseCut, LaterLinesUseTheRenumberedVerticesAfterACleanUp) {
    // 300,001 far triangles push the first line over the clean-up limit; the
    // clean-up renumbers every vertex (vertex 0 is unused), and lines 1 and
    // 2 must still cut the strip where they lie.
    SheetMesh mesh = grid_mesh({-0.5, 1}, {0, 1});
    mesh.positions.insert(mesh.positions.begin(), {9, 9, 0});
    mesh.uvs.insert(mesh.uvs.begin(), uv_of({9, 9, 0}));
    for (uint32_t& i : mesh.indices) ++i;
    const auto far = static_cast<uint32_t>(mesh.positions.size());
    for (const Vec3 p : {Vec3{-3, 0, 0}, Vec3{-2, 0, 0}, Vec3{-3, 1, 0}}) {
        mesh.positions.push_back(p);
        mesh.uvs.push_back(uv_of(p));
    }
    for (int i = 0; i < 300'001; ++i)
        mesh.indices.insert(mesh.indices.end(), {far, far + 1, far + 2});

    const Fold fold = make_fold({1, 0, 0}, 0.0, 0.1, 2);
    cut_creases(mesh, {}, fold, {});
    int hits[3] = {};
    for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
        const Vec3& p = mesh.positions[v];
        if (p.x < -1) continue;  // the far triangle
        bool on_a_line = false;
        for (int a = 0; a < 3; ++a) {
            if (std::abs(crease_value(fold, a * kPi / 2, p)) < 1e-12) {
                on_a_line = true;
                ++hits[a];
            }
        }
        if (p.x != -0.5 && p.x != 1) {
            EXPECT_TRUE(on_a_line) << "vertex " << v;
        }
    }
    for (int a = 0; a < 3; ++a) EXPECT_GE(hits[a], 3) << "line " << a;
    expect_uvs_follow_positions(mesh);
}

TEST(CreaseCut, CancelRaisesCancelled) {
    // Polled before every line, the last one included.
    for (const int cancel_at : {1, 3}) {
        SCOPED_TRACE(cancel_at);
        SheetMesh mesh = grid_mesh({-1, 1}, {0, 1});
        int calls = 0;
        const CancelCheck cancel = [&] { return ++calls >= cancel_at; };
        EXPECT_THROW(cut_creases(mesh, {}, make_fold({1, 0, 0}, 0.0, 0.1, 2), cancel), Cancelled);
        EXPECT_EQ(calls, cancel_at);
    }
}

constexpr double kTiny = 2e-6;  // below the short-edge length

// Both ends on the outline: vertices 1 and 3 are kTiny apart on the bottom
// edge; vertex 0 either continues the edge or bends it into a corner. The
// vertices are numbered in order of first use, so a refused collapse leaves
// the mesh exactly as it was.
SheetMesh outline_fixture(double corner_lift) {
    return make_mesh(
        {{0, corner_lift, 0}, {0.5, 0, 0}, {0, 1, 0}, {0.5 + kTiny, 0, 0}, {1, 0, 0}, {1, 1, 0}},
        {0, 1, 2, 1, 3, 2, 3, 4, 5, 3, 5, 2});
}

// An interior vertex 0 and an outline vertex 1 kTiny apart, with the fan
// 0-2-3-4-5-6 around vertex 0. Where vertex 6 sits just right of the line
// from 5 past the short edge, moving 0 onto 1 turns triangle (0, 5, 6)
// clockwise.
SheetMesh interior_fixture(const Vec3& v5, const Vec3& v6) {
    return make_mesh({{0, 0, 0}, {kTiny, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, v5, v6},
                     {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 6, 0, 6, 1});
}

TEST(ShortEdgeCollapse, CollapsesOnlyWhereOutlineAndOrientationSurvive) {
    struct Case {
        const char* name;
        SheetMesh mesh;
        bool collapses;
        Vec3 removed;  // the position that disappears when it collapses
    };
    const Case cases[] = {
        // Vertex 3 has more triangles, so vertex 1 goes.
        {"straight outline", outline_fixture(0.0), true, {0.5, 0, 0}},
        {"outline corner", outline_fixture(0.1), false, {}},
        // The outline vertex stays, whatever the triangle counts.
        {"interior to outline", interior_fixture({1, -1, 0}, {0.2, -0.1, 0}), true, {0, 0, 0}},
        {"would turn clockwise",
         interior_fixture({1 + kTiny / 2, -1, 0}, {0.1 + kTiny / 2, -0.1, 0}),
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_counter_clockwise(c.mesh);
        SheetMesh mesh = c.mesh;
        collapse_short_edges(mesh);
        if (!c.collapses) {
            EXPECT_EQ(mesh.positions, c.mesh.positions);
            EXPECT_EQ(mesh.indices, c.mesh.indices);
            continue;
        }
        ASSERT_EQ(mesh.positions.size() + 1, c.mesh.positions.size());
        for (const Vec3& p : c.mesh.positions) {
            const bool kept =
                std::find(mesh.positions.begin(), mesh.positions.end(), p) != mesh.positions.end();
            EXPECT_EQ(kept, !(p == c.removed)) << p.x << ", " << p.y;
        }
        for (const Edge& e : edge_table(mesh.indices).edges) {
            EXPECT_GE(length(mesh.positions[e.a] - mesh.positions[e.b]), kShortEdgeLength);
        }
        expect_counter_clockwise(mesh);
        expect_uvs_follow_positions(mesh);
        EXPECT_NEAR(total_area(mesh), total_area(c.mesh), 1e-15);
    }
}

TEST(ShortEdgeCollapse, RefusesWhereTheEndsShareANeighbourBeyondTheirTriangles) {
    // A closed pillow: the short edge 0-1 with its two triangles towards 2
    // and 3, and vertex 4 joined to both ends by triangles of their own.
    // Every triangle of vertex 1 stays counter-clockwise when it moves onto
    // vertex 0, but the collapse would leave (0, 2, 4) and (0, 4, 2), and
    // (0, 4, 3) and (0, 3, 4), covering the same corners twice.
    const SheetMesh pillow = make_mesh({{0, 0, 0}, {kTiny, 0, 0}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}},
                                       {0, 1, 2, 1, 0, 3, 0, 2, 4, 0, 4, 3, 1, 3, 4, 1, 4, 2});
    SheetMesh mesh = pillow;
    collapse_short_edges(mesh);
    EXPECT_EQ(mesh.positions, pillow.positions);
    EXPECT_EQ(mesh.indices, pillow.indices);
}

TEST(ShortEdgeCollapse, CompactionRenumbersByFirstUseAndDropsUnusedVertices) {
    SheetMesh mesh =
        make_mesh({{0, 0, 0}, {9, 9, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {3, 4, 0, 0, 2, 3});
    mesh.reference_size = 1.5;
    mesh.paper_centre = {0.5, 0.5, 0};
    mesh.paper_size = {1, 1};
    collapse_short_edges(mesh);
    EXPECT_EQ(mesh.positions, (std::vector<Vec3>{{1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 2, 3, 0}));
    expect_uvs_follow_positions(mesh);
    EXPECT_EQ(mesh.reference_size, 1.5);
    EXPECT_EQ(mesh.paper_centre, (Vec3{0.5, 0.5, 0}));
    EXPECT_EQ(mesh.paper_size, (Vec2{1, 1}));
}

// A square fanned from its centre (vertex 4), area 4.
SheetMesh fan_square(const Vec3& centre, const Vec3& corner1 = {1, -1, 0}) {
    return make_mesh({{-1, -1, 0}, corner1, {1, 1, 0}, {-1, 1, 0}, centre},
                     {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4});
}

TEST(CreaseValidation, FailuresNameTheLostIntegrity) {
    SheetMesh overlapped = fan_square({0, 0, 0});
    overlapped.indices.insert(overlapped.indices.end(), {1, 4, 0});

    SheetMesh holed = grid_mesh({0, 1, 2, 3}, {0, 1, 2, 3});
    holed.indices.erase(holed.indices.begin() + 4 * 6, holed.indices.begin() + 5 * 6);

    SheetMesh two_pieces = grid_mesh({0, 1, 3, 4}, {0, 1});
    two_pieces.indices.erase(two_pieces.indices.begin() + 6, two_pieces.indices.begin() + 12);
    SheetMesh one_piece = two_pieces;
    one_piece.indices.resize(6);

    struct Case {
        const char* name;
        SheetMesh cut;
        SheetMesh flat;
        std::string error;  // empty when valid
        double area_error;  // -1 when the check stops before the areas
    };
    const Case cases[] = {
        {"extra overlapping triangle", overlapped, fan_square({0, 0, 0}),
         "Non-manifold crease mesh", -1},
        {"hole inside the paper", holed, grid_mesh({0, 1, 2, 3}, {0, 1, 2, 3}),
         "Interior mesh boundary", -1},
        // The new outline edge joins two flat outline edges across the corner.
        {"corner torn off",
         make_mesh({{-1, -1, 0}, {0.5, -1, 0}, {1, -0.5, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 0}},
                   {0, 1, 5, 1, 2, 5, 2, 3, 5, 3, 4, 5, 4, 0, 5}),
         fan_square({0, 0, 0}), "Interior mesh boundary", -1},
        {"flat sheet without outline", fan_square({0, 0, 0}), SheetMesh{}, "Interior mesh boundary",
         -1},
        {"a piece lost", one_piece, two_pieces, "Source material area mismatch", 1.0},
        // The centre pulled outside folds one triangle over: paper gained.
        {"folded over", fan_square({2, 0, 0}), fan_square({0, 0, 0}),
         "Source material area mismatch", 2.0},
        // A corner nudged outwards within the outline tolerance, past the
        // ends of both flat edges it lies on.
        {"corner nudged", fan_square({0, 0, 0}, {1 + 2e-9, -1 - 2e-9, 0}), fan_square({0, 0, 0}),
         "", 4e-9},
        // A vertex 7e-9 off the middle of a flat edge of length 2: within
        // 1e-8 of the edge's length, and within the area tolerance.
        {"outline bulge",
         make_mesh({{-1, -1, 0}, {0, -1 - 7e-9, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 0}},
                   {0, 1, 5, 1, 2, 5, 2, 3, 5, 3, 4, 5, 4, 0, 5}),
         fan_square({0, 0, 0}), "", 7e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Geometry g;
        g.area_error = -1;
        EXPECT_EQ(error_of([&] { validate_crease_mesh(c.cut, c.flat, g); }), c.error);
        EXPECT_NEAR(g.area_error, c.area_error, 1e-12);
    }
}

}  // namespace
}  // namespace korvane
