/*
 * Declares the effect's controls to the host, one add_param call per table entry after the first.
 * For each entry register_controls zeroes a definition, then fills in its name, flags and typed
 * values before handing it over, so fields that the helpers leave alone are 0. Names, button
 * labels and effect-drawn popup items use the host application's language, and HostTexts puts them
 * into the encoding the host reads. The table's order matters, because other code finds a control
 * in `params` by its table index.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "host/commands.h"
#include "host/control_names.h"
#include "host/host_text.h"
#include "host/interface_language.h"
#include "host/registration.h"
#include "host/translation.h"
#include "params/param_ids.h"
#include "params/param_table.h"
#include "platform/ae/host_error.h"

namespace korvane {

namespace {

// Sizes of the controls the effect draws itself in the effect control window.
constexpr int16_t kCustomControlWidth = 150;
constexpr int16_t kCustomControlHeight = 22;
constexpr int16_t kStatusWidth = 280;
constexpr int16_t kStatusHeight = 24;

constexpr float kCurveTolerance = 0.05f;

// Texts handed to the host: converted for legacy hosts, and kept alive either
// way because the host may hold the pointers.
class HostTexts {
public:
    explicit HostTexts(bool legacy) : legacy_(legacy) {}

    // Callers pass temporaries, such as the joined popup items, so the pointer returned must not
    // lead into the argument itself.
    const char* text(std::string_view utf8) const {
        return legacy_ ? to_host_text(utf8).c_str() : stable_text(utf8);
    }

    void name(PF_ParamDef& def, std::string_view utf8) const {
        // Cut at a character boundary first, so the name never ends in half
        // a character; the legacy conversion only shortens Chinese text.
        const std::string cut = cut_utf8(utf8, PF_MAX_EFFECT_PARAM_NAME_LEN);
        const std::string& shown = legacy_ ? to_host_text(cut) : cut;
        // Measured again after conversion, because the converted text can have another length. The
        // limit leaves room for the terminating zero written below, which memcpy does not add.
        const std::size_t n = std::min<std::size_t>(shown.size(), PF_MAX_EFFECT_PARAM_NAME_LEN);
        std::memcpy(def.name, shown.data(), n);
        def.name[n] = '\0';
    }

private:
    bool legacy_;
};

// Popups drawn by the host get the table's Chinese item list whatever `code` is. Effect-drawn ones
// get their items in language `code`, joined with '|', the host's separator: three items A, B and
// C become "A|B|C". They stand in stored item order; the menu's own order is applied only when the
// menu is built.
std::string popup_items(const ParamEntry& entry, int code) {
    if (!(entry.flags & kFlagCustomDrawn)) return entry.items_zh != nullptr ? entry.items_zh : "";
    std::string items;
    for (int item = 1; item <= entry.item_count; ++item) {
        if (item > 1) items += '|';
        items += popup_item_text(entry.id, code, item);
    }
    return items;
}

void fill_flags(const ParamEntry& entry, PF_ParamDef& def) {
    if (entry.flags & kFlagSupervise) def.flags |= PF_ParamFlag_SUPERVISE;
    if (entry.flags & kFlagCannotTimeVary) def.flags |= PF_ParamFlag_CANNOT_TIME_VARY;
    if (entry.kind == ParamKind::GroupStart) def.flags |= PF_ParamFlag_START_COLLAPSED;
    if (entry.flags & kFlagDisabled) def.ui_flags |= PF_PUI_DISABLED;
    if (entry.flags & kFlagHidden) def.ui_flags |= PF_PUI_INVISIBLE;
    // Tested before the custom-drawn flag, so the status control keeps its wider size and is
    // registered without PF_PUI_DONT_ERASE_CONTROL.
    if (entry.id == pid::kRenderStatus) {
        def.ui_flags |= PF_PUI_CONTROL;
        def.ui_width = kStatusWidth;
        def.ui_height = kStatusHeight;
    } else if (entry.flags & kFlagCustomDrawn) {
        def.ui_flags |= PF_PUI_CONTROL | PF_PUI_DONT_ERASE_CONTROL;
        def.ui_width = kCustomControlWidth;
        def.ui_height = kCustomControlHeight;
    }
}

// `code` is the host's language: the names' and the Language popup's default.
void fill_values(const ParamEntry& entry, int code, const HostTexts& texts, PF_ParamDef& def) {
    switch (entry.kind) {
        case ParamKind::Layer:
            def.param_type = PF_Param_LAYER;
            break;
        case ParamKind::FloatSlider: {
            def.param_type = PF_Param_FLOAT_SLIDER;
            PF_FloatSliderDef& fs = def.u.fs_d;
            fs.valid_min = static_cast<float>(entry.valid_min);
            fs.valid_max = static_cast<float>(entry.valid_max);
            fs.slider_min = static_cast<float>(entry.slider_min);
            fs.slider_max = static_cast<float>(entry.slider_max);
            // The chained assignment gives a new control its default as the starting value; the
            // other value types below do the same.
            fs.value = fs.dephault = entry.default_value;
            fs.precision = static_cast<int16_t>(entry.precision);
            fs.display_flags = (entry.flags & kFlagPercent) ? PF_ValueDisplayFlag_PERCENT
                                                            : PF_ValueDisplayFlag_NONE;
            fs.curve_tolerance = kCurveTolerance;
            fs.exponent_enabled = 0;
            break;
        }
        case ParamKind::Slider: {
            def.param_type = PF_Param_SLIDER;
            PF_SliderDef& sd = def.u.sd;
            sd.valid_min = static_cast<PF_ParamValue>(entry.valid_min);
            sd.valid_max = static_cast<PF_ParamValue>(entry.valid_max);
            sd.slider_min = static_cast<PF_ParamValue>(entry.slider_min);
            sd.slider_max = static_cast<PF_ParamValue>(entry.slider_max);
            sd.value = sd.dephault = static_cast<PF_ParamValue>(entry.default_value);
            break;
        }
        case ParamKind::Popup: {
            def.param_type = PF_Param_POPUP;
            PF_PopupDef& pd = def.u.pd;
            // Has to agree with the number of items in `names`, which is why both come from the
            // same entry.
            pd.num_choices = static_cast<int16_t>(entry.item_count);
            // A language code is also the popup's item number, so it can serve as the default
            // directly: an English host gives item 2.
            pd.dephault = static_cast<int16_t>(
                entry.default_is_host_language ? code : static_cast<int>(entry.default_value));
            pd.value = pd.dephault;
            pd.names = texts.text(popup_items(entry, code));
            break;
        }
        case ParamKind::Checkbox:
            def.param_type = PF_Param_CHECKBOX;
            def.u.bd.value = def.u.bd.dephault = static_cast<PF_ParamValue>(entry.default_value);
            def.u.bd.label = texts.text("");
            break;
        case ParamKind::Color: {
            def.param_type = PF_Param_COLOR;
            // PF_Pixel begins with alpha, so 255 comes first and makes the default colour opaque.
            const PF_Pixel px{255, entry.default_rgb[0], entry.default_rgb[1],
                              entry.default_rgb[2]};
            def.u.cd.value = def.u.cd.dephault = px;
            break;
        }
        case ParamKind::Point: {
            // Defaults are percentages of the layer; the host places them.
            def.param_type = PF_Param_POINT;
            PF_PointDef& td = def.u.td;
            // PF_Fixed holds 16 fraction bits, so a default of 50 percent is stored as 50 x 65536
            // = 3276800.
            td.x_value = td.x_dephault = PF_Fixed_FROM_DOUBLE(entry.default_x_pct);
            td.y_value = td.y_dephault = PF_Fixed_FROM_DOUBLE(entry.default_y_pct);
            // With 0 the point may be placed outside the layer.
            td.restrict_bounds = 0;
            break;
        }
        case ParamKind::Angle:
            def.param_type = PF_Param_ANGLE;
            // Degrees in the same fixed-point form: 90 becomes 5898240.
            def.u.ad.value = def.u.ad.dephault = PF_Fixed_FROM_DOUBLE(entry.default_value);
            break;
        case ParamKind::Button:
            def.param_type = PF_Param_BUTTON;
            def.u.button_d.label =
                texts.text(translate(entry.label_zh != nullptr ? entry.label_zh : "", code));
            break;
        case ParamKind::NoData:
            def.param_type = PF_Param_NO_DATA;
            break;
        case ParamKind::GroupStart:
            def.param_type = PF_Param_GROUP_START;
            break;
        case ParamKind::GroupEnd:
            def.param_type = PF_Param_GROUP_END;
            break;
    }
}

}  // namespace

PF_Err register_controls(PF_InData& in_data, PF_OutData& out_data) {
    const PF_InteractCallbacks& cb = in_data.inter;
    // Both callbacks are tested before the loop, so a host lacking the second one is refused
    // before the first control is added.
    if (cb.add_param == nullptr || cb.register_custom_ui == nullptr) {
        throw_host_error(PF_Err_INVALID_CALLBACK);
    }
    const int code = host_language(&in_data);
    const HostTexts texts(is_legacy_host(in_data));

    const auto table = param_table();
    // Entry 0 stands for the input layer, which the host supplies itself, so it is not added here.
    for (std::size_t index = 1; index < table.size(); ++index) {
        const ParamEntry& entry = table[index];
        PF_ParamDef def;
        std::memset(&def, 0, sizeof def);
        // The host matches controls in saved projects by this id, so an entry's id must not change
        // even when the table is reordered.
        def.id = static_cast<A_long>(entry.id);
        // A group end keeps the empty name left by the memset.
        if (entry.kind != ParamKind::GroupEnd) {
            texts.name(def, localized_name(entry.id, code, entry.name_zh));
        }
        fill_flags(entry, def);
        fill_values(entry, code, texts, def);
        // Index -1 appends the control, which keeps the host's order equal to the table's. The
        // first error stops registration and is returned before num_params is set.
        if (const PF_Err err = cb.add_param(in_data.effect_ref, -1, &def); err != PF_Err_NONE) {
            return err;
        }
    }
    // The count includes the input layer: a table of 3 entries makes two add_param calls and
    // reports 3.
    out_data.num_params = static_cast<A_long>(table.size());
    // Without this registration the host would not send the effect the events it needs to draw its
    // own controls in the effect control window.
    return cb.register_custom_ui(in_data.effect_ref, PF_CustomEFlag_EFFECT);
}

}  // namespace korvane
