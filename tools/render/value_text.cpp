/*
 * Converts between text and the values that effect controls hold, choosing the conversion by the
 * control's type. parse_value is the way in: it switches on the definition's type, hands the text
 * to a parser for that kind, and the number, colour, point or layer that comes back becomes the
 * sim::Value. The parsers report bad text by throwing ToolError with the text quoted, so no
 * partial value comes back. value_text goes the other way, looking first at which alternative the
 * value holds and using the type only to tell popups and checkboxes from plain numbers. Nothing is
 * remembered between calls.
 */
#include "render/value_text.h"

#include <cmath>

#include "platform/ae/pf_basic.h"
#include "render/text_util.h"
#include "render/tool_error.h"

namespace korvane::render {

namespace {

// Checks only that the text is a number; each caller applies the limits of its own control
// afterwards.
double parse_plain_number(const std::string& text) {
    const std::optional<double> v = parse_number(trim(text));
    if (!v) throw ToolError("'" + trim(text) + "' is not a number");
    return *v;
}

// Both limits are inclusive. Wholeness is tested first, so 2.5 against 3..9 is reported as not
// whole rather than as out of range.
void check_whole(double v, double lo, double hi) {
    if (v != std::floor(v)) {
        throw ToolError(number_text(v) + " is not a whole number");
    }
    if (v < lo || v > hi) {
        throw ToolError(number_text(v) + " is outside the range " + number_text(lo) + ".." +
                        number_text(hi));
    }
}

// An item's text wins over a number: "8" in a popup of 8 | 10 | 12 means
// the item "8", never the eighth item. A position is taken only when written
// as one ("#2").
double parse_popup(const std::string& raw, const ValueContext& c) {
    const std::string text = trim(raw);
    const std::vector<std::string> items = c.definition->popup_items();
    // Returns a position counted from 1, leaving 0 free to mean no match. Case and outer spaces
    // are ignored on both sides, and the first of two equal items wins.
    const auto find_in = [&](const std::vector<std::string>& list) -> int {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (lower(trim(list[i])) == lower(text)) return static_cast<int>(i) + 1;
        }
        return 0;
    };
    if (int k = find_in(items); k > 0) return k;
    // A match in the other language yields its position in that list, so both lists must be in the
    // same order: the third name there selects the control's third item.
    if (int k = find_in(c.other_items); k > 0) return k;
    std::string list;
    for (std::size_t i = 0; i < items.size(); ++i) list += (i ? ", " : "") + items[i];
    const std::string choices = " (" + list + "; or an item's position, #1..#" +
                                std::to_string(c.definition->popup_count()) + ")";
    // Tried only after both name searches fail, so an item whose own text starts with '#' can
    // still be chosen by name. With four items, "#3" gives 3, while "#0" and "#5" throw.
    if (!text.empty() && text[0] == '#') {
        const std::optional<long long> n = parse_count(trim(text.substr(1)));
        if (n && *n >= 1 && *n <= c.definition->popup_count()) return static_cast<double>(*n);
        throw ToolError("'" + text + "' is not an item's position" + choices);
    }
    // Suggestions draw on both languages, although the list of choices in the message shows only
    // the control's own items.
    std::vector<std::string> names = items;
    names.insert(names.end(), c.other_items.begin(), c.other_items.end());
    throw ToolError("'" + text + "' is not one of its items" + choices +
                    did_you_mean(nearest_names(text, names)));
}

// Only these exact words count, in any case; empty text or another number such as "2" throws.
double parse_checkbox(const std::string& raw) {
    const std::string text = lower(trim(raw));
    if (text == "on" || text == "true" || text == "yes" || text == "1") return 1.0;
    if (text == "off" || text == "false" || text == "no" || text == "0") return 0.0;
    throw ToolError("'" + trim(raw) + "' is not on or off");
}

// Returns -1 for a character that is not a hex digit, which the caller must test before combining
// digits. 'c' gives 2 + 10 = 12.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

sim::Point parse_point(const std::string& raw, const ValueContext& c) {
    const std::string text = trim(raw);
    const std::vector<std::string> parts = split(text, ',');
    if (parts.size() != 2) {
        throw ToolError("'" + text +
                        "' is not a point (write x,y in pixels or x%,y% of the layer)");
    }
    double xy[2] = {};
    // Each coordinate is read by itself, so the two forms can be mixed: "50%,20" on a layer 200
    // wide gives x = 50 / 100 * 200 = 100 and y = 20.
    for (int i = 0; i < 2; ++i) {
        std::string part = trim(parts[static_cast<std::size_t>(i)]);
        const bool percent = !part.empty() && part.back() == '%';
        // Trimmed again once the sign is gone, so "50 %" reads the same as "50%".
        if (percent) part = trim(part.substr(0, part.size() - 1));
        const std::optional<double> v = parse_number(part);
        if (!v) throw ToolError("'" + text + "' is not a point (write x,y or x%,y%)");
        const int size = i == 0 ? c.layer_width : c.layer_height;
        xy[i] = percent ? *v / 100.0 * size : *v;
        // Tested after percentages have become pixels, so the limit applies to the final
        // coordinate in either form. Points outside the layer, negative ones included, are
        // accepted up to that limit.
        if (std::fabs(xy[i]) > PF_FIXED_LIMIT) {
            throw ToolError("'" + text + "' lies beyond the host's limit of 32767 pixels");
        }
    }
    return {xy[0], xy[1]};
}

}  // namespace

