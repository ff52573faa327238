// Rendering frames through the host: the smart and legacy paths, output
// growth, which layers are fetched, stop motion, failures and aborts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "integration/integration_support.h"

namespace korvane::test {
namespace {

using sim::Host;
using sim::HostOptions;
using sim::Id;
using sim::LayerRect;
using sim::PixelFormat;
using sim::RenderPath;
using sim::RenderRequest;
using sim::RenderResult;

constexpr int kWidth = 96;
constexpr int kHeight = 64;

// Each test gets a fresh fixture, and with it its own host with the plug-in loaded and the card as
// input. The options are a constructor argument because the host takes them when it is built;
// StopMotion uses this to set its time scale.
class Render : public ::testing::Test {
protected:
    explicit Render(HostOptions options = {}) : host_(kPlugin, options) {
        host_.set_input(card(kWidth, kHeight));
    }

    // Checks the error code and the host's own complaints separately, since a render can return 0
    // and still have broken a host rule. These are EXPECTs, so the caller carries on after a
    // failure and has to assert that an output exists before dereferencing it.
    static void expect_clean(const RenderResult& r, const char* what) {
        EXPECT_EQ(r.err, 0) << what << ": " << r.message;
        EXPECT_TRUE(r.host_errors.empty()) << what << ":\n" << joined(r.host_errors);
    }

    Host host_;
};

TEST_F(Render, SmartAndLegacyRenderGiveTheSamePixelsOverTheCanvas) {
    struct Case {
        PixelFormat depth;
        PF_RationalScale downsample;
    };
    const Case cases[] = {
        {PixelFormat::Argb8, {1, 1}},
        {PixelFormat::Argb16, {1, 1}},
        {PixelFormat::Float32, {1, 1}},
        {PixelFormat::Float32, {1, 2}},
    };
    // At 40 % the sheet is partly folded, which both the growth check and the coverage check below
    // depend on.
    host_.set(Id{pid::kUnfoldProgress}, 40.0);
    for (const Case& c : cases) {
        RenderRequest req;
        req.depth = c.depth;
        req.downsample_x = c.downsample;
        req.downsample_y = c.downsample;
        // The canvas shrinks with the downsample factor: at 1/2 the 96 x 64 layer becomes 48 x 32,
        // and every rectangle below is in those smaller pixels.
        const int w = sim::scaled_size(kWidth, c.downsample);
        const int h = sim::scaled_size(kHeight, c.downsample);
        const RenderResult smart = host_.smart_render(req);
        const RenderResult legacy = host_.legacy_render(req);
        expect_clean(smart, "smart");
        expect_clean(legacy, "legacy");
        ASSERT_TRUE(smart.output && legacy.output);
        // The smart output reaches beyond the layer to hold the folded paper.
        const LayerRect& r = smart.result_rect;
        EXPECT_TRUE(r.left < 0 && r.top < 0 && r.right > w && r.bottom > h);
        EXPECT_EQ(legacy.output->layer_rect(), (LayerRect{0, 0, w, h}));
        // Only the canvas is compared, because the legacy output ends there while the smart one
        // goes on. The maximum difference has to be exactly 0, with no tolerance for any depth.
        const sim::Difference d =
            sim::compare(*smart.output, *legacy.output, LayerRect{0, 0, w, h});
        EXPECT_EQ(d.max, 0.0) << sim::format_name(c.depth) << " 1/" << c.downsample.den
                              << " differs at (" << d.x << ", " << d.y << ")";
        // Folded at 40 % the sheet no longer covers the whole card.
        double coverage = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) coverage += smart.output->at_layer(x, y).a;
        }
        // The card's opaque part is taken as 12 pixels smaller than the layer in each direction:
        // 84 x 52 = 4368 at full size, and 42 x 26 = 1092 at 1/2. The summed alpha has to stay
        // under 95 % of that, about 4150 at full size, so a sheet drawn flat by mistake would
        // fail.
        const double card_area = (w - 12.0 / c.downsample.den) * (h - 12.0 / c.downsample.den);
        EXPECT_GT(coverage, 0.0);
        EXPECT_LT(coverage, card_area * 0.95);
    }
    const std::vector<std::string> renders = log_lines_starting(host_, "render backend=");
    // Each of the four cases renders once per path, so eight lines are expected. A render that
    // logged twice or not at all would show up here.
    EXPECT_EQ(renders.size(), 2 * std::size(cases)) << joined(host_.log_lines());
}

