// The smart render's output holds the whole folded sheet: paper that folds
// beyond the layer's rectangle is drawn, not cut, at every progress and view.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "integration/integration_support.h"

namespace korvane::test {
namespace {

using sim::Host;
using sim::Id;
using sim::PixelFormat;
using sim::RenderRequest;
using sim::RenderResult;

// The paper drawn in a smart render: the sum of the output's alpha.
double paper_drawn(Host& host) {
    RenderRequest req;
    req.depth = PixelFormat::Float32;
    const RenderResult r = host.smart_render(req);
    EXPECT_EQ(r.err, 0) << r.message;
    if (!r.output) return -1.0;
    double sum = 0;
    const sim::LayerRect rect = r.output->layer_rect();
    for (int y = rect.top; y < rect.bottom; ++y) {
        for (int x = rect.left; x < rect.right; ++x) sum += r.output->at_layer(x, y).a;
    }
    return sum;
}

struct Shape {
    const char* name;
    int width, height;
    bool focus;
};

struct View {
    double yaw, pitch;  // degrees
};

// The same opaque card rendered alone and in the middle of a transparent
// layer so large that nothing can leave it: the alone render must draw as
// much paper. Before the output grew for the folded sheet, a card with its
// focus near a corner lost a fifth of its paper and strips up to a half.
TEST(PaperExtent, NoPaperIsCutComparedWithALargeCanvas) {
    const Shape shapes[] = {
        {"card, focus 20 %, 80 %", 96, 64, true},
        {"card, focus off", 96, 64, false},
        {"wide strip, focus 20 %, 80 %", 240, 10, true},
        {"tall strip, focus 20 %, 80 %", 10, 240, true},
    };
    const View views[] = {{0, 0}, {-35, 30}, {70, -80}, {180, 0}};
    for (const Shape& shape : shapes) {
        // No paper lies farther from the focus than the card's diagonal.
        const int margin = shape.width + shape.height;
        const sim::Image alone = card(shape.width, shape.height, 0);
        sim::Image padded(shape.width + 2 * margin, shape.height + 2 * margin);
        for (int y = 0; y < shape.height; ++y) {
            for (int x = 0; x < shape.width; ++x)
                padded.at(x + margin, y + margin) = alone.at(x, y);
        }
        Host small(kPlugin), large(kPlugin);
        small.set_input(alone);
        large.set_input(padded);
        const double fx = 0.2 * shape.width, fy = 0.8 * shape.height;
        for (Host* host : {&small, &large}) {
            host->set(Id{pid::kFocus}, shape.focus ? 1.0 : 0.0);
            const double shift = host == &large ? margin : 0.0;
            host->set(Id{pid::kFocusPosition}, sim::Point{fx + shift, fy + shift});
        }
        for (const View& view : views) {
            for (double progress = 5; progress < 100; progress += 15) {
                for (Host* host : {&small, &large}) {
                    host->set(Id{pid::kHorizontalView}, view.yaw);
                    host->set(Id{pid::kVerticalView}, view.pitch);
                    host->set(Id{pid::kUnfoldProgress}, progress);
                }
                const double whole = paper_drawn(large);
                const double drawn = paper_drawn(small);
                EXPECT_NEAR(drawn, whole, 1e-3 * whole)
                    << shape.name << ", view " << view.yaw << ", " << view.pitch << ", progress "
                    << progress;
            }
        }
    }
}

}  // namespace
}  // namespace korvane::test
