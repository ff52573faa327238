// Names for the ParamIds code uses. Every number comes from the control list
// (param_list.h), found by the row's English name; a name that is missing,
// shared or of another kind fails the build, and so does a popup whose items
// do not match its choices (choices.h). The crease template's ids are the
// exception: its rows are made at run time, so their first ids are written here.
#pragma once

#include <algorithm>
#include <string_view>

#include "params/choices.h"
#include "params/crease_names.h"
#include "params/param_table.h"

namespace korvane::pid {

// The ParamId of the listed row named `name_en`, which must be of `kind`.
consteval ParamId control(std::string_view name_en, ParamKind kind) {
    // The lookup throws on an unknown or shared name and on a wrong kind, and because this
    // function is consteval a throw stops the build at the constant that asked for it. Changing an
    // English name in the list therefore means changing the string here too.
    return param_rows::listed_row(name_en, kind).id;
}

// A popup whose items are the choices of `Choice` up to `last`, so that an
// item added to one and not the other fails the build.
template <typename Choice>
consteval ParamId choice_popup(std::string_view name_en, Choice last) {
    const ParamEntry& e = param_rows::listed_row(name_en, ParamKind::Popup);
    // Popup values are 1-based item numbers, so the item number of the last choice has to equal
    // the item count. Print Mode has three items, so kColour must be item 3; a fourth item added
    // to the list alone gives 4 against 3 and stops the build. Only the counts are compared, so
    // the order of items and choices has to be kept in step by hand.
    if (e.item_count != item_of(last)) throw "the popup's items and its choices differ";
    return e.id;
}

// The markers opening and closing the group named `name_en`.
consteval ParamId group(std::string_view name_en) {
    return control(name_en, ParamKind::GroupStart);
}
// Derives the closing marker from the opening one, since closing rows are listed by number alone:
// Old Creases & Cracks opens at 1120, so the result is 1121.
consteval ParamId group_end(std::string_view name_en) {
    const ParamId end = group(name_en) + 1;
    // Two things are tested during the build: listed_index throws when no row has the number, and
    // the kind test rejects a number that belongs to anything but a closing marker.
    if (param_rows::kListed[param_rows::listed_index(end)].kind != ParamKind::GroupEnd) {
        throw "a group start's closing marker is the next ParamId";
    }
    return end;
}

// The control constants run in ParamId order, from 1 here to 288 for Folded Form, and not in the
// order of the list. The jump from 113 (Remove Last Crease) to 264 (Crease Deletion State) leaves
// room for the ids of the crease template.
inline constexpr ParamId kUnfoldProgress = control("Unfold Progress", ParamKind::FloatSlider);
// Looked up as an ordinary popup, without the count check. The value is the item number and not
// the number shown: items 1, 2 and 3 read 8, 10 and 12, so code has to map one to the other.
inline constexpr ParamId kFoldingSteps = control("Folding Steps", ParamKind::Popup);
inline constexpr ParamId kFoldSeed = control("Fold Seed", ParamKind::Slider);
// The items read 1, 2 and 3, so the item number and the number shown agree, as they also do for
// Paper Layers.
inline constexpr ParamId kMaxConcurrentFolds = control("Max Concurrent Folds", ParamKind::Popup);
inline constexpr ParamId kPaperBackColor = control("Paper Back Color", ParamKind::Color);
inline constexpr ParamId kPaperLighting = control("Paper Lighting", ParamKind::FloatSlider);
inline constexpr ParamId kEdgeAntialiasing = control("Edge Antialiasing", ParamKind::Checkbox);
inline constexpr ParamId kHorizontalView = control("Horizontal View", ParamKind::Angle);
inline constexpr ParamId kVerticalView = control("Vertical View", ParamKind::Angle);
inline constexpr ParamId kTextureStrength = control("Texture Strength", ParamKind::FloatSlider);
inline constexpr ParamId kTextureScale = control("Texture Scale", ParamKind::FloatSlider);
inline constexpr ParamId kTextureBrightness = control("Texture Brightness", ParamKind::FloatSlider);
inline constexpr ParamId kInnerBorderWidth = control("Inner Border Width", ParamKind::FloatSlider);
inline constexpr ParamId kBorderColor = control("Border Color", ParamKind::Color);
inline constexpr ParamId kBorderSoftness = control("Border Softness", ParamKind::FloatSlider);
inline constexpr ParamId kFoldShadowStrength =
    control("Fold Shadow Strength", ParamKind::FloatSlider);
inline constexpr ParamId kDropShadowStrength =
    control("Drop Shadow Strength", ParamKind::FloatSlider);
inline constexpr ParamId kShadowSoftness = control("Shadow Softness", ParamKind::FloatSlider);
inline constexpr ParamId kShadowDistance = control("Shadow Distance", ParamKind::FloatSlider);
inline constexpr ParamId kShadowDirection = control("Shadow Direction", ParamKind::Angle);
inline constexpr ParamId kShadowColor = control("Shadow Color", ParamKind::Color);
inline constexpr ParamId kWrinkleStrength = control("Wrinkle Strength", ParamKind::FloatSlider);
inline constexpr ParamId kWrinkleScale = control("Wrinkle Scale", ParamKind::FloatSlider);
inline constexpr ParamId kStainStrength = control("Stain Strength", ParamKind::FloatSlider);
inline constexpr ParamId kStainScale = control("Stain Scale", ParamKind::FloatSlider);
inline constexpr ParamId kStainColor = control("Stain Color", ParamKind::Color);
inline constexpr ParamId kPrintWearStrength =
    control("Print Wear Strength", ParamKind::FloatSlider);
inline constexpr ParamId kPrintWearRange = control("Print Wear Range", ParamKind::FloatSlider);
inline constexpr ParamId kPrintWearBaseColor = control("Print Wear Base Color", ParamKind::Color);
inline constexpr ParamId kAppearanceSeed = control("Appearance Seed", ParamKind::Slider);
inline constexpr ParamId kPrintMode = choice_popup("Print Mode", PrintMode::kColour);
inline constexpr ParamId kPrintMix = control("Print Mix", ParamKind::FloatSlider);
inline constexpr ParamId kDotSize = control("Dot Size", ParamKind::FloatSlider);
inline constexpr ParamId kPrintContrast = control("Print Contrast", ParamKind::FloatSlider);
inline constexpr ParamId kDotAngle = control("Dot Angle", ParamKind::Angle);
inline constexpr ParamId kPrintPaperColor = control("Print Paper Color", ParamKind::Color);
inline constexpr ParamId kDotInkColor = control("Dot Ink Color", ParamKind::Color);
inline constexpr ParamId kHorizontalShake = control("Horizontal Shake", ParamKind::FloatSlider);
inline constexpr ParamId kVerticalShake = control("Vertical Shake", ParamKind::FloatSlider);
inline constexpr ParamId kRotationAmount = control("Rotation Amount", ParamKind::FloatSlider);
inline constexpr ParamId kShakeFrequency = control("Shake Frequency", ParamKind::FloatSlider);
inline constexpr ParamId kShakeSeed = control("Shake Seed", ParamKind::Slider);
inline constexpr ParamId kShakeStyle = choice_popup("Shake Style", ShakeStyle::kJump);
inline constexpr ParamId kShakeScope = choice_popup("Shake Scope", ShakeScope::kWhileFolding);
// This popup has two items, so kStopMotion has to be item 2. stop_motion_time compares the
// control's value with that item number to decide whether time is held.
inline constexpr ParamId kAnimationMode =
    choice_popup("Animation Mode", AnimationMode::kStopMotion);
inline constexpr ParamId kStopMotionFps = control("Stop Motion FPS", ParamKind::FloatSlider);
inline constexpr ParamId kLegacyHoldFrames = control("Legacy Hold Frames", ParamKind::Slider);
inline constexpr ParamId kHoldContentFrames = control("Hold Content Frames", ParamKind::Checkbox);
inline constexpr ParamId kEdgeDamageStrength =
    control("Edge Damage Strength", ParamKind::FloatSlider);
inline constexpr ParamId kDamageDepth = control("Damage Depth", ParamKind::FloatSlider);
inline constexpr ParamId kDamageScale = control("Damage Scale", ParamKind::FloatSlider);
inline constexpr ParamId kDamageSeed = control("Damage Seed", ParamKind::Slider);
// Seven items are listed, so kHandmadeTornPaper has to be item 7. A preset appended to the list
// also needs a choice after this one, and that new choice then takes its place here.
inline constexpr ParamId kPaperPreset =
    choice_popup("Paper Preset", PaperPreset::kHandmadeTornPaper);
inline constexpr ParamId kFrontContent = control("Front Content", ParamKind::Layer);
inline constexpr ParamId kBackContent = control("Back Content", ParamKind::Layer);
inline constexpr ParamId kMirrorBackContent = control("Mirror Back Content", ParamKind::Checkbox);
inline constexpr ParamId kContourMode = choice_popup("Contour Mode", ContourMode::kLocked);
inline constexpr ParamId kContourReference = control("Contour Reference", ParamKind::Button);
inline constexpr ParamId kContourReferenceTime =
    control("Contour Reference Time", ParamKind::FloatSlider);
inline constexpr ParamId kTearStrength = control("Tear Strength", ParamKind::FloatSlider);
inline constexpr ParamId kTearWidth = control("Tear Width", ParamKind::FloatSlider);
inline constexpr ParamId kEdgeRoughness = control("Edge Roughness", ParamKind::FloatSlider);
inline constexpr ParamId kPaperLayers = control("Paper Layers", ParamKind::Popup);
inline constexpr ParamId kPaperLayerColor = control("Paper Layer Color", ParamKind::Color);
inline constexpr ParamId kPaperLayerShadow = control("Paper Layer Shadow", ParamKind::FloatSlider);
inline constexpr ParamId kTearSeed = control("Tear Seed", ParamKind::Slider);
inline constexpr ParamId kFiberStrength = control("Fiber Strength", ParamKind::FloatSlider);
inline constexpr ParamId kFiberDensity = control("Fiber Density", ParamKind::FloatSlider);
inline constexpr ParamId kFiberLength = control("Fiber Length", ParamKind::FloatSlider);
inline constexpr ParamId kFiberWidth = control("Fiber Width", ParamKind::FloatSlider);
inline constexpr ParamId kFiberColor = control("Fiber Color", ParamKind::Color);
inline constexpr ParamId kFiberSeed = control("Fiber Seed", ParamKind::Slider);
inline constexpr ParamId kFiberClumping = control("Fiber Clumping", ParamKind::FloatSlider);
inline constexpr ParamId kFiberBend = control("Fiber Bend", ParamKind::FloatSlider);
inline constexpr ParamId kFiberDirectionSpread =
    control("Fiber Direction Spread", ParamKind::FloatSlider);
inline constexpr ParamId kFiberTipTaper = control("Fiber Tip Taper", ParamKind::FloatSlider);
inline constexpr ParamId kPaperShape = choice_popup("Paper Shape", PaperShape::kRectangular);
inline constexpr ParamId kBasePaperColor = control("Base Paper Color", ParamKind::Color);
inline constexpr ParamId kPhotoHorizontalPosition =
    control("Photo Horizontal Position", ParamKind::FloatSlider);
inline constexpr ParamId kPhotoVerticalPosition =
    control("Photo Vertical Position", ParamKind::FloatSlider);
inline constexpr ParamId kPhotoScale = control("Photo Scale", ParamKind::FloatSlider);
inline constexpr ParamId kPhotoRotation = control("Photo Rotation", ParamKind::Angle);
inline constexpr ParamId kPhotoOpacity = control("Photo Opacity", ParamKind::FloatSlider);
inline constexpr ParamId kTextureSource = control("Texture Source", ParamKind::Layer);
inline constexpr ParamId kTextureHorizontalPosition =
    control("Texture Horizontal Position", ParamKind::FloatSlider);
inline constexpr ParamId kTextureVerticalPosition =
    control("Texture Vertical Position", ParamKind::FloatSlider);
inline constexpr ParamId kTextureRotation = control("Texture Rotation", ParamKind::Angle);
inline constexpr ParamId kTextureBlend = choice_popup("Texture Blend", TextureBlend::kSoftLight);
// First of the nine fields of crease slot 0. crease_param and param_slot count on from this id, so
// the rows from here to Old Crease Seed have to keep consecutive ids, 89 to 97, in the same field
// order as the template.
inline constexpr ParamId kOldCreaseStrength =
    control("Old Crease Strength", ParamKind::FloatSlider);
inline constexpr ParamId kCreaseStart = control("Crease Start", ParamKind::Point);
inline constexpr ParamId kCreaseEnd = control("Crease End", ParamKind::Point);
inline constexpr ParamId kOldCreaseWidth = control("Old Crease Width", ParamKind::FloatSlider);
inline constexpr ParamId kCreaseRecessShadow =
    control("Crease Recess Shadow", ParamKind::FloatSlider);
inline constexpr ParamId kCreaseRidgeHighlight =
    control("Crease Ridge Highlight", ParamKind::FloatSlider);
inline constexpr ParamId kCreaseInkWear = control("Crease Ink Wear", ParamKind::FloatSlider);
inline constexpr ParamId kCreaseFineCracks = control("Crease Fine Cracks", ParamKind::FloatSlider);
inline constexpr ParamId kOldCreaseSeed = control("Old Crease Seed", ParamKind::Slider);
inline constexpr ParamId kWaterStainStrength =
    control("Water Stain Strength", ParamKind::FloatSlider);
inline constexpr ParamId kWaterStainScale = control("Water Stain Scale", ParamKind::FloatSlider);
inline constexpr ParamId kWaterStainColor = control("Water Stain Color", ParamKind::Color);
inline constexpr ParamId kWaterStainSeed = control("Water Stain Seed", ParamKind::Slider);
inline constexpr ParamId kSmudgeStrength = control("Smudge Strength", ParamKind::FloatSlider);
inline constexpr ParamId kSmudgeScale = control("Smudge Scale", ParamKind::FloatSlider);
inline constexpr ParamId kSmudgeDirection = control("Smudge Direction", ParamKind::Angle);
inline constexpr ParamId kSmudgeColor = control("Smudge Color", ParamKind::Color);
inline constexpr ParamId kSmudgeSeed = control("Smudge Seed", ParamKind::Slider);
inline constexpr ParamId kDustStrength = control("Dust Strength", ParamKind::FloatSlider);
inline constexpr ParamId kDustScale = control("Dust Scale", ParamKind::FloatSlider);
inline constexpr ParamId kDustColor = control("Dust Color", ParamKind::Color);
inline constexpr ParamId kDustSeed = control("Dust Seed", ParamKind::Slider);
inline constexpr ParamId kCreaseCount = control("Crease Count", ParamKind::Slider);
inline constexpr ParamId kAddCrease = control("Add Crease", ParamKind::Button);
inline constexpr ParamId kRemoveLastCrease = control("Remove Last Crease", ParamKind::Button);
inline constexpr ParamId kCreaseDeletionState = control("Crease Deletion State", ParamKind::Slider);
inline constexpr ParamId kMasterCreaseIndex = control("Master Crease Index", ParamKind::Slider);
inline constexpr ParamId kRenderStatus = control("Render Status", ParamKind::NoData);
inline constexpr ParamId kGpuRecovery = control("GPU Recovery", ParamKind::Button);
inline constexpr ParamId kLanguage = choice_popup("Language", Language::kEnglish);
inline constexpr ParamId kFocus = control("Focus", ParamKind::Checkbox);
inline constexpr ParamId kFocusPosition = control("Focus Position", ParamKind::Point);
inline constexpr ParamId kFoldedForm = choice_popup("Folded Form", FoldedForm::kTriangle);

// Group markers used by code.
inline constexpr ParamId kAnimationGroup = group("Animation");
inline constexpr ParamId kOldCreasesGroupEnd = group_end("Old Creases & Cracks");

// Crease slot k (0..15). Slot 0 is listed; slots 1..15 come from the template
// and their ids follow from these.
inline constexpr ParamId kFirstCreaseGroup = group("Crease 1");  // slot k: + 2k
// Slot 0 has a listed button, 266, so the 16 slots run from 266 to 281. No other row may be given
// an id in that range.
inline constexpr ParamId kFirstDeleteButton =
    control("Delete This Crease", ParamKind::Button);  // slot k: + k
// Counting starts at slot 1, hence the k - 1: slot 1 has 249 and slot 15 has 263, directly below
// Crease Deletion State at 264.
inline constexpr ParamId kFirstSyncCheckbox = 249;     // slot k >= 1: + k - 1
// Slot 0 has its fields in the list, so this block starts with slot 1: field 2 of slot 3 is 114 +
// 9 * 2 + 2 = 134. The block ends at 248, right before the first sync checkbox, so a tenth field
// or a seventeenth slot would run into ids already in use.
inline constexpr ParamId kFirstTemplateField = 114;    // field f of slot k >= 1: + 9 (k - 1) + f

// The highest control ParamId, listed or made by the template; group markers
// start at 1000.
inline constexpr ParamId kFirstMarker = 1000;
// Takes the largest id of the three template ranges and the list. The ranges end at 248, 263 and
// 281, and the list then raises the result to 288. ParamSnapshot walks the ids up to this bound,
// so a control above it would not be read.
inline constexpr ParamId kLastControl = [] {
    ParamId last = kFirstTemplateField + kCreaseFieldCount * (kCreaseSlots - 1) - 1;
    // The offset of the last slot is 14 here but 15 for the delete buttons below, because sync
    // checkboxes start at slot 1 and delete buttons at slot 0.
    last = std::max(last, kFirstSyncCheckbox + (kCreaseSlots - 2));
    last = std::max(last, kFirstDeleteButton + (kCreaseSlots - 1));
    for (const ParamEntry& e : param_rows::kListed) {
        // Markers stand in the same list as the controls. Without this test the result would be
        // 1401, the highest marker listed.
        if (e.id < kFirstMarker) last = std::max(last, e.id);
    }
    return last;
}();
// 1400 + 2 * 15 + 1 = 1431, the closing marker of slot 15. Only the crease groups enter the sum,
// which holds as long as the other markers stay below them; the highest of those is 1231.
inline constexpr ParamId kLastMarker = kFirstCreaseGroup + 2 * (kCreaseSlots - 1) + 1;

}  // namespace korvane::pid

