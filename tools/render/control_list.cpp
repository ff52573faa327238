/*
 * Writes an effect's controls as indented text in the order they were registered. It walks the
 * definitions once, keeping the group depth as it goes, and looks each index up in a table made
 * from the panel's entries to mark rows as hidden or greyed out. The host is only read.
 */
#include "render/control_list.h"

#include <sstream>

#include "render/text_util.h"
#include "render/value_text.h"

namespace korvane::render {

std::string control_list(const sim::Host& host) {
    std::ostringstream out;
    out << "Controls of " << host.plugin_info().name
        << " (name them in either language, or by #ParamId):\n";
    out << "ParamId  Name  [other language]  kind  accepts  default\n";
    int depth = 0;
    const std::vector<sim::ParamDefinition> defs = host.definitions();
    // What the panel shows now: hidden rows and greyed-out controls.
    std::vector<const sim::PanelEntry*> shown(defs.size(), nullptr);
    const std::vector<sim::PanelEntry> panel = host.panel();
    // The table points into panel, which therefore has to stay alive and unchanged until the text
    // is done. A control without an entry keeps its null and gets no mark.
    for (const sim::PanelEntry& e : panel) shown[static_cast<std::size_t>(e.index)] = &e;
    const auto state = [&](int index) {
        const sim::PanelEntry* e = shown[static_cast<std::size_t>(index)];
        std::string text;
        if (e != nullptr && !e->visible) text += "  (hidden)";
        if (e != nullptr && !e->enabled) text += "  (greyed out)";
        return text;
    };
    // In After Effects numbering, parameter 0 is the effect's own input layer, not a control.
    for (int index = 1; index < static_cast<int>(defs.size()); ++index) {
        const sim::ParamDefinition& def = defs[static_cast<std::size_t>(index)];
        const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
        if (def.type() == PF_Param_GROUP_END) {
            // A group end prints nothing. The floor at 0 matters because a negative depth would
            // turn into a huge indent when cast to size_t.
            depth = std::max(depth - 1, 0);
            continue;
        }
        const std::string other = host.other_name(sim::Index{index});
        if (def.type() == PF_Param_GROUP_START) {
            out << indent << "== " << def.name();
            if (!other.empty() && other != def.name()) out << " [" << other << "]";
            out << state(index) << "\n";
            ++depth;
            continue;
        }
        out << indent << "#" << def.id() << "  " << def.name();
        if (!other.empty() && other != def.name()) out << "  [" << other << "]";
        out << "  " << def.kind_name();
        if (def.has_value()) {
            out << "  " << value_range_text(def);
            if (def.type() == PF_Param_POINT) {
                // With 100 passed for both arguments, the coordinates can be printed as
                // percentages just as they come.
                const sim::Point p = std::get<sim::Point>(def.default_value(100, 100));
                out << "  default " << number_text(p.x) << "%," << number_text(p.y) << "%";
            } else if (def.type() != PF_Param_BUTTON && def.type() != PF_Param_LAYER) {
                out << "  default " << value_text(def.default_value(0, 0), def);
            }
        }
        out << state(index) << "\n";
    }
    return out.str();
}

}  // namespace korvane::render
