// Both CPU renderers stop when the host asks them to, at any of their polls.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "cpu/photo_sheet_fixture.h"
#include "cpu/renderers.h"
#include "detail/render_context.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

class RendererCancellation : public test::PhotoSheetTest {};

TEST_F(RendererCancellation, AStopAskedForAtAnyEarlyPollRaisesCancelled) {
    RenderSettings one_sample;
    one_sample.aa_samples = 1;
    const struct {
        const char* renderer;
        std::function<Image(const CancelCheck&)> render;
    } renderers[] = {
        {"flat", [](const CancelCheck& c) { return render_flat_sheet(layer(), {}, {}, c); }},
        {"folded",
         [&](const CancelCheck& c) {
             return render_folded_sheet(layer(), geometry(), one_sample, {}, c);
         }},
    };
    for (const auto& r : renderers) {
        SCOPED_TRACE(r.renderer);
        // A stop on the first poll, and one on the second that still arrives
        // before the render completes.
        for (const int stop_at : {1, 2}) {
            SCOPED_TRACE(stop_at);
            auto polls = std::make_shared<std::atomic<int>>(0);
            const CancelCheck stop = [polls, stop_at] { return ++*polls >= stop_at; };
            EXPECT_THROW(r.render(stop), Cancelled);
            EXPECT_GE(polls->load(), stop_at);
        }
        EXPECT_NO_THROW(r.render([] { return false; }));
    }
}

}  // namespace
}  // namespace korvane
