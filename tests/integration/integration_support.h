// Shared pieces of the integration tests: the plug-in's path, small layer
// images and log helpers. Every test drives the real korvane plug-in through
// the simulated host, naming controls by the effect's own ParamId names
// (params/param_ids.h), the identifiers it registers.
#pragma once

#include <string>
#include <vector>

#include "params/param_ids.h"
#include "sim/host.h"
#include "support/scoped_env.h"

namespace korvane::test {

inline constexpr const char* kPlugin = KORVANE_PLUGIN_PATH;

// A small "photo": transparent margin of `margin` pixels around an opaque
// card with a colour gradient and a darker stripe, so folds move visible
// structure. `frame` shifts the colours, for animations.
sim::Image card(int width, int height, int margin = 6, int frame = 0);

// Lines of the host's native log that start with `prefix`.
std::vector<std::string> log_lines_starting(const sim::Host& host, const std::string& prefix);

std::string joined(const std::vector<std::string>& lines);

}  // namespace korvane::test
