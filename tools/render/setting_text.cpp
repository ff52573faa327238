/*
 * Cuts the text of a control setting into pieces without judging what the values mean.
 * split_setting takes text without '@' as one value; otherwise it groups the text into keyframes,
 * and parse_key takes each apart into value, time and interpolation. Values and times stay text
 * for the caller to parse. split_assignment cuts a --set argument into name and value.
 */
#include "render/setting_text.h"

#include "render/text_util.h"
#include "render/tool_error.h"

namespace korvane::render {

namespace {

KeyText parse_key(const std::string& raw, const std::string& whole) {
    const std::string text = trim(raw);
    // Only builds the error; each caller throws it.
    const auto bad = [&](const std::string& why) {
        return ToolError("malformed keyframe '" + text + "' in '" + whole + "': " + why);
    };
    const std::size_t at = text.find('@');
    if (at == std::string::npos) throw bad("write VALUE@TIME, e.g. 100@2s");
    if (text.find('@', at + 1) != std::string::npos) throw bad("more than one '@'");
    KeyText key;
    key.value = trim(text.substr(0, at));
    std::string time = trim(text.substr(at + 1));
    // Only a colon after the '@' starts a mode. "2s:" with nothing behind the colon is refused,
    // not read as linear.
    if (const std::size_t colon = time.find(':'); colon != std::string::npos) {
        const std::string mode = lower(trim(time.substr(colon + 1)));
        time = trim(time.substr(0, colon));
        if (mode == "hold") {
            key.interp = sim::Interp::Hold;
        } else if (mode != "linear") {
            throw bad("'" + mode + "' is not hold or linear");
        }
    }
    if (key.value.empty()) throw bad("no value before '@'");
    if (time.empty()) throw bad("no time after '@'");
    key.time = time;
    return key;
}

}  // namespace

SettingText split_setting(const std::string& raw) {
    const std::string text = trim(raw);
    SettingText setting;
    if (text.find('@') == std::string::npos) {
        setting.value = text;
        return setting;
    }
    std::vector<std::string> groups;
    if (text.find(';') != std::string::npos) {
        groups = split(text, ';');
    } else {
        // Regroup the comma pieces: a keyframe runs up to the piece holding
        // its '@' time.
        std::string current;
        // "255,0,0@0s,0,0,255@2s" becomes "255,0,0@0s" and "0,0,255@2s".
        for (const std::string& piece : split(text, ',')) {
            current += (current.empty() ? "" : ",") + piece;
            if (piece.find('@') != std::string::npos) {
                groups.push_back(current);
                current.clear();
            }
        }
        // Leftover text, like the "5" of "0@0s,5", goes on to parse_key to be refused instead of
        // being dropped; a bare trailing comma is let pass.
        if (!trim(current).empty()) groups.push_back(current);
    }
    for (const std::string& group : groups) {
        // Only a semicolon list can bring a blank group here, as in "1@0s;".
        if (trim(group).empty())
            throw ToolError("malformed keyframes '" + text + "': an empty keyframe");
        setting.keys.push_back(parse_key(group, text));
    }
    return setting;
}

std::pair<std::string, std::string> split_assignment(const std::string& text) {
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) {
        throw ToolError("--set '" + text + "': write Name=value, e.g. \"Unfold Progress=50\"");
    }
    std::string name = trim(text.substr(0, eq));
    std::string value = trim(text.substr(eq + 1));
    if (name.empty()) throw ToolError("--set '" + text + "': no control name before '='");
    if (value.empty()) throw ToolError("--set '" + text + "': no value after '='");
    return {name, value};
}

}  // namespace korvane::render
