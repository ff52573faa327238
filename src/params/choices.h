// What each popup control offers, by name. The host stores a popup's choice as
// its item number counted from 1, and most choices here keep that number. The
// four the render settings carry (folded form, print mode, texture blend,
// paper shape) count from 0, the item number minus one, as they always have:
// the folded form's number feeds the geometry key. item_of and choice_at
// convert either way.
//
// Folding Steps, Max Concurrent Folds and Paper Layers list numbers and are
// read as numbers.
#pragma once

#include <cstdint>

namespace korvane {

// Counted from 0. The resolved form of a fold plan is never kAuto.
enum class FoldedForm : int32_t {
    kAuto = 0,  // picked from the fold seed
    kSquare = 1,
    kNearRound = 2,
    kIrregular = 3,
    kTriangle = 4,
};

// Counted from 0.
enum class PrintMode : int32_t {
    kOff = 0,
    kBlackAndWhite = 1,  // one black halftone screen
    kColour = 2,         // four screens
};

// Counted from 0.
enum class TextureBlend : int32_t {
    kOriginal = 0,
    kMultiply = 1,
    kSoftLight = 2,
};

// Counted from 0.
enum class PaperShape : int32_t {
    kSourceContour = 0,
    kRectangular = 1,  // a sheet of base paper colour the layer's size
};

enum class ShakeStyle : int32_t {
    kSmooth = 1,
    kJump = 2,
};

enum class ShakeScope : int32_t {
    kWhole = 1,         // the whole animation
    kWhileFolding = 2,  // fading in and out with the unfold progress
};

enum class AnimationMode : int32_t {
    kContinuous = 1,
    kStopMotion = 2,
};

enum class ContourMode : int32_t {
    kAuto = 1,
    kLocked = 2,  // the contour of the layer at the reference time
};

enum class PaperPreset : int32_t {
    kCustom = 1,
    kCleanWhitePaper = 2,
    kKraftPaper = 3,
    kOldLetter = 4,
    kNewspaperPrint = 5,
    kAgedPoster = 6,
    kHandmadeTornPaper = 7,
};

// The interface language; its item number is also the language code the
// panel texts are looked up with.
enum class Language : int32_t {
    kChinese = 1,
    kEnglish = 2,
};

// The value of a choice's first item: 1 for choices numbered like the host's
// items, 0 for those counted from 0.
template <typename Choice>
inline constexpr int32_t kFirstItemValue = 1;
template <>
inline constexpr int32_t kFirstItemValue<FoldedForm> = 0;
template <>
inline constexpr int32_t kFirstItemValue<PrintMode> = 0;
template <>
inline constexpr int32_t kFirstItemValue<TextureBlend> = 0;
template <>
inline constexpr int32_t kFirstItemValue<PaperShape> = 0;

// The host's item number (1-based) of `choice`.
template <typename Choice>
constexpr int32_t item_of(Choice choice) {
    return static_cast<int32_t>(choice) - kFirstItemValue<Choice> + 1;
}

// The choice at item number `item`; the caller keeps `item` within the list.
template <typename Choice>
constexpr Choice choice_at(int32_t item) {
    return static_cast<Choice>(item - 1 + kFirstItemValue<Choice>);
}

}  // namespace korvane
