// One row of the control table: a control or group marker with its kind,
// names, flags, ranges and default. The rows themselves are in param_list.h.
#pragma once

#include <cstdint>

namespace korvane {

// Permanent number of a control (1..288) or group marker (1000 and above; an
// even marker opens a group, the marker one above closes it).
using ParamId = uint32_t;

inline constexpr ParamId kNoParam = 0;

enum class ParamKind : uint8_t {
    Layer,
    FloatSlider,
    Slider,
    Popup,
    Checkbox,
    Color,
    Point,
    Angle,
    Button,
    NoData,
    GroupStart,
    GroupEnd,
};

// Flag columns of the control list.
enum ParamFlag : uint32_t {
    kFlagSupervise = 1u << 0,       // S: every change is reported to the effect
    kFlagCannotTimeVary = 1u << 1,  // T: cannot be animated
    kFlagDisabled = 1u << 2,        // D: starts disabled
    kFlagHidden = 1u << 3,          // H: starts hidden
    kFlagCustomDrawn = 1u << 4,     // C: drawn by the effect itself
    kFlagPercent = 1u << 5,         // float slider shown as a percentage
};

struct ParamEntry {
    ParamId id = kNoParam;
    ParamKind kind = ParamKind::NoData;
    const char* name_zh = "";  // canonical name, stored with the definition
    const char* name_en = "";  // for reference and tools; the effect translates name_zh
    uint32_t flags = 0;
    // Sliders (float and integer): valid range, slider range, decimals.
    double valid_min = 0, valid_max = 0;
    double slider_min = 0, slider_max = 0;
    int precision = 0;
    // Default: slider, popup item (1-based), checkbox (0/1), angle in degrees.
    double default_value = 0;
    // Language popup: the real default is the host application's language,
    // found at registration; default_value (1, Chinese) stands in without a host.
    bool default_is_host_language = false;
    // Colour default bytes (alpha 255).
    uint8_t default_rgb[3] = {0, 0, 0};
    // Point default as percentages of the layer width and height.
    double default_x_pct = 0, default_y_pct = 0;
    // Popup: Chinese item string separated by '|' and the item count.
    const char* items_zh = nullptr;
    int item_count = 0;
    // Button label (Chinese; English through the translation table).
    const char* label_zh = nullptr;
};

}  // namespace korvane
