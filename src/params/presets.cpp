/*
 * Holds the control values of the paper looks as constant tables and writes one look into the
 * host's parameter array. The chosen item number becomes a zero-based column, which selects one
 * value from each per-look row; values common to all looks and the extra crease layout of one look
 * come from separate lists. One traversal visits all of these and is run twice, first with a
 * visitor that only checks the targets, then with the one that writes. Both runs therefore cover
 * the same controls, and the first must finish before the second starts.
 */
#include "params/presets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "params/param_ids.h"

namespace korvane {

namespace {

using namespace pid;

// The looks are the Paper Preset items after "Custom", in order.
constexpr int kFirstLook = item_of(PaperPreset::kCleanWhitePaper);
constexpr int kLastLook = item_of(PaperPreset::kHandmadeTornPaper);
// Sets the column count of every row below, so the looks must stay contiguous in the popup. A row
// with too many values fails to compile, but one with too few is filled up with zeros, so a new
// look needs a value in every row.
constexpr int kLooks = kLastLook - kFirstLook + 1;

// Has no alpha; PresetWriter::color() adds an opaque one.
struct Rgb {
    uint8_t r, g, b;
};

// Values as the control shows them: percentages and pixels as numbers,
// angles in degrees, popups as item numbers, checkboxes 0/1.
struct NumberValue {
    ParamId id;
    double value;
};
struct ColorValue {
    ParamId id;
    Rgb rgb;
};
// Fractions of the layer width and height; crease lines may reach outside
// the layer.
struct PointValue {
    // Start from the layer's top left corner: 0 is the left or top edge and 1 the right or bottom
    // edge, with values below 0 or above 1 lying outside.
    ParamId id;
    double fx, fy;
};

// Written by every look alike.
constexpr NumberValue kCommonNumbers[] = {
    {kTextureBrightness, 0}, {kShadowDirection, 45},    {kDotAngle, 45},
    {kPaperLayers, 3},       {kFiberWidth, 3},          {kFiberSeed, 10},
    {kFiberClumping, 100},   {kFiberBend, 100},         {kFiberDirectionSpread, 100},
    {kFiberTipTaper, 100},   {kWaterStainStrength, 0},  {kSmudgeStrength, 0},
    {kDustStrength, 0},      {kCreaseDeletionState, 0}, {kMasterCreaseIndex, 0},
};
constexpr ColorValue kCommonColors[] = {
    {kShadowColor, {0, 0, 0}},
    {kStainColor, {89, 61, 33}},
    {kDotInkColor, {8, 6, 5}},
    {kFiberColor, {237, 234, 223}},
};

// Values that differ between the looks, in item order: Clean White Paper,
// Kraft Paper, Old Letter, Newspaper Print, Aged Poster, Handmade Torn Paper.
struct NumberRow {
    ParamId id;
    std::array<double, kLooks> value;
};
struct ColorRow {
    ParamId id;
    std::array<Rgb, kLooks> rgb;
};

// Print Mode items.
constexpr double kNoPrint = item_of(PrintMode::kOff);
// Popup items are kept as doubles so that they fit the same columns as percentages and sizes;
// PresetWriter::number() rounds them back to item numbers.
constexpr double kHalftone = item_of(PrintMode::kBlackAndWhite);

// The column is the look's zero-based number. Old Letter is look 2, so it takes the third value of
// each row, for example 5 from kCreaseCount, where the other looks take 1.
constexpr NumberRow kNumberRows[] = {
    {kPaperLighting, {100, 50, 100, 100, 100, 100}},
    {kTextureStrength, {0, 0, 55, 25, 72, 55}},
    {kTextureScale, {100, 75, 106, 100, 116, 100}},
    {kInnerBorderWidth, {0, 0, 3, 0, 0, 3}},
    {kBorderSoftness, {0, 1, 1, 1, 0, 1}},
    {kFoldShadowStrength, {16, 100, 100, 100, 100, 100}},
    {kDropShadowStrength, {43, 25, 25, 25, 25, 25}},
    {kShadowSoftness, {18.1, 10, 10, 10, 10, 10}},
    {kShadowDistance, {7.8, 10, 10, 10, 10, 10}},
    {kWrinkleStrength, {0, 69, 50, 0, 100, 20}},
    {kWrinkleScale, {100, 56, 55, 100, 91, 100}},
    {kStainStrength, {0, 25, 87, 33, 100, 100}},
    {kStainScale, {100, 100, 48, 39, 62, 60}},
    {kPrintWearStrength, {0, 0, 35, 20, 38, 0}},
    {kPrintWearRange, {12, 12, 12, 12, 23.2, 12}},
    {kAppearanceSeed, {7, 7, 2, 7, 2, 7}},
    {kPrintMode, {kNoPrint, kNoPrint, kNoPrint, kHalftone, kHalftone, kHalftone}},
    {kPrintMix, {100, 100, 0, 10, 4, 4}},
    {kDotSize, {6, 6, 6, 3, 4, 3.5}},
    {kPrintContrast, {100, 100, 100, 110, 100, 88}},
    {kEdgeDamageStrength, {0, 0, 0, 0, 76, 73}},
    {kDamageDepth, {8, 8, 8, 8, 13, 9.4}},
    {kDamageScale, {6, 6, 6, 6, 25.3, 6}},
    {kDamageSeed, {7, 1, 7, 7, 7, 7}},
    {kTearStrength, {0, 0, 0, 0, 100, 100}},
    {kTearWidth, {15.6, 1, 12.5, 15.6, 12.5, 15.6}},
    {kEdgeRoughness, {100, 0, 77, 100, 77, 100}},
    {kPaperLayerShadow, {65, 0, 44, 65, 44, 65}},
    {kTearSeed, {7, 7, 2, 7, 2, 7}},
    {kFiberStrength, {0, 0, 0, 0, 0, 100}},
    {kFiberDensity, {80, 10, 80, 80, 80, 100}},
    {kFiberLength, {8, 0.5, 8, 8, 8, 6.64285714285714}},
    {kOldCreaseStrength, {0, 0, 30, 0, 0, 0}},
    {kCreaseCount, {1, 1, 5, 1, 1, 1}},
};

// The outer braces belong to std::array and the next pair to the plain array inside it; each
// innermost triple is one look's color, in the same column order as the number rows.
constexpr ColorRow kColorRows[] = {
    {kPaperBackColor,
     {{{248, 246, 239},
       {185, 145, 92},
       {235, 224, 195},
       {224, 220, 204},
       {199, 170, 140},
       {235, 224, 195}}}},
    {kBorderColor,
     {{{255, 255, 255},
       {205, 168, 112},
       {241, 230, 204},
       {255, 255, 255},
       {226, 210, 193},
       {241, 230, 204}}}},
    {kPrintWearBaseColor,
     {{{240, 235, 219},
       {205, 168, 112},
       {241, 230, 204},
       {240, 235, 219},
       {226, 210, 193},
       {241, 230, 204}}}},
    {kPrintPaperColor,
     {{{245, 240, 224},
       {245, 240, 224},
       {245, 240, 224},
       {235, 231, 216},
       {245, 240, 224},
       {245, 240, 224}}}},
    {kPaperLayerColor,
     {{{245, 241, 230},
       {245, 241, 230},
       {226, 210, 193},
       {245, 241, 230},
       {226, 210, 193},
       {245, 241, 230}}}},
};

// "Old Letter" also lays out five creases; creases 2 to 5 follow the style of
// crease 1 (their sync checkboxes on) and keep only their own lines.
constexpr NumberValue kOldLetterNumbers[] = {
    {kOldCreaseWidth, 4.23728813559322},
    {kCreaseRecessShadow, 38.4180790960452},
    {kCreaseRidgeHighlight, 36.1581920903955},
    {kCreaseInkWear, 100},
    {kCreaseFineCracks, 25.4237288135593},
    {kOldCreaseSeed, 25},
    // Creases 2..5: strength, then width, shadow, highlight, ink wear,
    // cracks and seed (fields 0 and 3..8).
    {crease_param(1, 0), 70},
    {crease_param(1, 3), 8},
    {crease_param(1, 4), 45},
    {crease_param(1, 5), 25},
    {crease_param(1, 6), 35},
    {crease_param(1, 7), 50},
    {crease_param(1, 8), 8},
    {crease_param(2, 0), 70},
    {crease_param(2, 3), 8},
    {crease_param(2, 4), 45},
    {crease_param(2, 5), 25},
    {crease_param(2, 6), 35},
    {crease_param(2, 7), 50},
    {crease_param(2, 8), 9},
    {crease_param(3, 0), 70},
    {crease_param(3, 3), 8},
    {crease_param(3, 4), 45},
    {crease_param(3, 5), 25},
    {crease_param(3, 6), 35},
    {crease_param(3, 7), 50},
    {crease_param(3, 8), 10},
    {crease_param(4, 0), 70},
    {crease_param(4, 3), 8},
    {crease_param(4, 4), 45},
    {crease_param(4, 5), 25},
    {crease_param(4, 6), 35},
    {crease_param(4, 7), 50},
    {crease_param(4, 8), 11},
    {kFirstSyncCheckbox + 0, 1},
    {kFirstSyncCheckbox + 1, 1},
    {kFirstSyncCheckbox + 2, 1},
    {kFirstSyncCheckbox + 3, 1},
    {kWaterStainScale, 100},
    {kWaterStainSeed, 7},
    {kSmudgeScale, 100},
    {kSmudgeDirection, 0},
    {kSmudgeSeed, 11},
    {kDustScale, 100},
    {kDustSeed, 19},
};

// The strengths that go with these three colors are set to 0 by kCommonNumbers, so the look stores
// the colors with the effects turned down.
constexpr ColorValue kOldLetterColors[] = {
    {kWaterStainColor, {102, 66, 31}},
    {kSmudgeColor, {61, 54, 46}},
    {kDustColor, {161, 145, 117}},
};

// Each crease has a start and an end, fields 1 and 2 of its slot. The lines run past the sheet: on
// a layer 800 wide, crease 1 goes from x = -66 to x = 837. Creases 1 and 3 are horizontal, while
// 2, 4 and 5 are vertical.
constexpr PointValue kOldLetterPoints[] = {
    {kCreaseStart, -0.0825, 0.3757849179781404},
    {kCreaseEnd, 1.04625, 0.3757849179781404},
    {crease_param(1, 1), 0.4958163261413575, 0.044786306527944617},
    {crease_param(1, 2), 0.4958163261413575, 1.1535042982835038},
    {crease_param(2, 1), -0.11125, 0.7565541487473711},
    {crease_param(2, 2), 1.06125, 0.7565541487473711},
    {crease_param(3, 1), 0.2508163261413575, 0.035384603647085386},
    {crease_param(3, 2), 0.2508163261413575, 1.1415384732759923},
    {crease_param(4, 1), 0.7520663261413576, 1.1576923076923078},
    {crease_param(4, 2), 0.7520663261413576, 0.04120879540076615},
};

// Gives the host type that target() expects for a registered kind. Kinds without a value that a
// preset can write, such as groups, buttons and layers, fall to PF_Param_RESERVED, which does not
// match the type of an ordinary host parameter.
PF_ParamType host_type_of(ParamKind kind) {
    switch (kind) {
        case ParamKind::FloatSlider:
            return PF_Param_FLOAT_SLIDER;
        case ParamKind::Slider:
            return PF_Param_SLIDER;
        case ParamKind::Popup:
            return PF_Param_POPUP;
        case ParamKind::Checkbox:
            return PF_Param_CHECKBOX;
        case ParamKind::Color:
            return PF_Param_COLOR;
        case ParamKind::Point:
            return PF_Param_POINT;
        case ParamKind::Angle:
            return PF_Param_ANGLE;
        default:
            return PF_Param_RESERVED;
    }
}

// Writes into the host's array after every target was checked, so that a
// broken array leaves the controls as they were.
class PresetWriter {
public:
    // Borrows the host's array for the length of one apply_preset() call and owns nothing. The
    // size is used only to turn point fractions into pixels.
    PresetWriter(PF_ParamDef* params[], double width, double height)
        : params_(params), width_(width), height_(height) {}