sim::Color parse_color(const std::string& raw) {
    const std::string text = trim(raw);
    // Builds the error without throwing it, so each failed check below can write throw bad() and
    // give the same message.
    const auto bad = [&]() {
        return ToolError("'" + text +
                         "' is not a colour (write #rrggbb, #rgb or r,g,b with 0..255)");
    };
    if (!text.empty() && text[0] == '#') {
        const std::string hex = text.substr(1);
        if (hex.size() != 3 && hex.size() != 6) throw bad();
        int digits[6] = {};
        for (std::size_t i = 0; i < hex.size(); ++i) {
            digits[i] = hex_digit(hex[i]);
            if (digits[i] < 0) throw bad();
        }
        // Short form: multiplying by 17 repeats the digit, since d * 16 + d = d * 17. So 'f'
        // becomes 255 and '8' becomes 136, the same as "88".
        if (hex.size() == 3) {
            return {static_cast<uint8_t>(digits[0] * 17), static_cast<uint8_t>(digits[1] * 17),
                    static_cast<uint8_t>(digits[2] * 17), 255};
        }
        // Each pair is a high digit and a low one: "1a" gives 1 * 16 + 10 = 26.
        return {static_cast<uint8_t>(digits[0] * 16 + digits[1]),
                static_cast<uint8_t>(digits[2] * 16 + digits[3]),
                static_cast<uint8_t>(digits[4] * 16 + digits[5]), 255};
    }
    const std::vector<std::string> parts = split(text, ',');
    if (parts.size() != 3) throw bad();
    uint8_t channel[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::optional<double> v = parse_number(trim(parts[static_cast<std::size_t>(i)]));
        // Must come before the cast below: converting a double outside 0..255 to uint8_t is
        // undefined, and a fraction would be dropped silently.
        if (!v || *v != std::floor(*v) || *v < 0 || *v > 255) throw bad();
        channel[i] = static_cast<uint8_t>(*v);
    }
    return {channel[0], channel[1], channel[2], 255};
}

