// Control values written as text, read against the control they are for:
// numbers, popup items by name, checkboxes, colours, points and layers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/param_definition.h"
#include "sim/param_value.h"

namespace korvane::render {

struct ValueContext {
    const sim::ParamDefinition* definition = nullptr;
    // The popup's items in the other language (empty when unknown).
    std::vector<std::string> other_items;
    // The input layer's size at full resolution: points in percent use it.
    int layer_width = 0;
    int layer_height = 0;
    // The layer a name stands for ("front", "none", ...); throws ToolError for
    // a name it does not know.
    std::function<sim::LayerRef(const std::string&)> layer_named;
};

// The value `text` gives the control, checked against its kind and range.
// Accepted forms:
//   sliders and angles  a number ("42.5")
//   popups              an item's name in either language, any case, or its
//                       position from 1 written with '#' ("Irregular",
//                       "不规则", "#4"); a bare number is an item's name
//                       ("8" in 8 | 10 | 12)
//   checkboxes          on/off, true/false, yes/no, 1/0
//   colours             #rrggbb, #rgb or r,g,b with channels 0..255
//   points              x,y in layer pixels, or x%,y% of the layer's size
//   layers              a layer's name as the tool loaded it, or "none"
// Throws ToolError with a message that says what was wrong with the value
// (the caller adds the control's name).
sim::Value parse_value(const std::string& text, const ValueContext& context);

// #rrggbb, #rgb or r,g,b with channels 0..255, opaque. Throws ToolError.
sim::Color parse_color(const std::string& text);

// The value as parse_value reads it back.
std::string value_text(const sim::Value& value, const sim::ParamDefinition& definition);

// "0..100", "1..9999 (whole numbers)", "one of: 8 | 10 | 12", "on or off", ...
std::string value_range_text(const sim::ParamDefinition& definition);

}  // namespace korvane::render