    // Runs the lookup for its exception alone and drops the reference, so nothing is changed.
    void check(ParamId id) const { (void)target(id); }

    void number(ParamId id, double v) const {
        PF_ParamDef& def = target(id);
        // The registered kind decides which member of the host's union is written. find_param()
        // cannot return null here, because target() has already thrown for an unknown id.
        switch (find_param(id)->kind) {
            case ParamKind::FloatSlider:
                def.u.fs_d.value = v;
                break;
            case ParamKind::Slider:
                // Rounds to the nearest whole number, where a plain cast would cut off the
                // fraction.
                def.u.sd.value = static_cast<PF_ParamValue>(std::lround(v));
                break;
            case ParamKind::Popup:
                def.u.pd.value = static_cast<PF_ParamValue>(std::lround(v));
                break;
            case ParamKind::Checkbox:
                def.u.bd.value = v != 0 ? 1 : 0;
                break;
            case ParamKind::Angle:
                // Angles are stored as 16.16 fixed point: 45 degrees becomes 45 * 65536 = 2949120.
                def.u.ad.value = PF_Fixed_FROM_DOUBLE(v);
                break;
            default:
                // Color and Point controls pass target() but take their values through color() and
                // point(), so a row for one of them in a number table ends here.
                throw std::logic_error("preset number for a control without one");
        }
        // Without this flag the host would not store the new value. OR keeps whatever flags the
        // host had already set.
        def.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
    }