TEST_F(Render, ContentLayersAreConvertedOnceWhileTheirPixelsStayTheSame) {
    const sim::LayerRef front = host_.add_layer("front", card(kWidth, kHeight, 0, 5));
    host_.set(Id{pid::kFrontContent}, front);
    host_.set(Id{pid::kUnfoldProgress}, 40.0);
    // Counts the conversions logged for parameter 34 since the host was made. The log is not
    // cleared in this test, so the expected counts are running totals. The space after 34 keeps
    // longer numbers such as 340 from matching.
    const auto conversions = [&] {
        std::size_t n = 0;
        for (const std::string& line : log_lines_starting(host_, "layer image cached param=")) {
            n += line.rfind("layer image cached param=34 ", 0) == 0 ? 1 : 0;
        }
        return n;
    };
    const auto render_frame = [&](int frame) {
        RenderRequest req;
        req.time = host_.frame_time(frame);
        expect_clean(host_.smart_render(req), "front content");
    };
    render_frame(0);
    render_frame(1);
    EXPECT_EQ(conversions(), 1u) << "a still layer is read once";
    // The touch marks the layer's pixels as changed, so frame 1, which was just served without a
    // conversion, has to be converted again.
    host_.touch_layer(front);
    render_frame(1);
    EXPECT_EQ(conversions(), 2u) << "changed pixels are read again";

    // The parameter is not set again: it keeps its reference while the layer behind it becomes a
    // sequence of two frames. Rendering frames 0, 1 and 1 adds two conversions to the two already
    // counted, as the repeated frame 1 adds none.
    host_.replace_layer(front, sim::Layer::sequence("front", {card(kWidth, kHeight, 0, 1),
                                                              card(kWidth, kHeight, 0, 2)}));
    render_frame(0);
    render_frame(1);
    render_frame(1);
    EXPECT_EQ(conversions(), 4u) << "each frame of a moving layer is read once";
}

TEST(RenderLayout, PaddedAndBottomUpBuffersGiveTheSamePixels) {
    // The buffer layout is a host option fixed at construction, so every call builds a new host
    // with the same card and controls. Only the layout and the path differ between two results.
    const auto render = [](sim::BufferLayout layout, RenderPath path) {
        HostOptions o;
        o.layout = layout;
        Host host(kPlugin, o);
        host.set_input(card(kWidth, kHeight));
        host.set(Id{pid::kUnfoldProgress}, 40.0);
        host.set(Id{pid::kDropShadowStrength}, 50.0);
        RenderRequest req;
        req.depth = PixelFormat::Float32;
        RenderResult r = host.render(req, path);
        EXPECT_EQ(r.err, 0) << r.message;
        EXPECT_TRUE(r.host_errors.empty()) << joined(r.host_errors);
        return r;
    };
    for (RenderPath path : {RenderPath::Smart, RenderPath::Legacy}) {
        const RenderResult plain = render({}, path);
        // The first layout pads the rows and keeps them top-down, the second pads less and stores
        // them bottom-up. Code that takes the row stride for the width, or for a positive number,
        // would give different pixels here.
        for (sim::BufferLayout layout : {sim::BufferLayout{16, false}, {8, true}}) {
            const RenderResult other = render(layout, path);
            ASSERT_TRUE(plain.output && other.output);
            // The rectangles are checked first because the comparison below walks only the plain
            // output's rectangle, so extra area in the other output would go unnoticed.
            EXPECT_EQ(other.output->layer_rect(), plain.output->layer_rect());
            const sim::Difference d =
                sim::compare(*plain.output, *other.output, plain.output->layer_rect());
            EXPECT_EQ(d.max, 0.0) << "padding " << layout.row_padding
                                  << (layout.bottom_up ? " bottom-up" : "") << " differs at ("
                                  << d.x << ", " << d.y << ")";
        }
    }
}

