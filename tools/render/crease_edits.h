// Crease editing as a user does it in the panel: press Add Crease, press
// Delete This Crease of crease N, switch crease N's sync off. N is the
// number the panel shows (live creases counted from 1).
#pragma once

#include <string>

#include "sim/host.h"

namespace korvane::render {

// Applies one edit: "add", "delete N" or "unsync N". Throws ToolError for
// text it does not understand, a crease that is not shown, or an effect
// that refuses the press.
void apply_crease_edit(sim::Host& host, const std::string& edit);

}  // namespace korvane::render
