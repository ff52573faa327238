// Row builders for the control table. Internal to params/: code elsewhere uses
// param_table() and the names in param_ids.h.
#pragma once

#include <string_view>

#include "params/param_entry.h"

namespace korvane::param_rows {

// Bounds for float and integer sliders alike; slider() passes whole numbers through the same
// doubles.
struct Range {
    double min = 0, max = 0;
};

// Flag letters as the control list writes them: S supervise, T cannot time
// vary, D disabled, H hidden, C custom drawn, and '%' for a float slider shown
// as a percentage. An unknown letter fails constant evaluation.
constexpr uint32_t flags_of(std::string_view letters) {
    // Letters combine by OR, so their order and repeats do not matter, and an empty string gives
    // 0. "SDH%" sets supervise, disabled, hidden and percent. For rows built at run time, as in
    // add_crease_slot(), an unknown letter throws instead of stopping the build.
    uint32_t flags = 0;
    for (char c : letters) {
        switch (c) {
            case 'S':
                flags |= kFlagSupervise;
                break;
            case 'T':
                flags |= kFlagCannotTimeVary;
                break;
            case 'D':
                flags |= kFlagDisabled;
                break;
            case 'H':
                flags |= kFlagHidden;
                break;
            case 'C':
                flags |= kFlagCustomDrawn;
                break;
            case '%':
                flags |= kFlagPercent;
                break;
            default:
                throw "unknown flag letter";
        }
    }
    return flags;
}

// Common base of the builders below: sets what every kind has and leaves the other fields at
// ParamEntry's own initial values. The name pointers are stored as given, so the text must outlive
// the entry.
constexpr ParamEntry entry(ParamId id, ParamKind kind, const char* zh, const char* en,
                           std::string_view flags) {
    ParamEntry e;
    e.id = id;
    e.kind = kind;
    e.name_zh = zh;
    e.name_en = en;
    e.flags = flags_of(flags);
    return e;
}

constexpr ParamEntry group_start(ParamId id, const char* zh, const char* en,
                                 std::string_view flags = "") {
    return entry(id, ParamKind::GroupStart, zh, en, flags);
}

// The end of a group needs an id of its own, because the table's checks reject duplicates; the
// crease template uses the start's id plus one.
constexpr ParamEntry group_end(ParamId id, std::string_view flags = "") {
    return entry(id, ParamKind::GroupEnd, "", "", flags);
}

// `valid` limits the values the control accepts, `slider` only the span of the drag bar. A crease
// width has {0.5, 64} and {0.5, 32}, so values above 32 have to be typed. The caller keeps `def`
// inside `valid`.
constexpr ParamEntry float_slider(ParamId id, const char* zh, const char* en, Range valid,
                                  Range slider, int precision, double def, std::string_view flags) {
    ParamEntry e = entry(id, ParamKind::FloatSlider, zh, en, flags);
    e.valid_min = valid.min;
    e.valid_max = valid.max;
    e.slider_min = slider.min;
    e.slider_max = slider.max;
    e.precision = precision;
    e.default_value = def;
    return e;
}

constexpr ParamEntry slider(ParamId id, const char* zh, const char* en, Range valid, Range slider,
                            int def, std::string_view flags) {
    ParamEntry e = entry(id, ParamKind::Slider, zh, en, flags);
    e.valid_min = valid.min;
    e.valid_max = valid.max;
    e.slider_min = slider.min;
    e.slider_max = slider.max;
    e.default_value = def;
    return e;
}

// `items` separated by '|'; the default is an item number (1-based).
constexpr ParamEntry popup(ParamId id, const char* zh, const char* en, const char* items, int def,
                           std::string_view flags) {
    ParamEntry e = entry(id, ParamKind::Popup, zh, en, flags);
    e.items_zh = items;
    // One item more than there are separators: "A|B|C" has two bars and three items. An empty
    // string still counts as one item.
    e.item_count = 1;
    for (const char c : std::string_view(items)) e.item_count += c == '|' ? 1 : 0;
    // Item numbers start at 1, so a default of 0 is rejected, as is one past the last item.
    if (def < 1 || def > e.item_count) throw "the default is not an item";
    e.default_value = def;
    return e;
}

// Marks the default as following the host's language. `def` is still stored and must be a valid
// item number, since popup() checks it.
constexpr ParamEntry language_popup(ParamId id, const char* zh, const char* en, const char* items,
                                    int def, std::string_view flags) {
    ParamEntry e = popup(id, zh, en, items, def, flags);
    e.default_is_host_language = true;
    return e;
}

constexpr ParamEntry checkbox(ParamId id, const char* zh, const char* en, int def,
                              std::string_view flags) {
    ParamEntry e = entry(id, ParamKind::Checkbox, zh, en, flags);
    e.default_value = def;
    return e;
}

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

constexpr ParamEntry color(ParamId id, const char* zh, const char* en, Rgb def,
                           std::string_view flags) {
    ParamEntry e = entry(id, ParamKind::Color, zh, en, flags);
    e.default_rgb[0] = def.r;
    e.default_rgb[1] = def.g;
    e.default_rgb[2] = def.b;
    return e;
}

// Percent of the layer size, 0 to 100 across the layer, unlike the fractions that presets use.
// {50, 12} on an 800 x 520 layer is the point (400, 62.4).
struct Percent2 {
    double x = 0, y = 0;
};

constexpr ParamEntry point(ParamId id, const char* zh, const char* en, Percent2 def,
                           std::string_view flags) {
    ParamEntry e = entry(id, ParamKind::Point, zh, en, flags);
    e.default_x_pct = def.x;
    e.default_y_pct = def.y;
    return e;
}

// Takes plain degrees, not the 16.16 fixed-point form in which a held angle is read from the host.
constexpr ParamEntry angle(ParamId id, const char* zh, const char* en, double degrees,
                           std::string_view flags) {
    ParamEntry e = entry(id, ParamKind::Angle, zh, en, flags);
    e.default_value = degrees;
    return e;
}

constexpr ParamEntry layer(ParamId id, const char* zh, const char* en, std::string_view flags) {
    return entry(id, ParamKind::Layer, zh, en, flags);
}

// `label` is the text for the button itself, separate from the control's two names. The crease
// template passes the same words for the Chinese name and the label.
constexpr ParamEntry button(ParamId id, const char* zh, const char* en, const char* label,
                            std::string_view flags) {
    ParamEntry e = entry(id, ParamKind::Button, zh, en, flags);
    e.label_zh = label;
    return e;
}

constexpr ParamEntry no_data(ParamId id, const char* zh, const char* en, std::string_view flags) {
    return entry(id, ParamKind::NoData, zh, en, flags);
}

}  // namespace korvane::param_rows
