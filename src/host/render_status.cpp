#include <string>

#include "gpu/gpu_state.h"
#include "host/custom_ui.h"
#include "host/translation.h"

namespace korvane {

std::string render_status_text(int code) {
    // gpu_status_line reads the state under the GPU path's lock.
    return std::string(translate(gpu_status_line(), code));
}

}  // namespace korvane
