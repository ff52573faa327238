/*
 * Checks how a frame's control values become render settings, how shake and stop motion are
 * evaluated, and when a frame may pass through unchanged. A fake host supplies the values:
 * building a ParamSnapshot checks them out, read_frame_settings converts units, limits choices to
 * their range and resolves the creases, and the end of the snapshot's life checks the values in
 * again. Host values therefore have to be set before the snapshot is built. The noise tests call
 * shake_noise directly, and the predicate tests edit a default RenderSettings without a host.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "params/frame_settings.h"
#include "params/read_frame_settings.h"
#include "params/shake.h"
#include "support/fake_host.h"

namespace korvane {
namespace {

using test::FakeHost;
using test::kTableControls;

// Takes a new snapshot on each call, so a test can change the host and read again. The snapshot is
// gone when this returns, and the settings have to stand on their own.
FrameSettings read(FakeHost& host) {
    ParamSnapshot snap(host.in);
    return read_frame_settings(snap, host.in);
}

// Two sets of defaults must agree: the ones registered with the host and the ones a
// default-constructed FrameSettings holds. A change to one side alone fails here.
TEST(ReadFrameSettings, RegisteredDefaultsGiveTheConstructionDefaults) {
    FakeHost host{kTableControls};
    const FrameSettings got = read(host);
    const FrameSettings want;
    // A tolerance of 0 asks for equality. Colours get 2e-3 because rounding to an 8-bit channel
    // can be off by half a step, 0.5 / 255 or about 0.00196.
    struct Case {
        const char* field;
        double got, want, tolerance;
    };
    const RenderSettings& g = got.render;
    const RenderSettings& w = want.render;
    // Rows compare with the constructed defaults or with a literal. Antialiasing that is switched
    // on reads as 4 samples, and the first print mode item reads as 0.
    const Case cases[] = {
        {"fold_steps", double(got.fold.fold_steps), double(want.fold.fold_steps), 0},
        {"fold_seed", double(got.fold.fold_seed), double(want.fold.fold_seed), 0},
        {"folded_form", double(got.fold.folded_form), double(want.fold.folded_form), 0},
        {"focus_enabled", double(got.fold.focus_enabled), 0, 0},
        {"focus_x (50 % of 400)", got.fold.focus_x, 200, 1e-4},
        {"focus_y (50 % of 200)", got.fold.focus_y, 100, 1e-4},
        {"unfold_progress", g.unfold_progress, w.unfold_progress, 0},
        {"max_concurrent_folds", double(g.max_concurrent_folds), 3, 0},
        {"aa_samples", double(g.aa_samples), 4, 0},
        {"paper_lighting", g.paper_lighting, w.paper_lighting, 1e-6},
        {"back_color.r", g.back_color.r, w.back_color.r, 2e-3},
        {"texture_scale", g.texture_scale, w.texture_scale, 1e-6},
        {"border_softness", g.border_softness, w.border_softness, 1e-6},
        {"fold_shadow", g.fold_shadow, w.fold_shadow, 1e-6},
        {"shadow_softness", g.shadow_softness, w.shadow_softness, 1e-6},
        {"shadow_dx", g.shadow_dx, w.shadow_dx, 1e-4},
        {"shadow_dy", g.shadow_dy, w.shadow_dy, 1e-4},
        {"print_wear_range", g.print_wear_range, w.print_wear_range, 1e-6},
        {"stain_color.g", g.stain_color.g, w.stain_color.g, 2e-3},
        {"print_mode", double(g.print_mode), 0, 0},
        {"dot_size", g.dot_size, w.dot_size, 1e-6},
        {"dot_angle", g.dot_angle, w.dot_angle, 1e-6},
        {"dot_ink_color.b", g.dot_ink_color.b, w.dot_ink_color.b, 2e-3},
        {"damage_depth", g.damage_depth, w.damage_depth, 1e-6},
        {"damage_scale", g.damage_scale, w.damage_scale, 1e-6},
        {"tear_width", g.tear_width, w.tear_width, 1e-6},
        {"edge_roughness", g.edge_roughness, w.edge_roughness, 1e-6},
        {"layer_shadow", g.layer_shadow, w.layer_shadow, 1e-6},
        {"paper_layers", double(g.paper_layers), 3, 0},
        {"fiber_density", g.fiber_density, w.fiber_density, 1e-6},
        {"fiber_length", g.fiber_length, w.fiber_length, 1e-6},
        {"fiber_width", g.fiber_width, w.fiber_width, 1e-6},
        {"fiber_taper", g.fiber_taper, w.fiber_taper, 1e-6},
        {"base_paper_color.b", g.base_paper_color.b, w.base_paper_color.b, 2e-3},
        {"photo_scale", g.photo_scale, w.photo_scale, 1e-6},
        {"photo_opacity", g.photo_opacity, w.photo_opacity, 1e-6},
        {"crease.width", g.crease.width, w.crease.width, 1e-6},
        {"crease.recess_shadow", g.crease.recess_shadow, w.crease.recess_shadow, 1e-6},
        {"crease.start_x", g.crease.start_x, w.crease.start_x, 1e-4},
        {"crease.end_y", g.crease.end_y, w.crease.end_y, 1e-4},
        {"crease.seed", double(g.crease.seed), 7, 0},
        {"water_color.r", g.water_color.r, w.water_color.r, 2e-3},
        {"smudge_seed", double(g.smudge_seed), 11, 0},
        {"dust_seed", double(g.dust_seed), 19, 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.got, c.want, c.tolerance) << c.field;
    }
    EXPECT_TRUE(g.extra_creases.empty());
    EXPECT_TRUE(is_pass_through(g)) << "an untouched layer must pass through";
}

// Every continuous control set to a value of its own, all at once: each field
// must carry the value of its own control in its own unit, so a swap of two
// controls, or a wrong unit, shows.
TEST(ReadFrameSettings, EveryControlLandsInItsOwnFieldInItsOwnUnit) {
    // How a host value turns into its field: kRaw is kept, kPercent is divided by 100, kLength is
    // scaled by the downsampling, kDegrees becomes radians, and kWhole is an integer.
    enum class Unit { kRaw, kPercent, kLength, kDegrees, kWhole };
    using Field = double (*)(const FrameSettings&);
    // Ties one control to the field it must reach. The field is read through a plain function
    // pointer, to which a lambda without captures converts.
    struct Row {
        const char* name;
        ParamId id;
        Unit unit;
        Field field;
    };
// Expands to such a lambda, with the member path as its argument. The cast to double gives float,
// double and integer fields one common signature.
#define KV_FIELD(expr) [](const FrameSettings& s) { return static_cast<double>(s.expr); }
    // The row index supplies both the value set and the value expected, so a row can be moved
    // without touching anything else.
    const Row rows[] = {
        {"unfold_progress", pid::kUnfoldProgress, Unit::kRaw, KV_FIELD(render.unfold_progress)},
        {"fold_seed", pid::kFoldSeed, Unit::kWhole, KV_FIELD(fold.fold_seed)},
        {"view_yaw", pid::kHorizontalView, Unit::kDegrees, KV_FIELD(render.view_yaw)},
        {"view_pitch", pid::kVerticalView, Unit::kDegrees, KV_FIELD(render.view_pitch)},
        {"paper_lighting", pid::kPaperLighting, Unit::kPercent, KV_FIELD(render.paper_lighting)},
        {"texture_strength", pid::kTextureStrength, Unit::kPercent,
         KV_FIELD(render.texture_strength)},
        {"texture_scale", pid::kTextureScale, Unit::kPercent, KV_FIELD(render.texture_scale)},
        {"texture_brightness", pid::kTextureBrightness, Unit::kPercent,
         KV_FIELD(render.texture_brightness)},
        {"border_width", pid::kInnerBorderWidth, Unit::kLength, KV_FIELD(render.border_width)},
        {"border_softness", pid::kBorderSoftness, Unit::kLength, KV_FIELD(render.border_softness)},
        {"fold_shadow", pid::kFoldShadowStrength, Unit::kPercent, KV_FIELD(render.fold_shadow)},
        {"drop_shadow", pid::kDropShadowStrength, Unit::kPercent, KV_FIELD(render.drop_shadow)},
        {"shadow_softness", pid::kShadowSoftness, Unit::kLength, KV_FIELD(render.shadow_softness)},
        {"wrinkle_strength", pid::kWrinkleStrength, Unit::kPercent,
         KV_FIELD(render.wrinkle_strength)},
        {"wrinkle_scale", pid::kWrinkleScale, Unit::kPercent, KV_FIELD(render.wrinkle_scale)},
        {"stain_strength", pid::kStainStrength, Unit::kPercent, KV_FIELD(render.stain_strength)},
        {"stain_scale", pid::kStainScale, Unit::kPercent, KV_FIELD(render.stain_scale)},
        {"print_wear_strength", pid::kPrintWearStrength, Unit::kPercent,
         KV_FIELD(render.print_wear_strength)},
        {"print_wear_range", pid::kPrintWearRange, Unit::kLength,
         KV_FIELD(render.print_wear_range)},
        {"appearance_seed", pid::kAppearanceSeed, Unit::kWhole, KV_FIELD(render.appearance_seed)},
        {"print_mix", pid::kPrintMix, Unit::kPercent, KV_FIELD(render.print_mix)},
        {"dot_size", pid::kDotSize, Unit::kLength, KV_FIELD(render.dot_size)},
        {"print_contrast", pid::kPrintContrast, Unit::kPercent, KV_FIELD(render.print_contrast)},
        {"dot_angle", pid::kDotAngle, Unit::kDegrees, KV_FIELD(render.dot_angle)},
        {"damage_strength", pid::kEdgeDamageStrength, Unit::kPercent,
         KV_FIELD(render.damage_strength)},
        {"damage_depth", pid::kDamageDepth, Unit::kLength, KV_FIELD(render.damage_depth)},
        {"damage_scale", pid::kDamageScale, Unit::kLength, KV_FIELD(render.damage_scale)},
        {"damage_seed", pid::kDamageSeed, Unit::kWhole, KV_FIELD(render.damage_seed)},
        {"tear_strength", pid::kTearStrength, Unit::kPercent, KV_FIELD(render.tear_strength)},
        {"tear_width", pid::kTearWidth, Unit::kLength, KV_FIELD(render.tear_width)},
        {"edge_roughness", pid::kEdgeRoughness, Unit::kPercent, KV_FIELD(render.edge_roughness)},
        {"layer_shadow", pid::kPaperLayerShadow, Unit::kPercent, KV_FIELD(render.layer_shadow)},
        {"tear_seed", pid::kTearSeed, Unit::kWhole, KV_FIELD(render.tear_seed)},
        {"fiber_strength", pid::kFiberStrength, Unit::kPercent, KV_FIELD(render.fiber_strength)},
        {"fiber_density", pid::kFiberDensity, Unit::kPercent, KV_FIELD(render.fiber_density)},
        {"fiber_length", pid::kFiberLength, Unit::kLength, KV_FIELD(render.fiber_length)},
        {"fiber_width", pid::kFiberWidth, Unit::kLength, KV_FIELD(render.fiber_width)},
        {"fiber_seed", pid::kFiberSeed, Unit::kWhole, KV_FIELD(render.fiber_seed)},
        {"fiber_clumping", pid::kFiberClumping, Unit::kPercent, KV_FIELD(render.fiber_clumping)},
        {"fiber_bend", pid::kFiberBend, Unit::kPercent, KV_FIELD(render.fiber_bend)},
        {"fiber_spread", pid::kFiberDirectionSpread, Unit::kPercent, KV_FIELD(render.fiber_spread)},
        {"fiber_taper", pid::kFiberTipTaper, Unit::kPercent, KV_FIELD(render.fiber_taper)},
        {"photo_x", pid::kPhotoHorizontalPosition, Unit::kPercent, KV_FIELD(render.photo_x)},
        {"photo_y", pid::kPhotoVerticalPosition, Unit::kPercent, KV_FIELD(render.photo_y)},
        {"photo_scale", pid::kPhotoScale, Unit::kPercent, KV_FIELD(render.photo_scale)},
        {"photo_rotation", pid::kPhotoRotation, Unit::kDegrees, KV_FIELD(render.photo_rotation)},
        {"photo_opacity", pid::kPhotoOpacity, Unit::kPercent, KV_FIELD(render.photo_opacity)},
        {"texture_x", pid::kTextureHorizontalPosition, Unit::kPercent, KV_FIELD(render.texture_x)},
        {"texture_y", pid::kTextureVerticalPosition, Unit::kPercent, KV_FIELD(render.texture_y)},
        {"texture_rotation", pid::kTextureRotation, Unit::kDegrees,
         KV_FIELD(render.texture_rotation)},
        {"crease.strength", pid::kOldCreaseStrength, Unit::kPercent,
         KV_FIELD(render.crease.strength)},
        {"crease.width", pid::kOldCreaseWidth, Unit::kLength, KV_FIELD(render.crease.width)},
        {"crease.recess_shadow", pid::kCreaseRecessShadow, Unit::kPercent,
         KV_FIELD(render.crease.recess_shadow)},
        {"crease.ridge_highlight", pid::kCreaseRidgeHighlight, Unit::kPercent,
         KV_FIELD(render.crease.ridge_highlight)},
        {"crease.ink_wear", pid::kCreaseInkWear, Unit::kPercent, KV_FIELD(render.crease.ink_wear)},
        {"crease.fine_cracks", pid::kCreaseFineCracks, Unit::kPercent,
         KV_FIELD(render.crease.fine_cracks)},
        {"crease.seed", pid::kOldCreaseSeed, Unit::kWhole, KV_FIELD(render.crease.seed)},
        {"water_strength", pid::kWaterStainStrength, Unit::kPercent,
         KV_FIELD(render.water_strength)},
        {"water_scale", pid::kWaterStainScale, Unit::kPercent, KV_FIELD(render.water_scale)},
        {"smudge_strength", pid::kSmudgeStrength, Unit::kPercent, KV_FIELD(render.smudge_strength)},
        {"smudge_scale", pid::kSmudgeScale, Unit::kPercent, KV_FIELD(render.smudge_scale)},
        {"smudge_direction", pid::kSmudgeDirection, Unit::kDegrees,
         KV_FIELD(render.smudge_direction)},
        {"dust_strength", pid::kDustStrength, Unit::kPercent, KV_FIELD(render.dust_strength)},
        {"dust_scale", pid::kDustScale, Unit::kPercent, KV_FIELD(render.dust_scale)},
        {"water_seed", pid::kWaterStainSeed, Unit::kWhole, KV_FIELD(render.water_seed)},
        {"smudge_seed", pid::kSmudgeSeed, Unit::kWhole, KV_FIELD(render.smudge_seed)},
        {"dust_seed", pid::kDustSeed, Unit::kWhole, KV_FIELD(render.dust_seed)},
    };
#undef KV_FIELD
    using ColorField = Rgba (*)(const FrameSettings&);
    // Colours have a table of their own because a whole Rgba is read back and checked channel by
    // channel.
    const struct {
        const char* name;
        ParamId id;
        ColorField field;
    } colors[] = {
        {"back_color", pid::kPaperBackColor,
         [](const FrameSettings& s) { return s.render.back_color; }},
        {"border_color", pid::kBorderColor,
         [](const FrameSettings& s) { return s.render.border_color; }},
        {"shadow_color", pid::kShadowColor,
         [](const FrameSettings& s) { return s.render.shadow_color; }},
        {"stain_color", pid::kStainColor,
         [](const FrameSettings& s) { return s.render.stain_color; }},
        {"print_wear_color", pid::kPrintWearBaseColor,
         [](const FrameSettings& s) { return s.render.print_wear_color; }},
        {"print_paper_color", pid::kPrintPaperColor,
         [](const FrameSettings& s) { return s.render.print_paper_color; }},
        {"dot_ink_color", pid::kDotInkColor,
         [](const FrameSettings& s) { return s.render.dot_ink_color; }},
        {"layer_color", pid::kPaperLayerColor,
         [](const FrameSettings& s) { return s.render.layer_color; }},
        {"fiber_color", pid::kFiberColor,
         [](const FrameSettings& s) { return s.render.fiber_color; }},
        {"base_paper_color", pid::kBasePaperColor,
         [](const FrameSettings& s) { return s.render.base_paper_color; }},
        {"water_color", pid::kWaterStainColor,
         [](const FrameSettings& s) { return s.render.water_color; }},
        {"smudge_color", pid::kSmudgeColor,
         [](const FrameSettings& s) { return s.render.smudge_color; }},
        {"dust_color", pid::kDustColor, [](const FrameSettings& s) { return s.render.dust_color; }},
    };

    FakeHost host{kTableControls};  // layer 400 x 200
    host.in.downsample_x = {1, 2};  // lengths scale by sqrt(1/2 * 1/4)
    host.in.downsample_y = {1, 4};
    // About 0.354. The two factors differ on purpose: a length scaled by x alone (0.5) or by y
    // alone (0.25) would miss the expected value.
    const double px = std::sqrt(0.5 * 0.25);
    // Row i gets 3 + i and 0.25 more per row, so no two rows share a value.
    auto raw = [](std::size_t i) { return 3.0 + 1.25 * static_cast<double>(i); };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        // Integer controls get 100 + i, since the common formula gives fractions for many rows.
        if (row.unit == Unit::kWhole) {
            host.set_int(row.id, 100 + static_cast<int32_t>(i));
        } else if (row.unit == Unit::kDegrees) {
            host.set_angle_degrees(row.id, raw(i));
        } else {
            host.set_float(row.id, raw(i));
        }
    }
    for (std::size_t i = 0; i < std::size(colors); ++i) {
        PF_Pixel& c = host.value(colors[i].id).u.cd.value;
        // Channels start at 10, 100 and 200, so swapped channels show, and the index tells swapped
        // colours apart. With 13 colours, blue reaches 212 at most and still fits a byte.
        c.red = static_cast<uint8_t>(10 + i);
        c.green = static_cast<uint8_t>(100 + i);
        c.blue = static_cast<uint8_t>(200 + i);
        // An alpha other than 255, so that the check for opaque colours below shows that the
        // host's alpha is ignored.
        c.alpha = 7;
    }
    // These do not fit the one-control, one-field rows: distance and direction combine into
    // shadow_dx and shadow_dy, and a point has two coordinates.
    host.set_float(pid::kShadowDistance, 40);
    host.set_angle_degrees(pid::kShadowDirection, 30);
    host.set_point(pid::kFocusPosition, 123.5, 45.25);
    host.set_point(pid::kCreaseStart, 40, 150);
    host.set_point(pid::kCreaseEnd, 360, 20);

    const FrameSettings got = read(host);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        // Rebuilds the expected field from the row index. Row 4, paper_lighting, was set to 3 +
        // 1.25 * 4 = 8 and must read 0.08; row 8, border_width, was set to 13 and must read 13 *
        // 0.354, about 4.6.
        double want = raw(i);
        switch (row.unit) {
            case Unit::kRaw:
                break;
            case Unit::kPercent:
                want = static_cast<float>(raw(i) / 100.0);
                break;
            case Unit::kLength:
                want = static_cast<float>(raw(i) * static_cast<float>(px));
                break;
            case Unit::kDegrees:
                // 1.25-degree steps are exact in 16.16 fixed point.
                want = raw(i) * 3.141592653589793 / 180.0;
                break;
            case Unit::kWhole:
                want = 100.0 + static_cast<double>(i);
                break;
        }
        // The limit is absolute up to 1 and relative above, so seeds over 100 and small fractions
        // are both held to about six digits.
        EXPECT_NEAR(row.field(got), want, 1e-6 * std::max(1.0, std::abs(want))) << row.name;
    }
    for (std::size_t i = 0; i < std::size(colors); ++i) {
        const Rgba c = colors[i].field(got);
        EXPECT_FLOAT_EQ(c.r, static_cast<float>(10 + i) / 255.0f) << colors[i].name;
        EXPECT_FLOAT_EQ(c.g, static_cast<float>(100 + i) / 255.0f) << colors[i].name;
        EXPECT_FLOAT_EQ(c.b, static_cast<float>(200 + i) / 255.0f) << colors[i].name;
        EXPECT_EQ(c.a, 1.0f) << colors[i].name << ": colours are opaque";
    }
    const RenderSettings& r = got.render;
    // A direction of 30 degrees splits the distance of 40 into its cosine, sqrt(3) / 2, across and
    // its sine, 0.5, down. Both parts are scaled as lengths.
    EXPECT_NEAR(r.shadow_dx, 40 * px * std::sqrt(3.0) / 2, 1e-5);
    EXPECT_NEAR(r.shadow_dy, 40 * px * 0.5, 1e-5);
    // Points stay in the layer's own pixels; crease ends become fractions of
    // the downsampled layer (200 x 50).
    EXPECT_DOUBLE_EQ(got.fold.focus_x, 123.5);
    EXPECT_DOUBLE_EQ(got.fold.focus_y, 45.25);
    EXPECT_DOUBLE_EQ(r.crease.start_x, 40.0 / 200);
    // 150 / 50 is 3, so a crease end may lie far outside the layer and is not clamped to 0..1.
    EXPECT_DOUBLE_EQ(r.crease.start_y, 150.0 / 50);
    EXPECT_DOUBLE_EQ(r.crease.end_x, 360.0 / 200);
    EXPECT_DOUBLE_EQ(r.crease.end_y, 20.0 / 50);
}

// Popups and checkboxes have too few values to tell them apart all at once:
// each is switched alone, and only its own field may follow.
TEST(ReadFrameSettings, EachChoiceMovesOnlyItsOwnField) {
    using Field = int32_t (*)(const FrameSettings&);
    // The position in this list matters: the switches below name their field by its index here.
    const struct {
        const char* name;
        Field field;
    } fields[] = {
        {"fold_steps", [](const FrameSettings& s) { return s.fold.fold_steps; }},
        {"folded_form", [](const FrameSettings& s) { return int32_t(s.fold.folded_form); }},
        {"focus_enabled", [](const FrameSettings& s) { return int32_t(s.fold.focus_enabled); }},
        {"max_concurrent_folds",
         [](const FrameSettings& s) { return s.render.max_concurrent_folds; }},
        {"aa_samples", [](const FrameSettings& s) { return s.render.aa_samples; }},
        {"print_mode", [](const FrameSettings& s) { return int32_t(s.render.print_mode); }},
        {"paper_layers", [](const FrameSettings& s) { return s.render.paper_layers; }},
        {"paper_shape", [](const FrameSettings& s) { return int32_t(s.render.paper_shape); }},
        {"texture_blend", [](const FrameSettings& s) { return int32_t(s.render.texture_blend); }},
        {"mirror_back", [](const FrameSettings& s) { return int32_t(s.render.mirror_back); }},
    };
    // A popup choice reads as its item minus one, so item 4 of the folded forms gives 3. Folding
    // steps differ, as item 2 means 10 steps; concurrent folds and paper layers keep the item
    // number; and antialiasing switched off means 1 sample.
    const struct {
        ParamId id;
        int32_t value;  // item or checkbox state
        std::size_t field;
        int32_t want;
    } switches[] = {
        {pid::kFoldingSteps, 2, 0, 10},
        {pid::kFoldedForm, 4, 1, 3},
        {pid::kFocus, 1, 2, 1},
        {pid::kMaxConcurrentFolds, 2, 3, 2},
        {pid::kEdgeAntialiasing, 0, 4, 1},
        {pid::kPrintMode, 3, 5, 2},
        {pid::kPaperLayers, 1, 6, 1},
        {pid::kPaperShape, 2, 7, 1},
        {pid::kTextureBlend, 3, 8, 2},
        {pid::kMirrorBackContent, 1, 9, 1},
    };
    FakeHost defaults_host{kTableControls};
    const FrameSettings defaults = read(defaults_host);
    for (const auto& sw : switches) {
        // Each switch gets a new host, so an earlier choice cannot carry over into the next.
        FakeHost host{kTableControls};
        host.set_int(sw.id, sw.value);
        const FrameSettings got = read(host);
        for (std::size_t f = 0; f < std::size(fields); ++f) {
            // The other fields must still equal their defaults, which catches a control that
            // reaches two fields.
            const int32_t want = f == sw.field ? sw.want : fields[f].field(defaults);
            EXPECT_EQ(fields[f].field(got), want)
                << fields[f].name << " after switching " << fields[sw.field].name;
        }
        // Guards the table above: switching to a value that is already the default would prove
        // nothing.
        EXPECT_NE(fields[sw.field].field(got), fields[sw.field].field(defaults))
            << fields[sw.field].name << " must differ from its default";
    }
}

// With both factors at 1/2, lengths scale by sqrt(1/2 * 1/2) = 0.5, so a border of 10 becomes 5,
// while percentages and colours keep their values.
TEST(ReadFrameSettings, HalfResolutionScalesLengthsOnly) {
    FakeHost host{kTableControls};
    host.in.downsample_x = {1, 2};
    host.in.downsample_y = {1, 2};
    host.set_float(pid::kInnerBorderWidth, 10);
    host.set_float(pid::kTextureStrength, 40);
    const RenderSettings r = read(host).render;
    EXPECT_FLOAT_EQ(r.border_width, 5.0f);
    // Not set in this test: the registered tear width of 12 is halved.
    EXPECT_FLOAT_EQ(r.tear_width, 6.0f);
    EXPECT_FLOAT_EQ(r.texture_strength, 0.4f);
    EXPECT_FLOAT_EQ(r.border_color.r, 1.0f);
    // The shadow offset is a length too, so it comes to half of its full-resolution default.
    EXPECT_NEAR(r.shadow_dx, 8.485281f / 2, 1e-4);
}

TEST(ReadFrameSettings, FoldingStepsAndPopupsFromDamagedProjectsStayInRange) {
    struct Case {
        int32_t item;
        int32_t steps, form, print_mode, texture_blend, paper_layers;
    };
    // Items below 1 read as the first item, and items past the end as the last. Item 99 thus gives
    // 12 steps, form 4, print mode 2, blend 2 and 3 layers. The lists differ in length: item 3 is
    // the last print mode but only the middle one of five forms.
    const Case cases[] = {
        {0, 8, 0, 0, 0, 1},  {-5, 8, 0, 0, 0, 1}, {1, 8, 0, 0, 0, 1},
        {2, 10, 1, 1, 1, 2}, {3, 12, 2, 2, 2, 3}, {99, 12, 4, 2, 2, 3},
    };
    for (const Case& c : cases) {
        FakeHost host{kTableControls};
        // The same item number goes to all six popups at once; the paper shape has just two
        // values, so below only its range is checked.
        for (ParamId id : {pid::kFoldingSteps, pid::kFoldedForm, pid::kPrintMode,
                           pid::kTextureBlend, pid::kPaperLayers, pid::kPaperShape}) {
            host.set_int(id, c.item);
        }
        const FrameSettings s = read(host);
        EXPECT_EQ(s.fold.fold_steps, c.steps) << "item " << c.item;
        // Settings hold these choices as the item number minus one.
        EXPECT_EQ(static_cast<int32_t>(s.fold.folded_form), c.form) << "item " << c.item;
        EXPECT_EQ(static_cast<int32_t>(s.render.print_mode), c.print_mode) << "item " << c.item;
        EXPECT_EQ(static_cast<int32_t>(s.render.texture_blend), c.texture_blend)
            << "item " << c.item;
        // Unlike the choices above, this is the item number itself, limited to 1..3.
        EXPECT_EQ(s.render.paper_layers, c.paper_layers) << "item " << c.item;
        EXPECT_GE(static_cast<int32_t>(s.render.paper_shape), 0);
        EXPECT_LE(static_cast<int32_t>(s.render.paper_shape), 1);
    }
}

// Slot 0 is the first crease and fills render.crease. Other slots that are within the count and
// not deleted go to extra_creases in slot order. A synced crease takes its style from the master
// but keeps its own end points.
TEST(ReadFrameSettings, ExtraCreasesFollowCountDeletionAndSync) {
    FakeHost host{kTableControls};
    host.set_int(pid::kCreaseCount, 5);
    host.set_float(pid::kOldCreaseStrength, 80);
    // Slot 3 has its own style; slot 4 is synced to the master.
    host.set_float(crease_param(3, 0), 30);
    host.set_float(crease_param(3, 3), 20);
    host.set_int(crease_param(3, 8), 333);
    // The strength of 90 and the seed 444 must not show up in the result, because slot 4 is synced
    // below.
    host.set_float(crease_param(4, 0), 90);
    host.set_int(crease_param(4, 8), 444);
    // The first checkbox belongs to slot 1, so the one for slot 4 comes three places later.
    host.set_int(pid::kFirstSyncCheckbox - 1 + 4, 1);
    host.set_point(crease_param(4, 1), 100, 50);
    host.set_point(crease_param(4, 2), 300, 150);

    // Bit k stands for slot k. Bits 1 and 2 are set, which leaves slots 0, 3 and 4 of the five,
    // and so two extra creases.
    host.set_int(pid::kCreaseDeletionState, 0b00110);
    RenderSettings r = read(host).render;
    EXPECT_FLOAT_EQ(r.crease.strength, 0.8f);
    // Has to stop the test on a wrong size, as the lines below index both elements.
    ASSERT_EQ(r.extra_creases.size(), 2u);
    EXPECT_EQ(r.extra_creases[0].seed, 333);  // slot 3 with its own style
    EXPECT_FLOAT_EQ(r.extra_creases[0].width, 20.0f);
    // Slot 4 is synced: style of the master (slot 0), line of its own.
    EXPECT_FLOAT_EQ(r.extra_creases[1].strength, 0.8f);
    // 7 is the registered seed of the first crease, which slot 4 copies in place of its own 444.
    EXPECT_EQ(r.extra_creases[1].seed, 7);
    // 100 of 400 and 50 of 200 both give 0.25, and the end point likewise gives 0.75.
    EXPECT_DOUBLE_EQ(r.extra_creases[1].start_x, 0.25);
    EXPECT_DOUBLE_EQ(r.extra_creases[1].start_y, 0.25);
    EXPECT_DOUBLE_EQ(r.extra_creases[1].end_x, 0.75);
    EXPECT_DOUBLE_EQ(r.extra_creases[1].end_y, 0.75);

    // With slot 0 deleted too, the first crease vanishes and slot 3 becomes
    // the master that synced slots copy.
    host.set_int(pid::kCreaseDeletionState, 0b00111);
    r = read(host).render;
    // The first crease has a fixed place in the settings, so deleting it is expressed by strength
    // 0 and not by leaving it out.
    EXPECT_EQ(r.crease.strength, 0.0f);
    ASSERT_EQ(r.extra_creases.size(), 2u);
    // Slot 4 now has the seed and the 30 % strength of slot 3, and below it still starts on its
    // own line.
    EXPECT_EQ(r.extra_creases[1].seed, 333);
    EXPECT_FLOAT_EQ(r.extra_creases[1].strength, 0.3f);
    EXPECT_DOUBLE_EQ(r.extra_creases[1].start_x, 0.25);
}

TEST(ReadFrameSettings, CreaseCountOutsideItsRangeIsClamped) {
    // The count includes the first crease, so 16 creases give 15 extras. Counts below 1 give none,
    // and 99 is treated as 16.
    const struct {
        int32_t count;
        size_t extras;
    } cases[] = {{-3, 0}, {0, 0}, {1, 0}, {16, 15}, {99, 15}};
    for (const auto& c : cases) {
        FakeHost host{kTableControls};
        host.set_int(pid::kCreaseCount, c.count);
        EXPECT_EQ(read(host).render.extra_creases.size(), c.extras) << "count " << c.count;
    }
}

// The amplitudes stay at their defaults, while time, style and frequency are set to show that they
// do not matter then. The comparison is exact, and it holds for the margins too: the 2 extra
// pixels seen in the next test must not appear without shake.
TEST(ReadFrameSettings, ZeroShakeAmplitudesGiveExactlyZero) {
    FakeHost host{kTableControls};
    host.in.current_time = 17;
    host.set_int(pid::kShakeStyle, item_of(ShakeStyle::kSmooth));
    host.set_float(pid::kShakeFrequency, 13);
    const RenderSettings r = read(host).render;
    EXPECT_EQ(r.shake_x, 0.0f);
    EXPECT_EQ(r.shake_y, 0.0f);
    EXPECT_EQ(r.shake_rotation, 0.0f);
    EXPECT_EQ(r.shake_margin_x, 0.0f);
    EXPECT_EQ(r.shake_margin_y, 0.0f);
}

TEST(ReadFrameSettings, ShakeOffsetsAndMargins) {
    FakeHost host{kTableControls};  // layer 400 x 200, 30 fps
    host.in.current_time = 9;
    host.set_float(pid::kHorizontalShake, 10);
    host.set_float(pid::kVerticalShake, 4);
    host.set_float(pid::kRotationAmount, 2);
    host.set_float(pid::kShakeFrequency, 8);
    host.set_int(pid::kShakeSeed, 7);
    host.set_int(pid::kShakeStyle, item_of(ShakeStyle::kJump));
    const RenderSettings r = read(host).render;
    // Frame 9 at 30 frames a second is 0.3 seconds; the noise takes its time in seconds.
    const double t = 9.0 / 30.0;
    // Each movement has its own noise channel: 0 for x, 1 for y and 2 for the rotation, so they do
    // not move in step. The jump style is the noise without smoothing, hence false. The result is
    // multiplied by the amplitude.
    EXPECT_FLOAT_EQ(r.shake_x, shake_noise(t, 8, 7, 0, false) * 10.0f);
    EXPECT_FLOAT_EQ(r.shake_y, shake_noise(t, 8, 7, 1, false) * 4.0f);
    const double ar = 2 * 3.141592653589793 / 180;
    EXPECT_NEAR(r.shake_rotation, shake_noise(t, 8, 7, 2, false) * ar, 1e-7);
    // A corner lies half a diagonal, about 223.6 pixels, from the centre, and turning by 2 degrees
    // moves it by about 7.8. With the shake amplitude and 2 more pixels added, the margins come to
    // about 19.8 and 13.8.
    const double m = std::sin(ar) * std::hypot(400.0, 200.0) * 0.5;
    EXPECT_NEAR(r.shake_margin_x, m + 10 + 2, 1e-4);
    EXPECT_NEAR(r.shake_margin_y, m + 4 + 2, 1e-4);

    // "While Folding" fades the shake out at the flat end of the animation.
    host.set_int(pid::kShakeScope, item_of(ShakeScope::kWhileFolding));
    const RenderSettings flat = read(host).render;
    EXPECT_NEAR(flat.shake_x, 0.0f, 1e-5);
}

// Values below come from a separate straightforward evaluation of the same
// integer mixing (Python, arbitrary-precision integers masked to 32 bits).
TEST(ShakeNoise, MatchesIndependentlyComputedValues) {
    // Time multiplied by frequency gives the place on the noise lattice: 0.3 * 8 = 2.4 lies within
    // step 2, 0.0625 * 8 = 0.5 is halfway between two points, and -0.2 * 5 = -1 lies before time
    // zero. The second and third cases differ only in smoothing.
    const struct {
        double t, f;
        int32_t seed, ch;
        bool smooth;
        float want;
    } cases[] = {
        {0.0, 8, 7, 0, false, -0.18436509370803833f},
        {0.3, 8, 7, 1, false, -0.6607760190963745f},
        {0.3, 8, 7, 1, true, -0.1984536051750183f},
        {0.0625, 8, 7, 2, true, 0.017970815300941467f},
        {-0.2, 5, 42, 0, false, 0.8236079216003418f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(shake_noise(c.t, c.f, c.seed, c.ch, c.smooth), c.want)
            << "t=" << c.t << " ch=" << c.ch << " smooth=" << c.smooth;
    }
}

TEST(ShakeNoise, JitterHoldsWithinAStepAndSmoothMeetsItAtLatticePoints) {
    // Starts below zero because negative times have to round down. For k = -3, 0.06 seconds later
    // is -0.315 * 8 = -2.52, which must still count as step -3; cutting off the fraction would
    // give -2.
    for (int k = -3; k < 5; ++k) {
        // Dividing by 8 is exact in binary, so t0 falls right on a lattice point, where the smooth
        // curve has to pass through the held value.
        const double t0 = k / 8.0;
        const float held = shake_noise(t0, 8, 3, 1, false);
        // A step lasts 1/8 or 0.125 seconds, so 0.06 seconds later is still the same step.
        EXPECT_EQ(shake_noise(t0 + 0.06, 8, 3, 1, false), held);
        EXPECT_FLOAT_EQ(shake_noise(t0, 8, 3, 1, true), held);
        EXPECT_GE(held, -1.0f);
        EXPECT_LE(held, 1.0f);
    }
}

// Stop motion at 12 fps on a 30 fps timeline (time scale 600, step 20).
TEST(StopMotion, HoldsUnfoldProgressAtTheStartOfEachStep) {
    // A step lasts 600 / 12 = 50 ticks. Frame 4 is at tick 80, which goes back to 50; frame 5 is
    // at tick 100 and opens the next step.
    const struct {
        A_long frame;
        A_long held_time;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 50}, {4, 50}, {5, 100}};
    for (const auto& c : cases) {
        FakeHost host{kTableControls};
        host.in.time_scale = 600;
        host.in.time_step = 20;
        host.in.current_time = c.frame * 20;
        host.set_int(pid::kAnimationMode, item_of(AnimationMode::kStopMotion));
        host.set_float(pid::kStopMotionFps, 12);
        // The progress depends on the time it is asked for, so the value tells when it was read:
        // 15 at tick 50, but 18 at tick 80.
        host.progress_at = [](A_long t) { return 10.0 + t * 0.1; };
        ParamSnapshot snap(host.in);
        EXPECT_EQ(snap.stop_motion_time(), c.held_time) << "frame " << c.frame;
        EXPECT_DOUBLE_EQ(read_frame_settings(snap, host.in).render.unfold_progress,
                         10.0 + c.held_time * 0.1)
            << "frame " << c.frame;
    }
}

// The progress is first read at the current time. When it is 0 or 100 there, no second read at the
// held time follows: tick 60 is held at 50, yet the host sees the one request for 60.
TEST(StopMotion, ProgressAtEitherEndIsNotReadAgain) {
    for (double progress : {0.0, 100.0}) {
        FakeHost host{kTableControls};
        host.in.time_scale = 600;
        host.in.current_time = 60;
        host.set_int(pid::kAnimationMode, item_of(AnimationMode::kStopMotion));
        host.set_float(pid::kUnfoldProgress, progress);
        ParamSnapshot snap(host.in);
        EXPECT_EQ(snap.stop_motion_time(), 50);
        EXPECT_THAT(host.progress_times, ::testing::ElementsAre(60)) << "progress " << progress;
    }
}

// The animation mode stays at its default. Tick 73 is not the start of a step, so any holding of
// time would show.
TEST(StopMotion, ContinuousModeKeepsTheCurrentTime) {
    FakeHost host{kTableControls};
    host.in.time_scale = 600;
    host.in.current_time = 73;
    ParamSnapshot snap(host.in);
    EXPECT_EQ(snap.stop_motion_time(), 73);
}

TEST(ParamSnapshot, ChecksInEverythingItTook) {
    FakeHost host{kTableControls};
    // A value between the two ends, because at 0 or 100 the second read would not take place.
    host.progress_at = [](A_long) { return 50.0; };
    host.in.time_scale = 600;
    host.in.current_time = 70;
    host.set_int(pid::kAnimationMode,
                 item_of(AnimationMode::kStopMotion));  // forces the second progress checkout
    {
        // The inner block ends the snapshot's life, which has to return everything its constructor
        // took before the counts are compared.
        ParamSnapshot snap(host.in);
        EXPECT_GT(host.param_checkouts, 200);
    }
    // One read at the current tick 70 and one at the held time.
    EXPECT_EQ(host.progress_times.size(), 2u);
    EXPECT_EQ(host.param_checkouts, host.param_checkins);
}

TEST(ParamSnapshot, FailedCheckoutChecksInAndThrowsTheHostCode) {
    // Tries the failure on three different controls, the progress with its special handling among
    // them.
    for (ParamId failing : {pid::kUnfoldProgress, pid::kDustSeed, pid::kFoldedForm}) {
        FakeHost host{kTableControls};
        host.fail_param_index = host_index(failing);
        host.fail_param_error = 42;
        try {
            // When a constructor throws, the destructor of that object does not run, so values
            // already checked out have to be returned on the way out of the constructor.
            ParamSnapshot snap(host.in);
            ADD_FAILURE() << "no throw for " << failing;
        } catch (int code) {
            EXPECT_EQ(code, 42);
        }
        EXPECT_EQ(host.param_checkouts, host.param_checkins) << "failing " << failing;
    }
}

// Each edit alone must stop the frame from being a plain copy.
TEST(Predicates, EveryVisibleChangeEndsPassThrough) {
    using Edit = void (*)(RenderSettings&);
    // One visible change per row. Small ones such as a progress of 99.9 or a yaw of 0.01 show that
    // the predicate does not round them away.
    const struct {
        const char* name;
        Edit edit;
    } edits[] = {
        {"progress", [](RenderSettings& s) { s.unfold_progress = 99.9; }},
        {"yaw", [](RenderSettings& s) { s.view_yaw = 0.01; }},
        {"pitch", [](RenderSettings& s) { s.view_pitch = -0.01; }},
        {"damage", [](RenderSettings& s) { s.damage_strength = 0.1f; }},
        {"texture", [](RenderSettings& s) { s.texture_strength = 0.1f; }},
        {"border", [](RenderSettings& s) { s.border_width = 1; }},
        {"drop shadow", [](RenderSettings& s) { s.drop_shadow = 0.5f; }},
        {"wrinkle", [](RenderSettings& s) { s.wrinkle_strength = 0.5f; }},
        {"stain", [](RenderSettings& s) { s.stain_strength = 0.5f; }},
        {"print wear", [](RenderSettings& s) { s.print_wear_strength = 0.5f; }},
        {"halftone", [](RenderSettings& s) { s.print_mode = PrintMode::kBlackAndWhite; }},
        {"shake x", [](RenderSettings& s) { s.shake_x = -0.5f; }},
        {"shake rotation", [](RenderSettings& s) { s.shake_rotation = 0.01f; }},
        {"tear", [](RenderSettings& s) { s.tear_strength = 0.5f; }},
        {"fiber", [](RenderSettings& s) { s.fiber_strength = 0.5f; }},
        {"crease", [](RenderSettings& s) { s.crease.strength = 0.5f; }},
        {"extra crease", [](RenderSettings& s) { s.extra_creases.push_back(CreaseStyle{0.2f}); }},
        {"water", [](RenderSettings& s) { s.water_strength = 0.5f; }},
        {"smudge", [](RenderSettings& s) { s.smudge_strength = 0.5f; }},
        {"dust", [](RenderSettings& s) { s.dust_strength = 0.5f; }},
        {"paper shape", [](RenderSettings& s) { s.paper_shape = PaperShape::kRectangular; }},
        {"photo opacity", [](RenderSettings& s) { s.photo_opacity = 0.5f; }},
        {"photo x", [](RenderSettings& s) { s.photo_x = 0.1f; }},
        {"photo scale", [](RenderSettings& s) { s.photo_scale = 1.1f; }},
        {"photo rotation", [](RenderSettings& s) { s.photo_rotation = 0.1f; }},
    };
    for (const auto& e : edits) {
        RenderSettings s;
        // The starting point has to pass through, or the check after the edit would prove nothing.
        ASSERT_TRUE(is_pass_through(s));
        e.edit(s);
        EXPECT_FALSE(is_pass_through(s)) << e.name;
    }
}

// Each feature here is switched on by one value and cancelled by another: the halftone by a mix of
// 0, the tear by a width of 0 and the fibres by a density of 0. Judging by the strength or the
// mode alone would force a needless render.
TEST(Predicates, HalftoneWithoutMixAndEmptyFeaturesStillPassThrough) {
    RenderSettings s;
    s.print_mode = PrintMode::kColour;
    s.print_mix = 0;
    s.tear_strength = 0.5f;
    s.tear_width = 0;
    s.fiber_strength = 0.5f;
    s.fiber_density = 0;
    // The list is no longer empty, but its crease has strength 0, so the predicate has to look at
    // the strength and not at the size of the list.
    s.extra_creases.push_back(CreaseStyle{0.0f});
    EXPECT_TRUE(is_pass_through(s));
}

}  // namespace
}  // namespace korvane
