// --list-controls: the effect's controls as the loaded plug-in registered
// them, with what each accepts and its default, in the host's language, and
// which of them the panel hides or greys out for the host's current values
// (after an update of the panel).
#pragma once

#include <string>

#include "sim/host.h"

namespace korvane::render {

std::string control_list(const sim::Host& host);

}  // namespace korvane::render