TEST_F(Render, DropShadowGrowsTheOutputOnTheSideItFallsTo) {
    host_.set(Id{pid::kDropShadowStrength}, 50.0);
    host_.set(Id{pid::kShadowDistance}, 12.0);
    host_.set(Id{pid::kShadowDirection}, 45.0);
    host_.set(Id{pid::kShadowSoftness}, 12.0);
    const RenderResult r = host_.smart_render({});
    expect_clean(r, "drop shadow");
    // Only the strength changes between the two renders, so the difference of their rectangles is
    // the shadow's own growth.
    host_.set(Id{pid::kDropShadowStrength}, 0.0);
    const RenderResult plain = host_.smart_render({});
    expect_clean(plain, "no drop shadow");
    // Offsets 8.485 each: left and top 12 + 2, right and bottom 8.485 + 12 + 2
    // beyond the folded paper's area.
    const LayerRect& p = plain.result_rect;
    // Right and bottom need 8.485 + 12 + 2 = 22.485, rounded up to 23. On the left and top the
    // offset is not subtracted, so the growth there stays at the full 12 + 2 = 14.
    EXPECT_EQ(r.result_rect, (LayerRect{p.left - 14, p.top - 14, p.right + 23, p.bottom + 23}));
    EXPECT_EQ(r.max_result_rect, r.result_rect);
    EXPECT_TRUE(r.pre_render_flags & PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS);
    ASSERT_TRUE(r.output);
    EXPECT_EQ(r.output->layer_rect(), r.result_rect);
    // The shadow falls right and down, beyond the layer's own area.
    EXPECT_GT(r.output->at_layer(kWidth + 2, kHeight - 20).a, 0.0f);
    // Column -12 is on the side the shadow falls away from, so it stays empty although the output
    // has grown that way too.
    EXPECT_EQ(r.output->at_layer(-12, 20).a, 0.0f);
}

TEST_F(Render, BackContentIsFetchedOnlyWhenTheBackCanShow) {
    const sim::LayerRef back = host_.add_layer("back", card(kWidth, kHeight, 0, 3));
    host_.set(Id{pid::kBackContent}, back);
    const int back_index = host_.index_of(Id{pid::kBackContent});
    // The back can show once the paper is folded or the view is turned. Only the row that is both
    // fully unfolded and head-on may skip the fetch.
    struct Case {
        const char* what;
        double unfold;
        double yaw;
        bool fetched;
    };
    const Case cases[] = {
        {"flat and head-on", 100.0, 0.0, false},
        {"folded", 40.0, 0.0, true},
        {"flat but turned", 100.0, 30.0, true},
    };
    for (const Case& c : cases) {
        host_.set(Id{pid::kUnfoldProgress}, c.unfold);
        host_.set(Id{pid::kHorizontalView}, c.yaw);
        const RenderResult smart = host_.smart_render({});
        expect_clean(smart, c.what);
        // A smart render asks for layers twice: checkouts lists what pre-render asked about,
        // pixel_checkouts the ids whose pixels were then fetched. Id 2 is the back layer, as the
        // check below ties that id to back.id.
        const bool pixels =
            std::count(smart.pixel_checkouts.begin(), smart.pixel_checkouts.end(), 2) > 0;
        EXPECT_EQ(pixels, c.fetched) << "smart: " << c.what;
        // Pre-render still learns where the back layer lies.
        EXPECT_TRUE(std::any_of(
            smart.checkouts.begin(), smart.checkouts.end(),
            [&](const sim::LayerCheckout& k) { return k.checkout_id == 2 && k.layer == back.id; }))
            << c.what;

        // The legacy path has no separate pre-render step, so a back that cannot show must not be
        // checked out at all. The layer is found here by its parameter index instead of a checkout
        // id.
        const RenderResult legacy = host_.legacy_render({});
        expect_clean(legacy, c.what);
        const bool checked =
            std::any_of(legacy.checkouts.begin(), legacy.checkouts.end(),
                        [&](const sim::LayerCheckout& k) { return k.index == back_index; });
        EXPECT_EQ(checked, c.fetched) << "legacy: " << c.what;
    }
}

class StopMotion : public Render {
protected:
    // 30 frames a second in the host's usual time scale.
    static HostOptions timeline() {
        HostOptions o;
        // 600 units a second at 20 units a frame gives the 30 frames a second, so frame 3 starts
        // at 60.
        o.time_scale = 600;
        o.time_step = 20;
        return o;
    }
    // timeline() is static because it runs before the base class, and so the host, exists. The
    // base constructor has already set a still card; it is replaced by a clip whose card differs
    // from frame to frame, so that the content time matters.
    StopMotion() : Render(timeline()) {
        host_.set_input(host_.add_layer(sim::Layer::generated(
            "clip", kWidth, kHeight, [](int64_t f) { return card(kWidth, kHeight, 6, int(f)); })));
        host_.set(Id{pid::kAnimationMode}, double{item_of(AnimationMode::kStopMotion)});
        host_.set(Id{pid::kStopMotionFps}, 12.0);
    }
};

