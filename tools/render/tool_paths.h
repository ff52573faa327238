// Where the renderer finds the effect library and its demo layer.
#pragma once

#include <string>

namespace korvane::render {

// --plugin when given, else $KORVANE_PLUGIN, else korvane.so beside this
// program, else the one built with it. Throws ToolError when none exists.
std::string plugin_path(const std::string& given);

// The demo's layer image: $KORVANE_ASSETS/demo_layer.png when set, else the
// project's assets folder. Throws ToolError when missing.
std::string demo_layer_path();

}  // namespace korvane::render
