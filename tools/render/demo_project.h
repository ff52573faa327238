// The built-in demo: the sample photo folding from a flat sheet into its
// bundle and opening again, on old letter paper, seen slightly from above.
#pragma once

#include "render/project.h"

namespace korvane::render {

Project demo_project();

}  // namespace korvane::render
