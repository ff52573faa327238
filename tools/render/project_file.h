// Project files: a Project as JSON, so a render can be repeated.
//
// {
//   "korvane-render": 1,
//   "layers": {"input": "photo.png", "front": "", "back": "", "texture": ""},
//   "composition": {"width": 0, "height": 0, "fps": 30, "duration": "4s",
//                   "range": [0, 119], "downsample": 1, "depth": 8},
//   "language": "en",
//   "preset": "Old Letter",
//   "controls": {"Unfold Progress": "100@0s,0@2s,100@4s", "Fold Seed": 12},
//   "output": {"frames": "out/frame_%04d.png", "png_bits": 0,
//              "contact_sheet": "", "contact_frames": 12, "video": "",
//              "background": ""}
// }
//
// Every key is optional except the version; an unknown key is an error (a
// typo would otherwise be ignored silently). Paths are relative to the
// project file's folder.
#pragma once

#include <string>

#include "render/project.h"

namespace korvane::render {

// Throws ToolError naming the file and what is wrong with it.
Project load_project(const std::string& path);
std::string project_json(const Project& project, const std::string& project_dir);
Project project_from_json(const std::string& text, const std::string& project_dir,
                          const std::string& source_name);
// Written to a temporary name first, then renamed.
void save_project(const std::string& path, const Project& project);

}  // namespace korvane::render
