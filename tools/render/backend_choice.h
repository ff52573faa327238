// Which renderer the effect uses for the run: the GPU when the machine has a
// usable adapter (auto), the GPU on any adapter, software ones included
// (gpu), or the CPU only (cpu). The choice reaches the loaded effect through
// its environment switches, set before the run.
#pragma once

#include <string>

namespace korvane::render {

enum class Backend { Auto, Gpu, Cpu };

// "auto", "gpu" or "cpu"; ToolError otherwise.
Backend parse_backend(const std::string& text);

// Sets the effect's switches for `backend` in this process's environment;
// auto leaves them as the caller set them.
void apply_backend(Backend backend);

}  // namespace korvane::render