TEST_F(StopMotion, HeldContentFramesFetchTheInputAtTheHeldTime) {
    struct Case {
        bool hold;
        A_long input_time;
    };
    // Frame 3 is 0.1 s; at 12 fps it is held at 1/12 s, host time 50.
    for (const Case& c : {Case{true, 50}, Case{false, 60}}) {
        // One stop-motion step lasts 600 / 12 = 50 units. Time 60 lies in the second step, which
        // starts at 50, so held content is read there, and content that is not held is read at 60
        // itself.
        host_.set(Id{pid::kHoldContentFrames}, c.hold ? 1.0 : 0.0);
        RenderRequest req;
        req.time = host_.frame_time(3);
        const RenderResult smart = host_.smart_render(req);
        expect_clean(smart, c.hold ? "smart, held" : "smart");
        ASSERT_FALSE(smart.checkouts.empty());
        EXPECT_EQ(smart.checkouts[0].index, 0);
        EXPECT_EQ(smart.checkouts[0].checkout_id, 0);
        EXPECT_EQ(smart.checkouts[0].time, c.input_time);
        // Integer division gives the source frame: 50 / 20 = 2 when held, 60 / 20 = 3 when not.
        EXPECT_EQ(smart.checkouts[0].frame, c.input_time / 20);

        const RenderResult legacy = host_.legacy_render(req);
        expect_clean(legacy, c.hold ? "legacy, held" : "legacy");
        // A legacy render is handed the input at the current time together with the command.
        // Parameter 0 therefore appears among the checkouts only when the effect needs the input
        // at another time.
        const auto input = std::find_if(legacy.checkouts.begin(), legacy.checkouts.end(),
                                        [](const sim::LayerCheckout& k) { return k.index == 0; });
        if (c.hold) {
            // This has to be an ASSERT, because the next line dereferences the iterator.
            ASSERT_NE(input, legacy.checkouts.end()) << "the held input is checked out again";
            EXPECT_EQ(input->time, 50);
        } else {
            EXPECT_EQ(input, legacy.checkouts.end()) << "the command's own input is used";
        }
        // Every other layer of the frame follows the content time too.
        for (const sim::LayerCheckout& k : smart.checkouts) EXPECT_EQ(k.time, c.input_time);
    }
}

// Pre-render makes a plan that the render needs. When the host withholds it, the render has to
// return an error instead of using a missing plan, and the plan that pre-render did hand over
// still has to be deleted.
TEST_F(Render, SmartRenderWithoutAPlanFails) {
    RenderRequest req;
    req.withhold_plan = true;
    const RenderResult r = host_.smart_render(req);
    EXPECT_EQ(r.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_TRUE(r.plan_handed_over);
    EXPECT_TRUE(r.plan_deleted);
    EXPECT_TRUE(r.host_errors.empty()) << joined(r.host_errors);
}

TEST(RenderFailure, AFailureTextReachesTheOutputRecordAndTheLog) {
    struct Case {
        const char* suite_missing;
        std::optional<PixelFormat> input_depth;
        const char* text;
    };
    // Each row causes one failure: the first takes a suite away from the host, the second delivers
    // a 16-bit input while the request keeps its default output depth.
    const Case cases[] = {
        {"PF World Suite", std::nullopt, "AE World Suite unavailable"},
        {nullptr, PixelFormat::Argb16, "Input/output depth mismatch"},
    };
    for (const Case& c : cases) {
        HostOptions o;
        // A null name means that no suite is missing, and the test keeps the null out of the list.
        if (c.suite_missing != nullptr) o.missing_suites = {c.suite_missing};
        Host host(kPlugin, o);
        host.set_input(card(kWidth, kHeight));
        host.set(Id{pid::kUnfoldProgress}, 40.0);
        RenderRequest req;
        req.input_depth = c.input_depth;
        for (RenderPath path : {RenderPath::Smart, RenderPath::Legacy}) {
            // Without clearing, the text logged by the smart pass would also satisfy the search
            // after the legacy pass.
            host.clear_log();
            const RenderResult r = host.render(req, path);
            EXPECT_EQ(r.err, PF_Err_INTERNAL_STRUCT_DAMAGED) << c.text;
            // The message shown to the user carries the "korvane: " prefix, while the log line
            // searched for below is the bare text.
            EXPECT_EQ(r.message, std::string("korvane: ") + c.text);
            EXPECT_TRUE(r.shows_error()) << c.text;
            EXPECT_TRUE(r.host_errors.empty()) << joined(r.host_errors);
            const std::vector<std::string> lines = host.log_lines();
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.text), lines.end())
                << c.text << " not logged:\n"
                << joined(lines);
        }
    }
}

