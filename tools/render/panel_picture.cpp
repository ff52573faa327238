/*
 * Paints the panel into one image in two passes. The first, layout(), walks the host's parameter
 * definitions in index order, follows group nesting and keeps a row with depth and height for each
 * entry to be shown. panel_picture() then adds up the heights to size the image and draws the rows
 * top to bottom, with text and swatches painted here and effect-drawn controls painted by a draw
 * event sent back through the host. Values are read at the host's current time, and a control the
 * effect fails to draw ends the whole picture with a ToolError.
 */
#include "render/panel_picture.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "render/text_util.h"
#include "render/tool_error.h"
#include "render/value_text.h"

namespace korvane::render {

namespace {

constexpr int kWidth = 640;
constexpr int kMargin = 8;
constexpr int kIndent = 10;
constexpr int kControlX = 320;  // where the value column starts
constexpr int kRowHeight = 20;
// Includes a 4-pixel gap under the title bar: the bar is filled down to 22 and the first row
// starts at 26.
constexpr int kTitleHeight = 26;
constexpr float kFontSize = 11.0f;
constexpr int kBaseline = 14;  // from the row's top

constexpr sim::Rgba kBackground{0.13f, 0.13f, 0.14f, 1.0f};
constexpr sim::Rgba kTitleBar{0.19f, 0.19f, 0.21f, 1.0f};
constexpr sim::Rgba kGroupBar{0.16f, 0.16f, 0.18f, 1.0f};
constexpr sim::Rgba kName{0.80f, 0.80f, 0.82f, 1.0f};
constexpr sim::Rgba kNameDisabled{0.40f, 0.40f, 0.43f, 1.0f};
constexpr sim::Rgba kValue{0.42f, 0.64f, 0.96f, 1.0f};
constexpr sim::Rgba kValueDisabled{0.30f, 0.35f, 0.44f, 1.0f};

struct Row {
    // Points into the vector given to layout(), which must outlive the rows and stay unchanged.
    const sim::PanelEntry* entry = nullptr;
    int depth = 0;
    int height = kRowHeight;
    bool effect_drawn = false;
};

// Fills a half-open rectangle, x1 and y1 excluded, cut to the image, so coordinates outside it are
// harmless and an empty range paints nothing.
void fill(sim::Image& image, int x0, int y0, int x1, int y1, sim::Rgba colour) {
    for (int y = std::max(y0, 0); y < std::min(y1, image.height); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, image.width); ++x) image.at(x, y) = colour;
    }
}

std::string fixed(double v, int decimals) {
    char text[64];
    // Decimals are held to 0..6, so 2.5 with a precision of 9 gives "2.500000"; text too long for
    // the buffer is cut, not overrun.
    std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 6), v);
    return text;
}

// A host-drawn control's value as the host shows it: sliders to their
// precision, points and angles to a tenth.
std::string shown_value(const sim::Host& host, const sim::ParamDefinition& def, int index) {
    const sim::Value value = host.value_at(sim::Index{index}, host.current_time());
    const PF_ParamDef& d = def.def();
    // Each case must ask for the alternative the host stores for that type, since std::get throws
    // on a mismatch.
    switch (def.type()) {
        case PF_Param_CHECKBOX:
            return std::get<double>(value) != 0 ? "\xE2\x98\x91" : "\xE2\x98\x90";  // ☑ ☐
        // With a precision of 1 and the percent flag, 50 reads "50.0%".
        case PF_Param_FLOAT_SLIDER: {
            const std::string number = fixed(std::get<double>(value), d.u.fs_d.precision);
            return (d.u.fs_d.display_flags & PF_ValueDisplayFlag_PERCENT) ? number + "%" : number;
        }
        case PF_Param_ANGLE:
            return fixed(std::get<double>(value), 1) + "\xC2\xB0";
        case PF_Param_POINT: {
            const sim::Point p = std::get<sim::Point>(value);
            return fixed(p.x, 1) + ", " + fixed(p.y, 1);
        }
        case PF_Param_LAYER: {
            const sim::LayerRef layer = std::get<sim::LayerRef>(value);
            return layer.none() ? "-" : value_text(value, def);
        }
        case PF_Param_NO_DATA:
        case PF_Param_BUTTON:
            return "";
        default:
            return value_text(value, def);
    }
}

