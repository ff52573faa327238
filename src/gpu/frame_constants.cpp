/*
 * Packs the settings, the sheet and the current fold angles into the Frame block of constants. A
 * FrameSheet is made first, either from the folded geometry or from the layer's opaque bounds when
 * the paper is flat, and fill_frame_constants then joins it with the angles, sizes and presence
 * flags. Angles are matched to folds by index, so both must be in the same order. Positions and
 * angles are worked out in double and narrowed to float on storing.
 */
#include "gpu/frame_constants.h"

#include <algorithm>
#include <cmath>

#include "detail/clamp01.h"
#include "detail/frame_inputs.h"
#include "detail/image.h"
#include "geometry/light.h"
#include "math/portable_math.h"
#include "params/frame_settings.h"

namespace korvane {

namespace {

// A fold this close to pi counts as shut for the closing rule (the same
// threshold the CPU path uses).
constexpr double kClosedAngle = 3.141592652589793;
// Folds turned by no more than this draw flat on the GPU.
constexpr double kMovedAngle = 1e-8;
// Below this |cos(pitch) cos(yaw)| the view runs too close to the sheet's
// plane for the height in the stack to order what a ray meets.
constexpr double kEdgeOnView = 0.05;

float f(double v) {
    return static_cast<float>(v);
}
float flag(bool b) {
    return b ? 1.0f : 0.0f;
}
Float4 vec(const Vec3& v) {
    return {f(v.x), f(v.y), f(v.z), 0.0f};
}
// The colour's own alpha is dropped and 1 is written instead; fields that need the fourth lane for
// something else are filled by hand.
Float4 colour(const Rgba& c) {
    return {c.r, c.g, c.b, 1.0f};
}

}  // namespace

FrameSheet frame_sheet(const Geometry& geometry) {
    FrameSheet sheet;
    // sheet.folds is a span that does not own the folds, so they must outlive the sheet.
    sheet.folds = geometry.folds;
    sheet.vertex_count = static_cast<uint32_t>(geometry.positions.size());
    sheet.content_x = geometry.content_x;
    sheet.content_y = geometry.content_y;
    sheet.content_width = geometry.content_width;
    sheet.content_height = geometry.content_height;
    sheet.origin_x = geometry.origin_x;
    sheet.origin_y = geometry.origin_y;
    sheet.scale = geometry.scale;
    sheet.closing = geometry.closing;
    return sheet;
}

FrameSheet flat_frame_sheet(const Image& layer) {
    FrameSheet sheet;
    const PixelBox box = opaque_bounds(layer);
    sheet.content_x = box.x;
    sheet.content_y = box.y;
    sheet.content_width = box.width;
    sheet.content_height = box.height;
    // There are no folds here, and the flag makes fill_frame_constants write zero vertex and fold
    // counts.
    sheet.flat = true;
    return sheet;
}

uint32_t active_fold_count(std::span<const double> angles) {
    uint32_t count = 0;
    for (std::size_t i = 0; i < angles.size(); ++i) {
        if (angles[i] >= kMovedAngle) count = static_cast<uint32_t>(i + 1);
    }
    return count;
}

double depth_range(std::span<const Fold> folds, std::span<const double> angles) {
    // The floor keeps the later division by this range finite when no fold has turned.
    double range = 1e-8;
    for (std::size_t i = 0; i < folds.size() && i < angles.size(); ++i) {
        // The largest single fold decides; the folds are not summed. With a stack offset of 0.1, a
        // quarter turn gives 8 + 0.2 = 8.2, while a half turn leaves only about 0.2 because its
        // sine vanishes.
        if (angles[i] > 1e-12)
            range =
                std::max(range, std::abs(pm::sin(angles[i])) * 8.0 + 2.0 * folds[i].stack_offset);
    }
    return range;
}

Frame fill_frame_constants(const RenderSettings& s, const FrameInputs& inputs,
                           const FrameSheet& sheet, std::span<const double> angles,
                           const FrameSizes& sizes, const FramePresence& presence) {
    Frame frame{};
    // Folds past kFrameFolds do not fit in the block. The same limit is used below for the active
    // count and the depth range, so they agree with the slots filled here.
    const std::size_t folds = std::min<std::size_t>(sheet.folds.size(), kFrameFolds);
    for (std::size_t i = 0; i < folds; ++i) {
        const Fold& fold = sheet.folds[i];
        frame.foldN[i] = vec(fold.normal);
        frame.foldZ[i] = vec(fold.up);
        // A fold without an angle counts as flat.
        const double angle = i < angles.size() ? angles[i] : 0.0;
        frame.foldData[i] = {f(fold.hinge_offset), f(fold.stack_offset), f(angle), 0.0f};
    }
    const double src_w = sizes.source_width, src_h = sizes.source_height;
    // One factor from the unfold progress scales both the paper lighting and the fold shadow, so
    // the two change together.
    const double G = fold_factor(s.unfold_progress);
    const Light light = make_light(s.view_yaw, s.view_pitch);

    // Subtracting the output offset moves the origin from layer to output coordinates: an origin
    // at 500 with an offset of -100 lands at 600. motionCenter takes the same shift and must stay
    // in step with this.
    frame.canvas = {f(sizes.render_width), f(sizes.render_height),
                    f(sheet.origin_x - inputs.out_offset_x),
                    f(sheet.origin_y - inputs.out_offset_y)};
    frame.view = {f(sheet.scale), f(s.view_yaw), f(s.view_pitch),
                  f(clamp01(static_cast<double>(s.paper_lighting)) * G)};
    // The content box as fractions of the source size: x 480 in a 1920 wide source becomes 0.25.
    // The source sizes are divisors and must not be zero.
    frame.crop = {f(sheet.content_x / src_w), f(sheet.content_y / src_h),
                  f(sheet.content_width / src_w), f(sheet.content_height / src_h)};
    frame.paperColor = colour(s.back_color);
    frame.lightX = vec(light.u);
    frame.lightY = vec(light.v);
    frame.lightZ = vec(light.world);
    frame.viewLight = vec(light.view);
    frame.counts = {
        sheet.flat ? 0u : sheet.vertex_count,
        sheet.flat ? 0u : active_fold_count(angles.first(std::min(angles.size(), folds))),
        static_cast<uint32_t>(kShadowMapSize), sizes.samples};
    frame.material = {s.texture_strength, s.texture_scale, s.texture_brightness,
                      f(clamp01(static_cast<double>(s.fold_shadow)) * G)};
    frame.border = {s.border_width, s.border_softness, f(src_w), f(src_h)};
    frame.borderColor = colour(s.border_color);
    frame.outputFrame = {f(inputs.out_offset_x), f(inputs.out_offset_y), flag(sheet.flat), 0.0f};
    frame.drop = {s.shadow_softness, s.shadow_dx, s.shadow_dy, s.drop_shadow};
    frame.dropColor = colour(s.shadow_color);
    frame.style = {s.wrinkle_strength, s.wrinkle_scale, s.stain_strength, s.stain_scale};
    // The enum travels as a float because it shares a float vector; small whole numbers are held
    // exactly.
    frame.wear = {s.print_wear_strength, s.print_wear_range, f(static_cast<int32_t>(s.print_mode)),
                  s.print_mix};
    frame.dirtTint = colour(s.stain_color);
    frame.wearTint = colour(s.print_wear_color);
    frame.printControl = {s.dot_size, s.print_contrast, s.dot_angle, 0.0f};
    frame.printPaper = colour(s.print_paper_color);
    frame.printInk = colour(s.dot_ink_color);
    // The sine and cosine are taken once per frame here, from an angle in radians.
    frame.motion = {s.shake_x, s.shake_y, f(pm::sin(static_cast<double>(s.shake_rotation))),
                    f(pm::cos(static_cast<double>(s.shake_rotation)))};
    frame.motionCenter = {f(src_w * 0.5 - inputs.out_offset_x),
                          f(src_h * 0.5 - inputs.out_offset_y), 0.0f, 0.0f};
    frame.face = {flag(presence.front_content), flag(presence.back_content), flag(s.mirror_back),
                  0.0f};
    frame.edgeControl = {flag(presence.torn_edge), s.layer_shadow, flag(presence.fiber_mips), 0.0f};
    frame.tearTint = colour(s.layer_color);
    frame.fiberTint = colour(s.fiber_color);
    frame.contentControl = {s.photo_x, s.photo_y, s.photo_scale, s.photo_rotation};
    frame.textureControl = {s.texture_x, s.texture_y,
                            f(pm::sin(static_cast<double>(s.texture_rotation))),
                            f(pm::cos(static_cast<double>(s.texture_rotation)))};
    // Written out rather than through colour(), because the fourth lane carries the photo opacity.
    frame.basePaper = {s.base_paper_color.r, s.base_paper_color.g, s.base_paper_color.b,
                       s.photo_opacity};
    frame.detailControl = {flag(photo_transform_active(s)), flag(presence.texture_source),
                           f(static_cast<int32_t>(s.texture_blend)), flag(presence.surface_detail)};

    // Layers are ordered by their height in the stack unless the view runs
    // nearly edge-on; while the first two folds of a closing plan are shut,
    // front faces are set back by the bundle's height (see the sheet pixel
    // programs), as the CPU renderer does.
    const std::span<const Fold> moving = sheet.folds.first(folds);
    // 1 when the sheet is seen straight on, 0 when edge-on and negative from behind. The limit of
    // 0.05 is reached at about 87 degrees of tilt.
    const double facing = pm::cos(s.view_pitch) * pm::cos(s.view_yaw);
    // The size test must come before the two lookups. kClosedAngle lies 1e-9 below pi, so an angle
    // that rounding leaves just short still counts as shut.
    const bool shut = sheet.closing && angles.size() >= 2 && angles[0] >= kClosedAngle &&
                      angles[1] >= kClosedAngle;
    double setback = 0.0;
    if (shut && std::abs(facing) > kEdgeOnView) {
        // Takes the highest stack, not the sum: offsets 0.01 and 0.03 give 0.06. This loop runs
        // over all the sheet's folds, also those past kFrameFolds.
        for (const Fold& fold : sheet.folds) setback = std::max(setback, 2.0 * fold.stack_offset);
    }
    // Scales heights so that one equal to the depth range becomes 0.45; for a range of 8.2 the
    // factor is about 0.055.
    frame.depthControl = {f(0.45 / depth_range(moving, angles)), f(facing), f(setback), 0.0f};
    return frame;
}

}  // namespace korvane
