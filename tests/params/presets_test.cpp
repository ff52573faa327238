/*
 * Checks what choosing a paper look writes into the host's controls, and that a call which cannot
 * be completed leaves them as they were. A fixture couples a fake host with the pointer array that
 * apply_preset takes; values are read back through the host, and written controls are recognised
 * by their change flag. Numbers, colours and crease points are compared for chosen controls, and
 * the sets of marked controls are compared between looks. A look that writes gets a fresh fixture,
 * because marks and values would otherwise carry over.
 */
#include "params/presets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>
#include <vector>

#include "params/param_ids.h"
#include "support/fake_host.h"

namespace korvane {
namespace {

using test::FakeHost;
using test::kTableControls;

// The host's parameter array (by host index) over a fake host's values, on
// a 1920 x 1080 layer.
class PresetTest {
public:
    // Entry 0, the input layer, stays null. The other pointers lead to the host's own values, so
    // whatever apply_preset writes can be read through host.value at once. The layer size matters
    // for points, which are stored in pixels.
    PresetTest() : params(kParamCount, nullptr) {
        host.in.width = 1920;
        host.in.height = 1080;
        for (int i = 1; i < kParamCount; ++i) params[i] = &host.value(param_at(i));
    }

    // Passing false leaves out the host record, so apply_preset has no layer size to work from and
    // uses its default one.
    void apply(int item, bool with_host = true) {
        apply_preset(params.data(), item, with_host ? &host.in : nullptr);
    }

    // The control's value as the panel shows it: sliders, popups and
    // checkboxes as numbers, angles in degrees.
    double shown(ParamId id) {
        const PF_ParamDef& d = host.value(id);
        // param_type tells which union member holds the value; reading another would give a
        // meaningless number.
        switch (d.param_type) {
            case PF_Param_FLOAT_SLIDER:
                return d.u.fs_d.value;
            case PF_Param_SLIDER:
                return d.u.sd.value;
            case PF_Param_POPUP:
                return d.u.pd.value;
            case PF_Param_CHECKBOX:
                return d.u.bd.value;
            case PF_Param_ANGLE:
                // Angles are 16.16 fixed point, so 45 degrees is stored as 45 * 65536 = 2949120.
                return d.u.ad.value / 65536.0;
            default:
                ADD_FAILURE() << "no number for ParamId " << id;
                // NAN equals nothing, so the caller's comparison fails as well.
                return NAN;
        }
    }

    // Collects the ids whose change flag is set. It tells what was marked, not whether a value
    // differs from before, and it follows each pointer from index 1 on, so none of those may be
    // null.
    std::set<ParamId> changed() {
        std::set<ParamId> out;
        for (int i = 1; i < kParamCount; ++i) {
            if (params[i]->change_flags & PF_ChangeFlag_CHANGED_VALUE) out.insert(param_at(i));
        }
        return out;
    }