std::vector<Row> layout(const sim::Host& host, const std::vector<sim::PanelEntry>& panel) {
    // The panel lists controls and group starts; the definitions also hold
    // the group ends that close them.
    std::vector<const sim::PanelEntry*> by_index(static_cast<std::size_t>(host.param_count()),
                                                 nullptr);
    // The index is used unchecked, so the panel must come from this same host.
    for (const sim::PanelEntry& e : panel) by_index[static_cast<std::size_t>(e.index)] = &e;
    std::vector<Row> rows;
    // One entry per open group: whether it is hidden. The host draws nothing
    // below a hidden group start until its end.
    std::vector<bool> groups;
    for (int index = 1; index < host.param_count(); ++index) {
        const sim::ParamDefinition def = host.definition(sim::Index{index});
        if (def.type() == PF_Param_GROUP_END) {
            if (!groups.empty()) groups.pop_back();
            continue;
        }
        const sim::PanelEntry* e = by_index[static_cast<std::size_t>(index)];
        if (e == nullptr) continue;
        const int d = static_cast<int>(groups.size());
        // One hidden group anywhere up the stack hides the row, however visible its nearer parents
        // are.
        const bool inside_hidden = std::find(groups.begin(), groups.end(), true) != groups.end();
        // The depth was taken before this push, so a heading sits at its parent's level and its
        // contents one deeper. A hidden group is pushed as well, so that its end pops it and not
        // the group around it.
        if (e->type == PF_Param_GROUP_START) groups.push_back(!e->visible || inside_hidden);
        if (!e->visible || inside_hidden) continue;
        Row r;
        r.entry = e;
        r.depth = d;
        r.effect_drawn = (def.ui_flags() & PF_PUI_CONTROL) != 0;
        // Grows the row to leave at least 2 pixels below the control: a ui_height of 30 gives 32,
        // while 16 stays at 20.
        if (r.effect_drawn) r.height = std::max<int>(kRowHeight, def.def().ui_height + 2);
        rows.push_back(r);
    }
    return rows;
}

}  // namespace

sim::Image panel_picture(sim::Host& host) {
    const std::vector<sim::PanelEntry> panel = host.panel();
    // Rows point into `panel`, so it has to stay alive until the drawing loop is done.
    std::vector<Row> rows = layout(host, panel);
    int height = kTitleHeight + kMargin;
    // Two plain rows give 26 + 8 + 40 = 74 pixels; the drawing loop must advance by these same
    // heights to end at the bottom margin.
    for (const Row& r : rows) height += r.height;
    sim::Image image(kWidth, height, kBackground);

    fill(image, 0, 0, kWidth, kTitleHeight - 4, kTitleBar);
    sim::draw_text(image, host.plugin_info().name, kMargin, 15, 12.0f, kName);

    int y = kTitleHeight;
    for (const Row& r : rows) {
        const sim::PanelEntry& e = *r.entry;
        // A control's name starts a further kIndent to the right of this, so at depth 0 a heading
        // starts at 8 and a name at 18.
        const int x = kMargin + r.depth * kIndent;
        // Moves the text down by half the extra height to keep it centred: a 32-pixel row puts it
        // at y + 20 instead of y + 14.
        const int baseline = y + kBaseline + (r.height - kRowHeight) / 2;
        const sim::Rgba name_colour = e.enabled ? kName : kNameDisabled;
        if (e.type == PF_Param_GROUP_START) {
            fill(image, 0, y + 1, kWidth, y + r.height - 1, kGroupBar);
            sim::draw_text(image, "\xE2\x96\xBE " + e.name, static_cast<float>(x),
                           static_cast<float>(baseline), kFontSize, name_colour,
                           static_cast<float>(kWidth - x - kMargin));
            y += r.height;
            continue;
        }
        // Names stop short of the value column; a longer one ends in "…".
        sim::draw_text(image, e.name, static_cast<float>(x + kIndent), static_cast<float>(baseline),
                       kFontSize, name_colour,
                       static_cast<float>(kControlX - x - kIndent - kMargin));
        if (r.effect_drawn) {
            const sim::ParamDefinition def = host.definition(sim::Index{e.index});
            sim::UiEvent event;
            event.type = PF_Event_DRAW;
            event.area =
                PF_Rect{kControlX, y, kControlX + def.def().ui_width, y + def.def().ui_height};
            // The effect paints straight into the picture, so the area above is in the picture's
            // own coordinates.
            event.canvas = &image;
            const sim::UiEventResult result = host.ui_event(sim::Index{e.index}, event);
            // A zero return is not enough: errors the host recorded during the event count as a
            // failure too.
            if (result.err != 0 || !result.host_errors.empty()) {
                throw ToolError("the effect could not draw '" + e.name + "' (error " +
                                std::to_string(result.err) + ")");
            }
        } else {
            const sim::ParamDefinition def = host.definition(sim::Index{e.index});
            const std::string value = shown_value(host, def, e.index);
            const sim::Rgba colour = e.enabled ? kValue : kValueDisabled;
            if (def.type() == PF_Param_COLOR) {
                const sim::Color c =
                    std::get<sim::Color>(host.value_at(sim::Index{e.index}, host.current_time()));
                // A swatch of 32 by 12 pixels, centred in a 20-pixel row, stands in for the text;
                // channels go from 0..255 to 0..1.
                fill(image, kControlX + 2, y + 4, kControlX + 34, y + 16,
                     sim::Rgba{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f});
            } else {
                sim::draw_text(image, value, static_cast<float>(kControlX + 6),
                               static_cast<float>(baseline), kFontSize, colour,
                               static_cast<float>(kWidth - kControlX - kMargin - 6));
            }
        }
        y += r.height;
    }
    return image;
}

}  // namespace korvane::render
