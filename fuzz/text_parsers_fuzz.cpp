// The text parsers of korvane-render: times and frame rates, control values
// of every kind, settings with keyframes, and frame-number patterns. The
// first byte picks the parser; each returns a value or a clean ToolError.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "render/frame_pattern.h"
#include "render/setting_text.h"
#include "render/time_text.h"
#include "render/tool_error.h"
#include "render/value_text.h"

namespace {

using namespace korvane;
using namespace korvane::render;

// Starts from a zeroed record and lets `fill` set just the union fields the kind needs. The
// lambdas passed in capture nothing, which is what lets them convert to this plain function
// pointer.
sim::ParamDefinition make(PF_ParamType type, void (*fill)(PF_ParamDef&)) {
    PF_ParamDef d{};
    d.param_type = type;
    std::strcpy(d.name, "Fuzzed Control");
    fill(d);
    return sim::ParamDefinition(d);
}

// Built on first use and unchanged afterwards, so the element addresses that parse_values puts
// into its context stay valid.
const std::vector<sim::ParamDefinition>& definitions() {
    static const std::vector<sim::ParamDefinition> defs = {
        make(PF_Param_FLOAT_SLIDER,
             [](PF_ParamDef& d) {
                 // Wide enough for several full turns in either direction.
                 d.u.fs_d.valid_min = -360000;
                 d.u.fs_d.valid_max = 360000;
             }),
        make(PF_Param_SLIDER,
             [](PF_ParamDef& d) {
                 d.u.sd.valid_min = 1;
                 d.u.sd.valid_max = 9999;
             }),
        make(PF_Param_POPUP,
             [](PF_ParamDef& d) {
                 // Must equal the number of names separated by '|' below, which is five.
                 d.u.pd.num_choices = 5;
                 d.u.pd.names = "Auto (Seed)|Square|Near-Round|Irregular|Triangle";
             }),
        make(PF_Param_CHECKBOX, [](PF_ParamDef&) {}),
        make(PF_Param_COLOR, [](PF_ParamDef&) {}),
        make(PF_Param_POINT, [](PF_ParamDef&) {}),
        make(PF_Param_ANGLE, [](PF_ParamDef&) {}),
        make(PF_Param_LAYER, [](PF_ParamDef&) {}),
    };
    return defs;
}

// The selector picks both the control and the layer size. With selector 10, 10 % 8 gives entry 2,
// the popup, and the layer is 11 by 6. Adding 1 keeps both sides above zero.
void parse_values(const std::string& text, uint8_t selector) {
    const auto& defs = definitions();
    ValueContext c;
    c.definition = &defs[selector % defs.size()];
    // The popup's five choices in Chinese, in the same order as its own names.
    c.other_items = {"自动（按种子）", "方形", "近圆形", "不规则", "三角形"};
    c.layer_width = 1 + selector;
    c.layer_height = 1 + selector / 2;
    // One name resolves; any other throws the ToolError that the entry point accepts as a clean
    // result.
    c.layer_named = [](const std::string& name) {
        if (name == "input") return sim::LayerRef{1};
        throw ToolError("no layer is named '" + name + "'");
    };
    const sim::Value v = parse_value(text, c);
    // A value read from text must read back from its own text.
    (void)parse_value(value_text(v, *c.definition), c);
}

// An odd selector gives the fractional rate 29.97, an even one 24.
void parse_setting(const std::string& text, uint8_t selector) {
    const SettingText s = split_setting(text);
    const FrameRate rate = frame_rate(selector % 2 ? 29.97 : 24.0);
    // Just the time of each key is parsed here; parse_values covers value text.
    for (const KeyText& k : s.keys) (void)parse_time(k.time, rate);
    (void)split_assignment(text);
}

// Rates run from 1 to 256, so the rate is never zero.
void parse_times(const std::string& text, uint8_t selector) {
    const FrameRate rate = frame_rate(1.0 + selector);
    (void)parse_time(text, rate);
    (void)parse_frame_count(text, rate);
}

// Text without a frame field is skipped. The frame numbers tried are -128 to 127 and those from
// INT64_MIN upwards, where negating the number to print its digits would overflow.
void parse_pattern(const std::string& text, uint8_t selector) {
    if (has_frame_field(text)) {
        (void)frame_path(text, static_cast<int8_t>(selector));
        (void)frame_path(text, INT64_MIN + selector);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two bytes are needed for the parser choice and the selector; the text itself may be empty.
    if (size < 2) return 0;
    const uint8_t which = data[0];
    const uint8_t selector = data[1];
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    try {
        // A first byte of 7 gives 7 % 5 = 2 and so parse_times; remainder 4 goes to the colour
        // parser.
        switch (which % 5) {
            case 0:
                parse_values(text, selector);
                break;
            case 1:
                parse_setting(text, selector);
                break;
            case 2:
                parse_times(text, selector);
                break;
            case 3:
                parse_pattern(text, selector);
                break;
            default:
                (void)parse_color(text);
                break;
        }
    } catch (const ToolError&) {
    }
    return 0;
}
