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
    for (int index = 1; index < static_cast<int>(defs.size()); ++index) {
        const sim::ParamDefinition& def = defs[static_cast<std::size_t>(index)];
        const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
        if (def.type() == PF_Param_GROUP_END) {
            depth = std::max(depth - 1, 0);
            continue;
        }
        const std::string other = host.other_name(sim::Index{index});
        if (def.type() == PF_Param_GROUP_START) {
            out << indent << "== " << def.name();
            if (!other.empty() && other != def.name()) out << " [" << other << "]";
            out << "\n";
            ++depth;
            continue;
        }
        out << indent << "#" << def.id() << "  " << def.name();
        if (!other.empty() && other != def.name()) out << "  [" << other << "]";
        out << "  " << def.kind_name();
        if (def.has_value()) {
            out << "  " << value_range_text(def);
            if (def.type() == PF_Param_POINT) {
                const sim::Point p = std::get<sim::Point>(def.default_value(100, 100));
                out << "  default " << number_text(p.x) << "%," << number_text(p.y) << "%";
            } else if (def.type() != PF_Param_BUTTON && def.type() != PF_Param_LAYER) {
                out << "  default " << value_text(def.default_value(0, 0), def);
            }
        }
        if ((def.ui_flags() & PF_PUI_INVISIBLE) != 0) out << "  (hidden)";
        out << "\n";
    }
    return out.str();
}

}  // namespace korvane::render
