// --list-controls: the effect's controls as the loaded plug-in registered
// them, with what each accepts and its default, in the host's language.
#pragma once

#include <string>

#include "sim/host.h"

namespace korvane::render {

std::string control_list(const sim::Host& host);

}  // namespace korvane::render