// The context's definition must be set, as it is dereferenced straight away. The other context
// fields matter only to some kinds: other_items to popups, the layer size to points, layer_named
// to layers.
sim::Value parse_value(const std::string& text, const ValueContext& c) {
    const sim::ParamDefinition& def = *c.definition;
    switch (def.type()) {
        case PF_Param_FLOAT_SLIDER: {
            const double v = parse_plain_number(text);
            const auto& d = def.def().u.fs_d;
            if (v < d.valid_min || v > d.valid_max) {
                throw ToolError(number_text(v) + " is outside the range " +
                                number_text(d.valid_min) + ".." + number_text(d.valid_max));
            }
            return v;
        }
        case PF_Param_SLIDER: {
            const double v = parse_plain_number(text);
            check_whole(v, def.def().u.sd.valid_min, def.def().u.sd.valid_max);
            return v;
        }
        case PF_Param_ANGLE: {
            const double v = parse_plain_number(text);
            // Whole turns are kept rather than wrapped, so 720 stays 720; only the magnitude is
            // limited.
            if (std::fabs(v) > PF_FIXED_LIMIT) {
                throw ToolError(number_text(v) + " degrees is beyond the host's limit of 32767");
            }
            return v;
        }
        case PF_Param_POPUP:
            return parse_popup(text, c);
        case PF_Param_CHECKBOX:
            return parse_checkbox(text);
        case PF_Param_COLOR:
            return parse_color(text);
        case PF_Param_POINT:
            return parse_point(text, c);
        case PF_Param_LAYER: {
            const std::string name = trim(text);
            // Answered before the lookup, so "none" and empty text work without layer_named, and a
            // layer actually called "none" cannot be reached by that name.
            if (lower(name) == "none" || name.empty()) return sim::LayerRef{};
            // Calling an empty std::function would throw std::bad_function_call; this turns the
            // case into a ToolError about the name.
            if (!c.layer_named) throw ToolError("no layer is named '" + name + "'");
            return c.layer_named(name);
        }
        case PF_Param_BUTTON:
            throw ToolError("it is a button and holds no value");
        case PF_Param_GROUP_START:
        case PF_Param_GROUP_END:
            throw ToolError("it is a group heading and holds no value");
        default:
            throw ToolError("it holds no value");
    }
}

std::string value_text(const sim::Value& value, const sim::ParamDefinition& def) {
    if (const double* n = std::get_if<double>(&value)) {
        if (def.type() == PF_Param_POPUP) {
            const std::vector<std::string> items = def.popup_items();
            const auto k = static_cast<std::size_t>(*n);
            // Positions count from 1 and the vector from 0, so 1 selects items[0]. A position past
            // the last item falls through and is written as a number.
            if (*n >= 1 && k <= items.size()) return items[k - 1];
        }
        if (def.type() == PF_Param_CHECKBOX) return *n != 0 ? "on" : "off";
        return number_text(*n);
    }
    if (const sim::Color* col = std::get_if<sim::Color>(&value)) {
        static const char digits[] = "0123456789abcdef";
        std::string out = "#";
        // Two digits per channel, high half first: 26 gives 1 and 10, written "1a". Alpha is left
        // out.
        for (uint8_t ch : {col->r, col->g, col->b}) {
            out += digits[ch >> 4];
            out += digits[ch & 15];
        }
        return out;
    }
    if (const sim::Point* p = std::get_if<sim::Point>(&value)) {
        return number_text(p->x) + "," + number_text(p->y);
    }
    // Number, colour and point have been ruled out by now; std::get would throw if the value held
    // anything but a layer.
    const sim::LayerRef layer = std::get<sim::LayerRef>(value);
    return layer.none() ? "none" : "layer " + std::to_string(layer.id);
}

// Describes what the control accepts without needing a value. The slider limits come from the same
// fields parse_value checks, so the two must change together.
std::string value_range_text(const sim::ParamDefinition& def) {
    const PF_ParamDef& d = def.def();
    switch (def.type()) {
        case PF_Param_FLOAT_SLIDER:
            return number_text(d.u.fs_d.valid_min) + ".." + number_text(d.u.fs_d.valid_max);
        case PF_Param_SLIDER:
            return std::to_string(d.u.sd.valid_min) + ".." + std::to_string(d.u.sd.valid_max) +
                   " (whole)";
        case PF_Param_ANGLE:
            return "degrees";
        case PF_Param_POPUP: {
            std::string list;
            for (const std::string& item : def.popup_items()) {
                list += (list.empty() ? "" : " | ") + item;
            }
            return list;
        }
        case PF_Param_CHECKBOX:
            return "on | off";
        case PF_Param_COLOR:
            return "#rrggbb";
        case PF_Param_POINT:
            return "x,y px | x%,y%";
        case PF_Param_LAYER:
            return "layer | none";
        // Kinds that hold no value, such as buttons and group headings, give empty text here,
        // whereas parse_value throws for them.
        default:
            return "";
    }
}

}  // namespace korvane::render
