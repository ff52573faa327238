// The folded-paper model of one source: the flat sheet meshed and cut along
// every crease line it will bend on, with the ordered folds that turn it into
// a bundle. Independent of progress, view and concurrency, so one Geometry
// serves every frame until the source alpha or a fold control changes.
//
// Sheet units: x right, y up, z out of the sheet; the flat sheet lies in
// z = 0 and the longer side of the content rectangle measures 2 units.
#pragma once

#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "params/choices.h"

#include "geometry/vec.h"

namespace korvane {

struct Image;
struct FoldSettings;

inline constexpr double kPi = std::numbers::pi;

// A fold turned by this angle or less has not moved: bending by it would only
// add rounding noise to the flat sheet. Posing skips such a fold for the
// tangent frame exactly where bend_point leaves the point alone.
inline constexpr double kMinBendAngle = 1e-12;

// One hinge. The flap beyond the hinge line rolls around a cylinder whose
// axis is parallel to the hinge at `hinge_offset` along `normal` and at
// `stack_offset` height along `up`.
struct Fold {
    Vec3 normal;              // in the sheet plane, pointing into the moving flap
    Vec3 up{0, 0, 1};         // direction in which the flap lifts
    double hinge_offset = 0;  // hinge line: normal . p = hinge_offset
    double stack_offset = 0;  // height of the bend axis above the sheet
    double thickness = 4e-6;
    int32_t segments = 4;  // crease lines of the bend minus one, 2..12
    double angle = kPi;    // full fold angle
};

// Flag l (1..3) of record k: folds k .. k+l-1 may move at the same time.
// Flag 0 is never set or read.
struct StageLink {
    uint8_t flags[4] = {0, 1, 0, 0};
};

struct Geometry {
    std::vector<Vec3> positions;  // flat rest positions, z = 0
    std::vector<Vec2> uvs;        // (0,0) top-left .. (1,1) bottom-right of the content
    std::vector<uint32_t> indices;
    std::vector<Fold> folds;  // one per stage, at most 16
    std::vector<StageLink> stage_links;
    // Content rectangle and sheet origin in source-image pixels.
    double content_x = 0, content_y = 0;
    double content_width = 0, content_height = 0;
    double origin_x = 0, origin_y = 0;
    double scale = 1.0;  // sheet units per pixel
    double area_error = 0;
    double curvature_error = 0;
    int32_t refine_passes = 0;
    FoldedForm folded_form = FoldedForm::kAuto;  // as used: resolved, never kAuto once built
    double bend_radius = 4e-5;
    bool closing = false;
};

// Position of `p` (before this fold acts) after `fold` has turned through
// `theta` (0 <= theta <= fold.angle). Throws std::runtime_error
// "Non-positive bend radius" for a moving point at or above the bend axis.
Vec3 bend_point(const Vec3& p, const Fold& fold, double theta);

// `p` carried through folds 0 .. k-1, each at its full angle.
Vec3 fold_state(const Vec3& p, std::span<const Fold> folds, std::size_t k);

// Cache key of the geometry built from `source` (its alpha only) and the fold
// settings, with the focus already in source-image pixels.
uint64_t geometry_key(const Image& source, const FoldSettings& settings);

// Standard 64-bit FNV-1a (offset basis 0xcbf29ce484222325).
uint64_t fnv1a_64(const void* data, std::size_t size);

// Byte estimate the geometry cache charges, over the arrays' capacities.
uint64_t geometry_bytes(const Geometry& geometry);

}  // namespace korvane
