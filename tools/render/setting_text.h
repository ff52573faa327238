// A control's setting as written on the command line or in a project file:
// one value ("42", "#ff8800", "Irregular") or keyframes
// ("0@0s,100@2s", "0@0s:hold,100@1s", "255,0,0@0s;0,0,255@2s").
#pragma once

#include <string>
#include <vector>

#include "sim/param_value.h"

namespace korvane::render {

struct KeyText {
    std::string value;  // as written, parsed later against the control
    std::string time;   // as written ("2s", "48f")
    sim::Interp interp = sim::Interp::Linear;
};

struct SettingText {
    std::string value;  // the static value when `keys` is empty
    std::vector<KeyText> keys;
};

// Splits a setting into its value or keyframes. Keyframes are VALUE@TIME,
// optionally followed by ":hold" or ":linear", separated by commas (or by
// semicolons when the values contain commas; a comma list also works for
// values with commas, since each keyframe ends at its time). Throws ToolError
// for a malformed keyframe.
SettingText split_setting(const std::string& text);

// "Name=value" from --set, split at the first '='. Throws ToolError when
// there is no '=' or either side is empty.
std::pair<std::string, std::string> split_assignment(const std::string& text);

}  // namespace korvane::render