    void color(ParamId id, Rgb rgb) const {
        PF_ParamDef& def = target(id);
        // PF_Pixel lists alpha first, so 255 makes the color opaque.
        def.u.cd.value = PF_Pixel{255, rgb.r, rgb.g, rgb.b};
        def.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
    }

    void point(ParamId id, double fx, double fy) const {
        PF_ParamDef& def = target(id);
        // Pixels in 16.16 fixed point: a fraction of -0.0825 on a width of 800 is -66 pixels,
        // stored as -4325376.
        def.u.td.x_value = PF_Fixed_FROM_DOUBLE(width_ * fx);
        def.u.td.y_value = PF_Fixed_FROM_DOUBLE(height_ * fy);
        def.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
    }

private:
    // Finds the host's definition for an id, or throws. The method is const although it returns a
    // writable reference, because the definitions belong to the host's array and not to this
    // object.
    PF_ParamDef& target(ParamId id) const {
        const ParamEntry* entry = find_param(id);
        const int index = host_index(id);
        // The test keeps -1, meaning not in the table, from being used as an index. The array must
        // reach at least to the highest position a preset writes.
        PF_ParamDef* def = index > 0 ? params_[index] : nullptr;
        // Comparing types matters because the values share a union: writing a slider's member into
        // a color definition would corrupt it.
        if (entry == nullptr || def == nullptr || def->param_type != host_type_of(entry->kind)) {
            throw std::runtime_error("Preset control missing");
        }
        return *def;
    }

