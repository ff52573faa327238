// --panel: a picture of the effect control panel as the host shows it for
// the current settings: one row per visible control with its name, the
// host-drawn controls as their value text, greyed-out rows dimmed, and the
// effect-drawn popups, buttons and Render Status line painted by the effect
// itself through the host's drawing suites.
#pragma once

#include "sim/host.h"

namespace korvane::render {

// The panel at the host's current time (after an update of the panel).
// Throws ToolError when the effect fails to draw one of its controls.
sim::Image panel_picture(sim::Host& host);

}  // namespace korvane::render
