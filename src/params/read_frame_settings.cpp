/*
 * Turns a snapshot of the effect's controls into one settings record, converted to working units:
 * percentages to fractions, angles to radians, lengths to pixels at the current resolution.
 * read_frame_settings first derives the pixel scale and layer size from the host data, then a
 * Reader converts values while the fold and render halves are filled. Creases and shake have
 * helpers of their own because they combine several controls. The shake helper reads the unfold
 * progress back from the record, so it has to run after that field is set.
 */
#include "params/read_frame_settings.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "math/portable_math.h"
#include "params/shake.h"

namespace korvane {

namespace {

// A zero denominator cannot come from a working host; read it as full size
// rather than dividing by zero.
double ratio(const PF_RationalScale& r) {
    // Both casts come before the division, so 1/2 gives 0.5 where integer division would give 0.
    return r.den == 0 ? 1.0 : static_cast<double>(r.num) / static_cast<double>(r.den);
}

// Reads controls by ParamId in the units the renderers use.
struct Reader {
    // Held by reference, so the snapshot has to outlive the Reader.
    const ParamSnapshot& snap;
    float px;

    // A control at 50 becomes 0.5; nothing is clamped, so 150 gives 1.5.
    float pct(ParamId id) const { return static_cast<float>(snap.float_value(id) / 100.0); }
    // Lengths are set for full resolution and shrink with it: 10 at a pixel scale of 0.5 gives 5.
    float length(ParamId id) const {
        return static_cast<float>(snap.float_value(id) * static_cast<double>(px));
    }
    // The angle arrives as 16.16 fixed-point degrees: 5898240 / 65536 = 90, which gives pi / 2.
    double rad(ParamId id) const {
        return PF_Fixed_TO_DOUBLE(snap.angle_fixed(id)) * std::numbers::pi / 180.0;
    }
    // Maps channels from 0..255 to 0..1; alpha is fixed at 1 whatever the control holds.
    Rgba rgb(ParamId id) const {
        const PF_Pixel c = snap.color(id);
        return Rgba{c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, 1.0f};
    }
    // No range check here, which suits seeds; a number that picks from a list goes through popup
    // instead.
    int32_t item(ParamId id) const { return snap.int_value(id); }
    // A popup item from a damaged project can lie outside the list; it is
    // held to the nearest item so that no table is ever indexed out of range.
    int32_t popup(ParamId id) const {
        const ParamEntry* e = find_param(id);
        // Items count from 1. An id with no entry, or an entry without items, gets a count of 1,
        // which keeps the clamp bounds in order and makes the result 1.
        const int32_t count = e != nullptr && e->item_count > 0 ? e->item_count : 1;
        return std::clamp(snap.int_value(id), 1, count);
    }
    // Goes through popup first, so choice_at is handed an item between 1 and the list's count.
    template <typename Choice>
    Choice choice(ParamId id) const {
        return choice_at<Choice>(popup(id));
    }
    bool on(ParamId id) const { return snap.int_value(id) != 0; }
};

// The styling fields of crease slot `slot` (0 is the first crease).
void read_crease_style(const Reader& in, int slot, CreaseStyle& c) {
    // Offsets 1 and 2 are left out: they are the end points, read by read_crease_line, so a synced
    // crease can borrow a style and still keep its own position.
    c.strength = in.pct(crease_param(slot, 0));
    c.width = in.length(crease_param(slot, 3));
    c.recess_shadow = in.pct(crease_param(slot, 4));
    c.ridge_highlight = in.pct(crease_param(slot, 5));
    c.ink_wear = in.pct(crease_param(slot, 6));
    c.fine_cracks = in.pct(crease_param(slot, 7));
    c.seed = in.item(crease_param(slot, 8));
}

// Stores the end points as fractions of the layer: x = 50 on a layer 200 wide gives 0.25. The
// divisor is held to at least 1, so an empty layer does not divide by zero.
void read_crease_line(const ParamSnapshot& snap, int slot, double w, double h, CreaseStyle& c) {
    double x = 0, y = 0;
    snap.point(crease_param(slot, 1), w, h, x, y);
    c.start_x = x / std::max(w, 1.0);
    c.start_y = y / std::max(h, 1.0);
    snap.point(crease_param(slot, 2), w, h, x, y);
    c.end_x = x / std::max(w, 1.0);
    c.end_y = y / std::max(h, 1.0);
}

// Fills r.crease from slot 0 and appends the other live slots to extra_creases in slot order.
// Deleted slots leave no gap, so an index into that vector is not a slot number.
void read_creases(const Reader& in, double w, double h, RenderSettings& r) {
    read_crease_style(in, 0, r.crease);
    read_crease_line(in.snap, 0, w, h, r.crease);

    // The limit of 16 also keeps the shifts below inside the 32-bit deletion mask.
    const int count = std::clamp(in.item(pid::kCreaseCount), 1, 16);
    const uint32_t deleted = static_cast<uint32_t>(in.item(pid::kCreaseDeletionState));
    auto is_deleted = [deleted](int slot) { return ((deleted >> slot) & 1u) != 0; };
    // The master is the first live slot and lends its style to the synced ones. With 4 slots and
    // deletion bits 0b0011, slots 0 and 1 are gone, the master is 2, and a synced slot 3 takes the
    // style of slot 2.
    int master = -1;
    for (int i = 0; i < count; ++i) {
        if (!is_deleted(i)) {
            master = i;
            break;
        }
    }
    // The first crease is a fixed member and cannot be skipped like the others, so deletion sets
    // its strength to 0. This has to follow read_crease_style, which would overwrite it.
    if (is_deleted(0)) r.crease.strength = 0;

    for (int i = 1; i < count; ++i) {
        if (is_deleted(i)) continue;
        // Slot 0 has no sync checkbox; slot 1 maps to the first one, hence the -1.
        const bool synced = in.on(pid::kFirstSyncCheckbox - 1 + static_cast<ParamId>(i));
        // With every slot deleted there is no master; a synced slot then
        // keeps its own style (unreachable: slot i itself is not deleted).
        const int style_slot = synced && master >= 0 ? master : i;
        CreaseStyle c;
        read_crease_style(in, style_slot, c);
        read_crease_line(in.snap, i, w, h, c);
        r.extra_creases.push_back(c);
    }
}

// Each offset is noise in -1..1 times its amount times the envelope: noise -0.5, amount 20 and
// envelope 1 shift by -10.
void read_shake(const Reader& in, const PF_InData& in_data, double w, double h, RenderSettings& r) {
    // A time scale of 0 is read as 1 to avoid a zero divisor; a time of 48 at scale 24 is 2
    // seconds.
    const double scale = in_data.time_scale < 2 ? 1.0 : static_cast<double>(in_data.time_scale);
    const double ts = static_cast<double>(in.snap.stop_motion_time()) / scale;
    const double frequency = in.snap.float_value(pid::kShakeFrequency);
    const int32_t seed = in.item(pid::kShakeSeed);
    const bool smooth = in.choice<ShakeStyle>(pid::kShakeStyle) == ShakeStyle::kSmooth;
    double envelope = 1.0;
    // Half a sine wave over the unfold: progress 25 gives about 0.71, 50 gives the full 1, and the
    // shake fades towards 0 and 100. The clamp keeps the sine from turning negative outside that
    // range.
    if (in.choice<ShakeScope>(pid::kShakeScope) == ShakeScope::kWhileFolding) {
        envelope = pm::sin(std::clamp(r.unfold_progress / 100.0, 0.0, 1.0) * std::numbers::pi);
    }
    const float ax = in.length(pid::kHorizontalShake);
    const float ay = in.length(pid::kVerticalShake);
    const double ar = in.snap.float_value(pid::kRotationAmount) * std::numbers::pi / 180.0;
    // The channels share time, frequency and seed; only the channel number makes them differ.
    auto n = [&](int channel) { return shake_noise(ts, frequency, seed, channel, smooth); };
    r.shake_x = static_cast<float>(n(0) * ax * envelope);
    r.shake_y = static_cast<float>(n(1) * ay * envelope);
    r.shake_rotation = static_cast<float>(n(2) * ar * envelope);
    // The margin uses the full amounts, not this frame's noise or envelope, so it holds still
    // while the controls do. On a 300 x 400 layer the half diagonal is 250; 30 degrees of rotation
    // gives 125, and 10 pixels of horizontal shake plus 2 spare make 137.
    if (ax > 0 || ay > 0 || ar > 0) {
        const double m = std::abs(pm::sin(ar)) * pm::hypot(w, h) * 0.5;
        r.shake_margin_x = static_cast<float>(m + ax + 2.0);
        r.shake_margin_y = static_cast<float>(m + ay + 2.0);
    }
}

}  // namespace

// The geometric mean gives lengths a single scale when the axes differ: x at 1 and y at 1/4 give
// 0.5.
float pixel_scale(const PF_InData& in_data) {
    return static_cast<float>(std::sqrt(ratio(in_data.downsample_x) * ratio(in_data.downsample_y)));
}

// Not rounded: a width of 1921 at half resolution gives 960.5.
double layer_width(const PF_InData& in_data) {
    return ratio(in_data.downsample_x) * static_cast<double>(in_data.width);
}

double layer_height(const PF_InData& in_data) {
    return ratio(in_data.downsample_y) * static_cast<double>(in_data.height);
}

FrameSettings read_frame_settings(const ParamSnapshot& snap, const PF_InData& in_data) {
    FrameSettings out;
    const Reader in{snap, pixel_scale(in_data)};
    const double w = layer_width(in_data);
    const double h = layer_height(in_data);

    FoldSettings& f = out.fold;
    const int32_t steps_item = in.popup(pid::kFoldingSteps);
    f.fold_steps = steps_item <= 1 ? 8 : steps_item == 2 ? 10 : 12;
    f.fold_seed = in.item(pid::kFoldSeed);
    f.focus_enabled = in.on(pid::kFocus);
    // Kept as point returns it, not as a fraction of the layer like the crease ends.
    snap.point(pid::kFocusPosition, w, h, f.focus_x, f.focus_y);
    f.folded_form = in.choice<FoldedForm>(pid::kFoldedForm);

    RenderSettings& r = out.render;
    r.unfold_progress = snap.float_value(pid::kUnfoldProgress);
    r.view_yaw = in.rad(pid::kHorizontalView);
    r.view_pitch = in.rad(pid::kVerticalView);
    // The item number itself is the value here, as with kPaperLayers below; no table maps it.
    r.max_concurrent_folds = in.popup(pid::kMaxConcurrentFolds);
    r.aa_samples = in.on(pid::kEdgeAntialiasing) ? 4 : 1;
    r.paper_lighting = in.pct(pid::kPaperLighting);
    r.back_color = in.rgb(pid::kPaperBackColor);
    r.texture_strength = in.pct(pid::kTextureStrength);
    r.texture_scale = in.pct(pid::kTextureScale);
    r.texture_brightness = in.pct(pid::kTextureBrightness);
    r.border_width = in.length(pid::kInnerBorderWidth);
    r.border_softness = in.length(pid::kBorderSoftness);
    r.fold_shadow = in.pct(pid::kFoldShadowStrength);
    r.border_color = in.rgb(pid::kBorderColor);
    r.drop_shadow = in.pct(pid::kDropShadowStrength);
    r.shadow_softness = in.length(pid::kShadowSoftness);
    // Polar to x and y: 90 degrees at distance 10 gives dx near 0 and dy 10. The distance is
    // already in scaled pixels, so the offset follows the resolution.
    const double shadow_dir = in.rad(pid::kShadowDirection);
    const double shadow_dist = in.length(pid::kShadowDistance);
    r.shadow_dx = static_cast<float>(pm::cos(shadow_dir) * shadow_dist);
    r.shadow_dy = static_cast<float>(pm::sin(shadow_dir) * shadow_dist);
    r.shadow_color = in.rgb(pid::kShadowColor);
    r.wrinkle_strength = in.pct(pid::kWrinkleStrength);
    r.wrinkle_scale = in.pct(pid::kWrinkleScale);
    r.stain_strength = in.pct(pid::kStainStrength);
    r.stain_scale = in.pct(pid::kStainScale);
    r.print_wear_strength = in.pct(pid::kPrintWearStrength);
    r.print_wear_range = in.length(pid::kPrintWearRange);
    r.stain_color = in.rgb(pid::kStainColor);
    r.print_wear_color = in.rgb(pid::kPrintWearBaseColor);
    r.appearance_seed = in.item(pid::kAppearanceSeed);
    r.print_mode = in.choice<PrintMode>(pid::kPrintMode);
    r.print_mix = in.pct(pid::kPrintMix);
    r.dot_size = in.length(pid::kDotSize);
    r.print_contrast = in.pct(pid::kPrintContrast);
    r.dot_angle = static_cast<float>(in.rad(pid::kDotAngle));
    r.print_paper_color = in.rgb(pid::kPrintPaperColor);
    r.dot_ink_color = in.rgb(pid::kDotInkColor);
    r.damage_strength = in.pct(pid::kEdgeDamageStrength);
    r.damage_depth = in.length(pid::kDamageDepth);
    // A length in pixels, unlike the texture, wrinkle and stain scales, which are fractions.
    r.damage_scale = in.length(pid::kDamageScale);
    r.damage_seed = in.item(pid::kDamageSeed);
    r.tear_strength = in.pct(pid::kTearStrength);
    r.tear_width = in.length(pid::kTearWidth);
    r.edge_roughness = in.pct(pid::kEdgeRoughness);
    r.layer_shadow = in.pct(pid::kPaperLayerShadow);
    r.paper_layers = in.popup(pid::kPaperLayers);
    r.tear_seed = in.item(pid::kTearSeed);
    r.layer_color = in.rgb(pid::kPaperLayerColor);
    r.fiber_strength = in.pct(pid::kFiberStrength);
    r.fiber_density = in.pct(pid::kFiberDensity);
    r.fiber_length = in.length(pid::kFiberLength);
    r.fiber_width = in.length(pid::kFiberWidth);
    r.fiber_seed = in.item(pid::kFiberSeed);
    r.fiber_color = in.rgb(pid::kFiberColor);
    r.fiber_clumping = in.pct(pid::kFiberClumping);
    r.fiber_bend = in.pct(pid::kFiberBend);
    r.fiber_spread = in.pct(pid::kFiberDirectionSpread);
    r.fiber_taper = in.pct(pid::kFiberTipTaper);
    r.paper_shape = in.choice<PaperShape>(pid::kPaperShape);
    r.base_paper_color = in.rgb(pid::kBasePaperColor);
    r.photo_x = in.pct(pid::kPhotoHorizontalPosition);
    r.photo_y = in.pct(pid::kPhotoVerticalPosition);
    r.photo_scale = in.pct(pid::kPhotoScale);
    r.photo_rotation = static_cast<float>(in.rad(pid::kPhotoRotation));
    r.photo_opacity = in.pct(pid::kPhotoOpacity);
    r.texture_x = in.pct(pid::kTextureHorizontalPosition);
    r.texture_y = in.pct(pid::kTextureVerticalPosition);
    r.texture_rotation = static_cast<float>(in.rad(pid::kTextureRotation));
    r.texture_blend = in.choice<TextureBlend>(pid::kTextureBlend);
    read_creases(in, w, h, r);
    r.water_strength = in.pct(pid::kWaterStainStrength);
    r.water_scale = in.pct(pid::kWaterStainScale);
    r.smudge_strength = in.pct(pid::kSmudgeStrength);
    r.smudge_scale = in.pct(pid::kSmudgeScale);
    r.smudge_direction = static_cast<float>(in.rad(pid::kSmudgeDirection));
    r.dust_strength = in.pct(pid::kDustStrength);
    r.dust_scale = in.pct(pid::kDustScale);
    r.water_color = in.rgb(pid::kWaterStainColor);
    r.smudge_color = in.rgb(pid::kSmudgeColor);
    r.dust_color = in.rgb(pid::kDustColor);
    r.water_seed = in.item(pid::kWaterStainSeed);
    r.smudge_seed = in.item(pid::kSmudgeSeed);
    r.dust_seed = in.item(pid::kDustSeed);
    r.mirror_back = in.on(pid::kMirrorBackContent);
    read_shake(in, in_data, w, h, r);
    return out;
}

}  // namespace korvane
