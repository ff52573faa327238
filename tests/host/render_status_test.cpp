// The Render Status line through the GPU path's states, in both languages.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "detail/image.h"
#include "gpu/gpu_state.h"
#include "host/custom_ui.h"
#include "host/language.h"

namespace korvane {
namespace {

std::shared_ptr<Image> frame() {
    return std::make_shared<Image>(1, 1);
}

TEST(RenderStatus, FollowsTheGpuStateInBothLanguages) {
    struct Case {
        const char* state;
        GpuAttempt attempt;  // empty: no render since the reset
        const char* zh;
        const char* en;
    };
    const Case cases[] = {
        {"no render yet", {}, "GPU / 等待渲染", "GPU / Waiting for Render"},
        {"ready", [](int32_t) { return frame(); }, "GPU / 正常", "GPU / Ready"},
        {"reduced antialiasing",
         [](int32_t samples) {
             // Fails above one sample and yields a frame at 1, so this row can reach its status
             // only through a repeat at a lower count.
             if (samples > 1) throw std::runtime_error("out of memory at 4 samples");
             return frame();
         },
         "GPU / 降低抗锯齿后恢复", "GPU / Reduced AA Recovery"},
        {"failed",
         [](int32_t) -> std::shared_ptr<Image> { throw std::runtime_error("device lost"); },
         "CPU / 等待自动重试", "CPU / Automatic Retry Pending"},
    };
    for (const Case& c : cases) {
        // The state is shared through gpu_fallback(), so without this a row would start from what
        // the row before it left.
        reset_gpu_fallback_state();
        // An empty attempt tests false, so the first row reads the state just as the reset left
        // it.
        if (c.attempt) gpu_fallback().try_frame(1000, 4, 100, c.attempt);
        EXPECT_EQ(render_status_text(kLanguageChinese), c.zh) << c.state;
        EXPECT_EQ(render_status_text(kLanguageEnglish), c.en) << c.state;
    }
    // The last row ends in a failure, which later tests in this process would otherwise inherit.
    reset_gpu_fallback_state();
}

}  // namespace
}  // namespace korvane