namespace korvane {

// ParamId of field 0..8 of crease slot 0..15, or kNoParam.
constexpr ParamId crease_param(int slot, int field) {
    // Both bounds matter because the ids of neighbouring slots touch: without the field test,
    // field 9 of slot 1 would give 123, which is field 0 of slot 2.
    if (slot < 0 || slot >= kCreaseSlots || field < 0 || field >= kCreaseFieldCount) {
        return kNoParam;
    }
    if (slot == 0) return pid::kOldCreaseStrength + static_cast<ParamId>(field);
    return pid::kFirstTemplateField + static_cast<ParamId>(kCreaseFieldCount * (slot - 1) + field);
}
// Ties the listed rows of slot 0 to the field count: 89 + 8 has to be 97, the id of Old Crease
// Seed. A changed field count or a renumbered end row stops the build.
static_assert(crease_param(0, kCreaseFieldCount - 1) == pid::kOldCreaseSeed);

// Crease slot (0..15) a control or crease group marker belongs to, else -1.
constexpr int param_slot(ParamId id) {
    const auto in = [id](ParamId first, int count) {
        // The end is exclusive: with first 89 and count 9, id 97 is inside and 98 is not.
        return id >= first && id < first + static_cast<ParamId>(count);
    };
    const int slots = kCreaseSlots;
    if (in(pid::kOldCreaseStrength, kCreaseFieldCount)) return 0;
    if (in(pid::kFirstTemplateField, kCreaseFieldCount * (slots - 1))) {
        // Reverses crease_param: 134 - 114 = 20, 20 / 9 = 2, plus 1 gives slot 3. The range test
        // above keeps the unsigned subtraction from wrapping around.
        return static_cast<int>(id - pid::kFirstTemplateField) / kCreaseFieldCount + 1;
    }
    if (in(pid::kFirstSyncCheckbox, slots - 1))
        return static_cast<int>(id - pid::kFirstSyncCheckbox) + 1;
    if (in(pid::kFirstDeleteButton, slots)) return static_cast<int>(id - pid::kFirstDeleteButton);
    // Halving maps both markers of a group to one slot: 1406 and 1407 both give 3.
    if (in(pid::kFirstCreaseGroup, 2 * slots))
        return static_cast<int>(id - pid::kFirstCreaseGroup) / 2;
    // Controls for the creases as a whole, such as Crease Count (111) and Crease Deletion State
    // (264), also end here, as does kNoParam.
    return -1;
}

}  // namespace korvane