    FakeHost host{kTableControls};
    // Indexed by host index, with pointers obtained from host above.
    std::vector<PF_ParamDef*> params;
};

// One expected value, in the unit that shown() returns.
struct NumberCase {
    int item;
    ParamId id;
    double value;
};

// For each look, values that set it apart, plus some shared by all.
const NumberCase kNumberCases[] = {
    {item_of(PaperPreset::kCleanWhitePaper), pid::kFoldShadowStrength, 16},
    {item_of(PaperPreset::kCleanWhitePaper), pid::kDropShadowStrength, 43},
    {item_of(PaperPreset::kCleanWhitePaper), pid::kShadowSoftness, 18.1},
    {item_of(PaperPreset::kCleanWhitePaper), pid::kShadowDistance, 7.8},
    {item_of(PaperPreset::kCleanWhitePaper), pid::kBorderSoftness, 0},
    {item_of(PaperPreset::kCleanWhitePaper), pid::kTearWidth, 15.6},
    {item_of(PaperPreset::kKraftPaper), pid::kPaperLighting, 50},
    {item_of(PaperPreset::kKraftPaper), pid::kWrinkleStrength, 69},
    {item_of(PaperPreset::kKraftPaper), pid::kDamageSeed, 1},
    {item_of(PaperPreset::kKraftPaper), pid::kFiberLength, 0.5},
    {item_of(PaperPreset::kKraftPaper), pid::kPaperLayerShadow, 0},
    {item_of(PaperPreset::kOldLetter), pid::kTextureScale, 106},
    {item_of(PaperPreset::kOldLetter), pid::kStainStrength, 87},
    {item_of(PaperPreset::kOldLetter), pid::kPrintMix, 0},
    {item_of(PaperPreset::kOldLetter), pid::kOldCreaseStrength, 30},
    {item_of(PaperPreset::kOldLetter), pid::kCreaseCount, 5},
    {item_of(PaperPreset::kOldLetter), pid::kOldCreaseWidth, 4.23728813559322},
    {item_of(PaperPreset::kOldLetter), pid::kOldCreaseSeed, 25},
    {item_of(PaperPreset::kNewspaperPrint), pid::kPrintMode, 2},
    {item_of(PaperPreset::kNewspaperPrint), pid::kDotSize, 3},
    {item_of(PaperPreset::kNewspaperPrint), pid::kPrintContrast, 110},
    {item_of(PaperPreset::kNewspaperPrint), pid::kStainScale, 39},
    {item_of(PaperPreset::kAgedPoster), pid::kPrintWearRange, 23.2},
    {item_of(PaperPreset::kAgedPoster), pid::kDamageScale, 25.3},
    {item_of(PaperPreset::kAgedPoster), pid::kEdgeDamageStrength, 76},
    {item_of(PaperPreset::kAgedPoster), pid::kAppearanceSeed, 2},
    {item_of(PaperPreset::kHandmadeTornPaper), pid::kFiberStrength, 100},
    {item_of(PaperPreset::kHandmadeTornPaper), pid::kFiberLength, 6.64285714285714},
    {item_of(PaperPreset::kHandmadeTornPaper), pid::kDamageDepth, 9.4},
    {item_of(PaperPreset::kHandmadeTornPaper), pid::kDotSize, 3.5},
    {item_of(PaperPreset::kHandmadeTornPaper), pid::kCreaseCount, 1},
    // Shared by every look.
    {item_of(PaperPreset::kKraftPaper), pid::kShadowDirection, 45},
    {item_of(PaperPreset::kAgedPoster), pid::kDotAngle, 45},
    {item_of(PaperPreset::kNewspaperPrint), pid::kPaperLayers, 3},
    {item_of(PaperPreset::kCleanWhitePaper), pid::kFiberWidth, 3},
    {item_of(PaperPreset::kHandmadeTornPaper), pid::kFiberSeed, 10},
    {item_of(PaperPreset::kOldLetter), pid::kMasterCreaseIndex, 0},
};

TEST(Preset, WritesEachLooksValues) {
    for (const NumberCase& c : kNumberCases) {
        // New for each case, so a value left by an earlier look cannot satisfy the check.
        PresetTest t;
        t.apply(c.item);
        EXPECT_DOUBLE_EQ(t.shown(c.id), c.value) << "item " << c.item << " ParamId " << c.id;
    }
}

struct ColorCase {
    int item;
    ParamId id;
    uint8_t r, g, b;
};

TEST(Preset, WritesColoursWithOpaqueAlpha) {
    const ColorCase cases[] = {
        {item_of(PaperPreset::kCleanWhitePaper), pid::kPaperBackColor, 248, 246, 239},
        {item_of(PaperPreset::kKraftPaper), pid::kBorderColor, 205, 168, 112},
        {item_of(PaperPreset::kOldLetter), pid::kPaperLayerColor, 226, 210, 193},
        {item_of(PaperPreset::kOldLetter), pid::kWaterStainColor, 102, 66, 31},
        {item_of(PaperPreset::kNewspaperPrint), pid::kPrintPaperColor, 235, 231, 216},
        {item_of(PaperPreset::kAgedPoster), pid::kPrintWearBaseColor, 226, 210, 193},
        {item_of(PaperPreset::kHandmadeTornPaper), pid::kFiberColor, 237, 234, 223},
        {item_of(PaperPreset::kKraftPaper), pid::kShadowColor, 0, 0, 0},
    };
    for (const ColorCase& c : cases) {
        PresetTest t;
        // PF_Pixel lists alpha first, so this is alpha 17 with red 1, green 2 and blue 3. No case
        // expects these numbers, so a colour left unwritten shows, even for the black shadow.
        t.host.value(c.id).u.cd.value = PF_Pixel{17, 1, 2, 3};
        t.apply(c.item);
        const PF_Pixel px = t.host.value(c.id).u.cd.value;
        EXPECT_EQ(px.alpha, 255) << "item " << c.item << " ParamId " << c.id;
        EXPECT_EQ(px.red, c.r) << "item " << c.item << " ParamId " << c.id;
        EXPECT_EQ(px.green, c.g) << "item " << c.item << " ParamId " << c.id;
        EXPECT_EQ(px.blue, c.b) << "item " << c.item << " ParamId " << c.id;
    }
}

TEST(Preset, OldLetterLaysOutFiveCreasesInLayerPixels) {
    PresetTest t;
    t.apply(item_of(PaperPreset::kOldLetter));
    const PF_PointDef& start = t.host.value(pid::kCreaseStart).u.td;
    // Points are pixels in 16.16 fixed point. 1920 * -0.0825 = -158.4 lies left of the layer, and
    // the tolerance is one fixed-point step.
    EXPECT_NEAR(start.x_value / 65536.0, -158.4, 1.0 / 65536);
    // 1080 * 0.3757849179781404 is about 405.8477; the wider tolerance covers the rounding in the
    // literal.
    EXPECT_NEAR(start.y_value / 65536.0, 405.848, 5e-4);
    EXPECT_EQ(t.shown(pid::kCreaseCount), 5);

    // Crease 2 runs down past the bottom edge; crease 5 runs upwards.
    const PF_PointDef& end2 = t.host.value(crease_param(1, 2)).u.td;
    EXPECT_NEAR(end2.x_value / 65536.0, 1920 * 0.4958163261413575, 1.0 / 65536);
    EXPECT_NEAR(end2.y_value / 65536.0, 1080 * 1.1535042982835038, 1.0 / 65536);
    const PF_PointDef& start5 = t.host.value(crease_param(4, 1)).u.td;
    EXPECT_NEAR(start5.y_value / 65536.0, 1080 * 1.1576923076923078, 1.0 / 65536);

    // Creases 2..5 follow crease 1; the sixth slot is left alone.
    for (int k = 1; k <= 4; ++k) {
        // The first sync checkbox belongs to slot 1, hence the - 1 + k.
        EXPECT_EQ(t.shown(pid::kFirstSyncCheckbox - 1 + k), 1) << "slot " << k;
        EXPECT_EQ(t.shown(crease_param(k, 0)), 70) << "slot " << k;
        EXPECT_EQ(t.shown(crease_param(k, 8)), 7 + k) << "slot " << k;
    }
    // An offset of 4 gives the sync checkbox of slot 5, which is crease 6.
    EXPECT_EQ(t.changed().count(pid::kFirstSyncCheckbox + 4), 0u);
    EXPECT_EQ(t.changed().count(crease_param(5, 0)), 0u);
}

TEST(Preset, WithoutAHostRecordPointsUseTheDefaultLayerSize) {
    PresetTest t;
    t.apply(item_of(PaperPreset::kOldLetter), false);
    const PF_PointDef& start = t.host.value(pid::kCreaseStart).u.td;
    // The fallback size is 800 x 520 although the fake layer is 1920 x 1080, so x comes to -66 and
    // y to about 195.4.
    EXPECT_NEAR(start.x_value / 65536.0, 800 * -0.0825, 1.0 / 65536);
    EXPECT_NEAR(start.y_value / 65536.0, 520 * 0.3757849179781404, 1.0 / 65536);
}

TEST(Preset, EveryLookMarksTheSameControlsAndOldLetterAddsItsCreases) {
    PresetTest clean;
    clean.apply(item_of(PaperPreset::kCleanWhitePaper));
    const std::set<ParamId> base = clean.changed();
    // 19 values shared by all looks and 39 that differ between them.
    EXPECT_EQ(base.size(), 58u);
    // Neither the look popup itself nor the animation progress is marked.
    EXPECT_EQ(base.count(pid::kPaperPreset), 0u);
    EXPECT_EQ(base.count(pid::kUnfoldProgress), 0u);

    // Stepping by one relies on the looks having consecutive item numbers.
    for (int item = item_of(PaperPreset::kKraftPaper);
         item <= item_of(PaperPreset::kHandmadeTornPaper); ++item) {
        PresetTest t;
        t.apply(item);
        const std::set<ParamId> got = t.changed();
        if (item == item_of(PaperPreset::kOldLetter)) {
            // Plus the crease layout and the water stain, smudge and dust
            // settings: 45 numbers, 3 colours and 10 points.
            EXPECT_EQ(got.size(), base.size() + 58) << "item " << item;
            // The size alone could hide an absent id made up for by another, so membership is
            // checked too.
            for (ParamId id : base) EXPECT_EQ(got.count(id), 1u) << "ParamId " << id;
        } else {
            EXPECT_EQ(got, base) << "item " << item;
        }
    }
}

TEST(Preset, CustomAndUnknownItemsWriteNothing) {
    PresetTest t;
    const double texture_before = t.shown(pid::kTextureStrength);
    // The popup has seven items, so 8 is one past its end. One fixture serves all of these, since
    // none may leave a mark.
    for (int item : {item_of(PaperPreset::kCustom), 0, -3, 8, 1000}) {
        t.apply(item);
        EXPECT_TRUE(t.changed().empty()) << "item " << item;
    }
    EXPECT_EQ(t.shown(pid::kTextureStrength), texture_before);
    // Nothing is read either: a missing array is fine for them.
    EXPECT_NO_THROW(apply_preset(nullptr, item_of(PaperPreset::kCustom), nullptr));
}

TEST(Preset, AMissingOrWrongControlFailsBeforeWritingAnything) {
    // Only Old Letter writes crease 5's end.
    PresetTest kraft;
    // Slot 4 with field 2. A look that does not write a control must not demand it either.
    kraft.params[host_index(crease_param(4, 2))] = nullptr;
    EXPECT_NO_THROW(kraft.apply(item_of(PaperPreset::kKraftPaper)));

    PresetTest missing;
    const double texture_before = missing.shown(pid::kTextureStrength);
    missing.params[host_index(crease_param(4, 2))] = nullptr;
    // The look writes many controls, so the throw has to come before the first write for the two
    // checks below to hold.
    EXPECT_THROW(missing.apply(item_of(PaperPreset::kOldLetter)), std::runtime_error);
    // Put back because changed() follows this pointer too.
    missing.params[host_index(crease_param(4, 2))] = &missing.host.value(crease_param(4, 2));
    EXPECT_TRUE(missing.changed().empty());
    EXPECT_EQ(missing.shown(pid::kTextureStrength), texture_before);

    PresetTest wrong_kind;
    // The popup now claims to be a float slider, whose value sits in another union member, so the
    // kind has to be checked before writing.
    wrong_kind.host.value(pid::kPrintMode).param_type = PF_Param_FLOAT_SLIDER;
    EXPECT_THROW(wrong_kind.apply(item_of(PaperPreset::kNewspaperPrint)), std::runtime_error);
    EXPECT_TRUE(wrong_kind.changed().empty());

    // A look with values needs the array, unlike the custom item, which accepts null.
    EXPECT_THROW(apply_preset(nullptr, item_of(PaperPreset::kAgedPoster), nullptr),
                 std::runtime_error);
}

}  // namespace
}  // namespace korvane