    PF_ParamDef** params_;
    double width_, height_;
};

// Visits every value of look `look` (0..5) in writing order.
template <typename Visitor>
void visit_preset(int look, Visitor&& visit) {
    // The visitor needs number(), color() and point(). `look` indexes the rows unchecked, so the
    // caller must keep it in 0..5. If an id were listed twice, the later value would stand.
    for (const NumberValue& n : kCommonNumbers) visit.number(n.id, n.value);
    for (const ColorValue& c : kCommonColors) visit.color(c.id, c.rgb);
    for (const NumberRow& row : kNumberRows) visit.number(row.id, row.value[look]);
    for (const ColorRow& row : kColorRows) visit.color(row.id, row.rgb[look]);
    // Adding kFirstLook turns the column back into an item number for the comparison. The other
    // looks stop here and leave the lines, styles and sync checkboxes of creases 2 to 5 as the
    // user set them.
    if (look + kFirstLook != item_of(PaperPreset::kOldLetter)) return;
    for (const NumberValue& n : kOldLetterNumbers) visit.number(n.id, n.value);
    for (const ColorValue& c : kOldLetterColors) visit.color(c.id, c.rgb);
    for (const PointValue& p : kOldLetterPoints) visit.point(p.id, p.fx, p.fy);
}

// Offers the same calls as PresetWriter but ignores the values, so visit_preset() can test every
// target without writing. It holds a reference, so the writer must outlive it.
struct Checker {
    const PresetWriter& writer;
    void number(ParamId id, double) const { writer.check(id); }
    void color(ParamId id, Rgb) const { writer.check(id); }
    void point(ParamId id, double, double) const { writer.check(id); }
};

}  // namespace

void apply_preset(PF_ParamDef* params[], int item, const PF_InData* in_data) {
    // Comes before the null test, so "Custom" does nothing even when `params` is null.
    if (item < kFirstLook || item > kLastLook) return;
    if (params == nullptr) throw std::runtime_error("Preset control missing");
    // A zero or negative layer size counts as 1 pixel, so points still get a usable scale.
    const double width = in_data != nullptr ? std::max<A_long>(in_data->width, 1) : 800;
    const double height = in_data != nullptr ? std::max<A_long>(in_data->height, 1) : 520;
    const PresetWriter writer(params, width, height);
    const int look = item - kFirstLook;
    // This pass must stay first: it throws on a missing or mismatched control while the host's
    // values are still untouched.
    visit_preset(look, Checker{writer});
    visit_preset(look, writer);
}

}  // namespace korvane