TEST_F(Render, AnAbortDuringTheGeometryBuildCancelsAndTheNextRenderSucceeds) {
    // A seed no other test uses, so the geometry is not in the cache yet.
    host_.set(Id{pid::kFoldSeed}, 4321.0);
    host_.set(Id{pid::kUnfoldProgress}, 30.0);
    RenderRequest req;
    // The host answers the first poll with a cancel. The count of exactly 1 below shows that the
    // effect stopped there and did not ask again.
    req.abort_after_polls = 1;
    // From here on the log belongs to this test's two renders, so the "geometry built" lines can
    // be counted exactly.
    host_.clear_log();
    const RenderResult aborted = host_.smart_render(req);
    EXPECT_EQ(aborted.err, PF_Interrupt_CANCEL);
    EXPECT_EQ(aborted.abort_polls, 1);
    EXPECT_TRUE(aborted.host_errors.empty()) << joined(aborted.host_errors);
    EXPECT_TRUE(aborted.plan_deleted);
    EXPECT_TRUE(log_lines_starting(host_, "geometry built").empty())
        << "the abort came before the build finished";
    EXPECT_TRUE(log_lines_starting(host_, "render backend=").empty());

    // -1 turns the stop off. Everything else in the request and the controls stays the same, so
    // this render needs the very geometry whose build was cancelled.
    req.abort_after_polls = -1;
    const RenderResult again = host_.smart_render(req);
    expect_clean(again, "after the abort");
    EXPECT_GT(again.abort_polls, 0) << "the build polls the host";
    // The log still covers both renders. Had the cancelled build been kept in the cache, the
    // second render would have reused it and the count would be 0 instead of 1.
    EXPECT_EQ(log_lines_starting(host_, "geometry built").size(), 1u)
        << "the cancelled build left nothing behind";
    EXPECT_EQ(log_lines_starting(host_, "render backend=").size(), 1u);
}

TEST(RenderThreads, FourThreadsGiveTheSamePixelsAsOne) {
    // Declared before the host, so the variable is set before the plug-in loads and is restored
    // only after the host is gone.
    const ScopedEnv trace("KORVANE_MFR_TRACE", "");
    Host host(kPlugin);
    host.set_input(card(kWidth, kHeight));
    constexpr int kFrames = 48;
    // Progress runs from 0 at frame 0 to 100 at frame 47, about 2.13 a frame, so no two frames
    // share a fold state and every frame needs its own geometry.
    host.set_keyframes(Id{pid::kUnfoldProgress}, {{0, 0.0}, {host.frame_time(kFrames - 1), 100.0}});
    host.set(Id{pid::kDropShadowStrength}, 30.0);
    std::vector<RenderRequest> requests;
    for (int f = 0; f < kFrames; ++f) {
        RenderRequest r;
        r.time = host.frame_time(f);
        requests.push_back(r);
    }
    // The four-thread pass goes first, so it cannot live off anything the single-thread pass would
    // have left in a cache.
    const std::vector<RenderResult> four = host.render_many(requests, 4);
    const std::vector<RenderResult> one = host.render_many(requests, 1);
    for (int f = 0; f < kFrames; ++f) {
        const RenderResult& a = one[static_cast<std::size_t>(f)];
        const RenderResult& b = four[static_cast<std::size_t>(f)];
        // Both errors and the rectangles are asserted before the outputs are dereferenced and
        // compared over one shared rectangle.
        ASSERT_EQ(a.err, 0) << f << ": " << a.message;
        ASSERT_EQ(b.err, 0) << f << ": " << b.message;
        EXPECT_TRUE(b.host_errors.empty()) << joined(b.host_errors);
        ASSERT_EQ(a.result_rect, b.result_rect);
        const sim::Difference d = sim::compare(*a.output, *b.output, a.result_rect);
        EXPECT_EQ(d.max, 0.0) << "frame " << f << " differs at (" << d.x << ", " << d.y << ")";
    }
    // Takes the highest peak over both passes. The offset of 6 skips " peak=", and stoul stops at
    // the first character that is not a digit. If no line carries a peak the value stays 0 and the
    // check below fails.
    unsigned peak = 0;
    for (const std::string& line : log_lines_starting(host, "mfr leave")) {
        const std::size_t at = line.find(" peak=");
        if (at != std::string::npos) {
            peak = std::max(peak, static_cast<unsigned>(std::stoul(line.substr(at + 6))));
        }
    }
    // Equal pixels say nothing about threading if the renders ran one after another, so at least
    // two must have been active at once.
    EXPECT_GE(peak, 2u) << "renders overlapped";
    // Two passes of 48 frames make 96 entries, one for each render.
    EXPECT_EQ(log_lines_starting(host, "mfr enter").size(), 2u * kFrames);
}

}  // namespace
}  // namespace korvane::test
