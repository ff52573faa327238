// The simulated host against a tiny plug-in of its own (fake_plugin.cpp),
// which reports what it received through the native log.
#include "sim/host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "sim/sim_error.h"

namespace korvane::sim {
namespace {

// Both library paths come from the build as macros.
constexpr const char* kFake = KORVANE_FAKE_PLUGIN;
constexpr const char* kNotAPlugin = KORVANE_NOT_A_PLUGIN;

// Host indices of the fake plug-in's controls.
constexpr int kAmount = 1, kCount = 2, kMode = 3, kCenter = 6, kContent = 9, kLocked = 13;
// The values must match the popup order in the fake plug-in, because tests set Mode by number.
enum FakeMode { kCopy = 1, kWork, kFail, kGrow, kWaitForAbort, kMisbehave };

// Red grows with x and green with y, so a pixel copied to the wrong place shows up as a wrong
// colour. Red and green stay below 1: at width 6 the last column has red 5/6. Blue is free to mark
// a frame.
Image gradient(int w, int h, float blue = 0.25f) {
    Image img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            img.at(x, y) = {static_cast<float>(x) / static_cast<float>(w),
                            static_cast<float>(y) / static_cast<float>(h), blue, 1.0f};
        }
    }
    return img;
}

// rfind with position 0 matches only at the start of the line. The lines keep their log order, so
// back() is the newest one, and calling it needs at least one match.
std::vector<std::string> lines_starting(const Host& host, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : host.log_lines()) {
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

bool mentions(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& t : texts) {
        if (t.find(part) != std::string::npos) return true;
    }
    return false;
}

// Puts host errors into a failure message, one to a line.
std::string joined(const std::vector<std::string>& texts) {
    std::string s;
    for (const std::string& t : texts) s += t + "\n";
    return s;
}

TEST(Host, LoadsRegistersAndSetsUpThePlugin) {
    Host host(kFake);
    EXPECT_EQ(host.registration_calls(), 1);
    EXPECT_EQ(host.plugin_info().name, "fake");
    EXPECT_EQ(host.plugin_info().match_name, "Fake.Effect");
    EXPECT_EQ(host.plugin_info().version, 0x10000u);
    EXPECT_EQ(host.global_setup_result().version, 0x10000u);
    // Thirteen registered controls plus the input layer at index 0. The two group markers count as
    // controls.
    EXPECT_EQ(host.param_count(), 14);
    EXPECT_EQ(host.definition(Index{kMode}).popup_items().back(), "Misbehave");
    EXPECT_EQ(host.definition(Index{0}).type(), PF_Param_LAYER);
    EXPECT_EQ(host.custom_ui_flags(), PF_CustomEFlag_EFFECT);
    EXPECT_TRUE(host.params_setup_result().host_errors.empty());
    // The fake logs the version it was given at setup, so this compares what the effect saw and
    // not what the host was told.
    EXPECT_EQ(lines_starting(host, "fake global setup"),
              std::vector<std::string>{"fake global setup api=13.28"});
}

TEST(Host, TheEffectSeesTheConfiguredApiVersion) {
    HostOptions legacy;
    legacy.api_minor = 17;
    Host host(kFake, legacy);
    // With minor version 17 the host counts as legacy.
    EXPECT_TRUE(host.legacy());
    EXPECT_EQ(lines_starting(host, "fake global setup"),
              std::vector<std::string>{"fake global setup api=13.17"});
}

TEST(Host, ControlsAreFoundByNameInBothLanguagesByIdAndByIndex) {
    struct Case {
        const char* tag;
        const char* registered;
        const char* other;
    };
    // Each language is tried in turn. The registered name follows the language tag, while index_of
    // must accept both names in either case.
    for (const Case& c : {Case{"en_US", "Amount", "数量"}, Case{"zh_CN", "数量", "Amount"}}) {
        HostOptions o;
        o.language = c.tag;
        Host host(kFake, o);
        EXPECT_EQ(host.definition(Index{kAmount}).name(), c.registered) << c.tag;
        EXPECT_EQ(host.other_name(Index{kAmount}), c.other) << c.tag;
        EXPECT_EQ(host.index_of("Amount"), kAmount);
        EXPECT_EQ(host.index_of("数量"), kAmount);
        EXPECT_EQ(host.index_of(Id{8}), kContent);
        EXPECT_EQ(host.index_of(Index{kLocked}), kLocked);
    }
    Host host(kFake);
    // Ids and indices differ from the group start on: it takes index 8 with an id of 1000, so id 9
    // sits at index 10.
    EXPECT_EQ(host.index_of(Id{9}), 10);
    EXPECT_EQ(host.index_of(Id{10}), 11);
    try {
        // Both buttons are called Apply. The lookup must fail and name the two candidates, indices
        // 10 and 11.
        host.index_of("Apply");
        FAIL() << "an ambiguous name was accepted";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("10, 11"), std::string::npos) << e.what();
    }
    EXPECT_THROW(host.index_of("Nothing Like It"), Error);
    EXPECT_THROW(host.index_of(Id{77}), Error);
    // Valid indices run from 0 to 13, so 14 is the first one past the end.
    EXPECT_THROW(host.index_of(Index{14}), Error);
    EXPECT_THROW(host.index_of(Index{-1}), Error);
}

TEST(Host, ValuesHaveDefaultsAndKeyframesEvaluateAtHostTimes) {
    Host host(kFake);
    // The input has to be set first, as the default of Center depends on its size: 50 percent of
    // 200 and 25 percent of 80.
    host.set_input(gradient(200, 80));
    // Point defaults are percentages of the input layer, stored in pixels.
    EXPECT_EQ(host.point_at("Center", 0), (Point{100, 20}));
    EXPECT_EQ(host.color_at("Tint", 0), (Color{10, 20, 30, 255}));
    EXPECT_EQ(host.number_at("Angle", 0), 45.0);
    EXPECT_TRUE(host.layer_at("Content", 0).none());

    host.set_keyframes("Amount", {{0, 10.0}, {30, 40.0, Interp::Hold}, {60, 90.0}});
    // Between 0 and 30 the value is linear, so time 15 gives 25. The hold key keeps 40 up to time
    // 59, and 90 starts at 60. Before the first key and after the last the end values apply.
    const std::pair<A_long, double> expected[] = {{-30, 10.0}, {0, 10.0},  {15, 25.0}, {30, 40.0},
                                                  {59, 40.0},  {60, 90.0}, {900, 90.0}};
    for (const auto& [t, v] : expected) EXPECT_DOUBLE_EQ(host.number_at("Amount", t), v) << t;

    // A plain value replaces the whole animation, and reset then brings back the registered
    // default of 50.
    host.set("Amount", 12.0);
    EXPECT_TRUE(host.keyframes("Amount").empty());
    host.reset("Amount");
    EXPECT_EQ(host.number_at("Amount", 0), 50.0);
}

// Walks through the kinds of refusal: out of range, wrong type, a fraction for an integer slider,
// an unknown layer, the input slot, a group marker, and bad keyframes. The last checks show that
// the earlier 20 survives all of it.
TEST(Host, BadValuesAreRefusedAndLoseNothing) {
    Host host(kFake);
    host.set("Amount", 20.0);
    EXPECT_THROW(host.set("Amount", 101.0), Error);
    EXPECT_THROW(host.set("Amount", Point{1, 1}), Error);
    EXPECT_THROW(host.set("Count", 2.5), Error);
    // The popup has six items, so 7 is the first value past the end.
    EXPECT_THROW(host.set("Mode", 7.0), Error);
    EXPECT_THROW(host.set("Content", LayerRef{42}), Error);
    EXPECT_THROW(host.set(Index{0}, LayerRef{}), Error);
    EXPECT_THROW(host.set(Index{8}, 1.0), Error);  // a group start holds nothing
    // Locked was registered as unable to vary over time, so even one keyframe is refused.
    EXPECT_THROW(host.set_keyframes("Locked", {{0, 1.0}}), Error);
    // Two keys at one time would leave the value there undefined.
    EXPECT_THROW(host.set_keyframes("Amount", {{10, 1.0}, {10, 2.0}}), Error);
    EXPECT_THROW(host.set_keyframes("Amount", {}), Error);
    EXPECT_THROW(host.set_keyframes("Content", {{0, LayerRef{}}}), Error);
    EXPECT_DOUBLE_EQ(host.number_at("Amount", 0), 20.0);
    EXPECT_THROW(host.set_input(LayerRef{}), Error);
    // Input was never set successfully in this test, so the render throws and does not return an
    // error code.
    EXPECT_THROW(host.smart_render({}), Error) << "no input layer yet";
}

TEST(Host, TheEffectReadsValuesAtTheTimeAndScaleItAsks) {
    Host host(kFake);
    host.set_input(gradient(200, 80));
    host.set_keyframes("Amount", {{0, 10.0}, {30, 40.0}});
    // Halfway between the keys at 0 and 30, so Amount must read 10 + 30 * 15 / 30 = 25.
    RenderRequest at15;
    at15.time = 15;
    ASSERT_EQ(host.smart_render(at15).err, 0);
    EXPECT_EQ(lines_starting(host, "fake pre-render").back(),
              "fake pre-render time=15 amount=25 count=3 mode=1 center=100,20");

    // Points reach a downsampled render in downsampled pixels.
    RenderRequest half;
    // Center defaults to (100, 20) at full size and has to reach the effect as (50, 10) at half
    // size.
    half.downsample_x = {1, 2};
    half.downsample_y = {1, 2};
    ASSERT_EQ(host.smart_render(half).err, 0);
    EXPECT_EQ(lines_starting(host, "fake pre-render").back(),
              "fake pre-render time=0 amount=10 count=3 mode=1 center=50,10");
    const RenderResult legacy = host.legacy_render(half);
    ASSERT_EQ(legacy.err, 0);
    // The checked-out centre and the one in the params array must be scaled alike. A content size
    // of 0x0 means that no layer is set.
    EXPECT_EQ(lines_starting(host, "fake legacy").back(),
              "fake legacy time=0 amount=10 center=50,10 array_center=50,10 content=0x0");
    EXPECT_EQ(legacy.output->width(), 100);
    EXPECT_EQ(legacy.output->height(), 40);
}

TEST(Host, SmartRenderPlacesBuffersByOriginAndRecordsCheckouts) {
    Host host(kFake);
    const LayerRef in = host.set_input(gradient(6, 4));
    // The 6 by 4 layer now covers x from -2 to 4 and y from 3 to 7, with the right and bottom
    // edges excluded.
    host.set_layer_origin(in, -2, 3);
    host.set("Mode", static_cast<double>(kGrow));
    host.set("Count", 2.0);
    const RenderResult r = host.smart_render({});
    ASSERT_EQ(r.err, 0) << r.message;
    EXPECT_TRUE(r.host_errors.empty()) << joined(r.host_errors);
    // Growing by a count of 2 on each side turns (-2, 3, 4, 7) into (-4, 1, 6, 9), a buffer of 10
    // by 8 pixels.
    EXPECT_EQ(r.result_rect, (LayerRect{-4, 1, 6, 9}));
    ASSERT_TRUE(r.output);
    EXPECT_EQ(r.output->layer_rect(), r.result_rect);
    const Image src = gradient(6, 4);
    for (int y = 1; y < 9; ++y) {
        for (int x = -4; x < 6; ++x) {
            // Inside the old layer rectangle the source pixel is expected, shifted by the origin;
            // the grown border must be fully clear.
            const bool inside = x >= -2 && x < 4 && y >= 3 && y < 7;
            const Rgba want = inside ? src.at(x + 2, y - 3) : Rgba{};
            const Rgba got = r.output->at_layer(x, y);
            // One 8 bit step of tolerance, because the source is float and gets rounded on its way
            // into the buffer.
            EXPECT_NEAR(got.r, want.r, 1.0 / 255) << x << "," << y;
            EXPECT_NEAR(got.a, want.a, 1.0 / 255) << x << "," << y;
        }
    }
    ASSERT_EQ(r.checkouts.size(), 2u);
    EXPECT_EQ(r.checkouts[0].via, CheckoutVia::PreRender);
    EXPECT_EQ(r.checkouts[0].index, 0);
    EXPECT_EQ(r.checkouts[0].checkout_id, 0);
    EXPECT_EQ(r.checkouts[0].result_rect, (LayerRect{-2, 3, 4, 7}));
    EXPECT_EQ(r.checkouts[0].ref_width, 6);
    EXPECT_EQ(r.checkouts[1].index, kContent);
    // The effect checks out its content layer even when none is set. The record then shows layer
    // -1 and width 0, and no pixels are fetched for it, which leaves id 0 alone in the pixel list.
    EXPECT_EQ(r.checkouts[1].layer, -1);
    EXPECT_EQ(r.checkouts[1].ref_width, 0);
    EXPECT_EQ(r.pixel_checkouts, std::vector<A_long>{0});
    EXPECT_TRUE(r.plan_handed_over);
    EXPECT_TRUE(r.plan_deleted);
    // Exactly one deletion: none would be a leak and two a double free.
    EXPECT_EQ(lines_starting(host, "fake plan deleted").size(), 1u);
    EXPECT_EQ(lines_starting(host, "fake render").back(),
              "fake render time=0 input=6x4@-2,3 output=10x8@-4,1");
}

TEST(Host, SmartAndLegacyRenderAgreeInEveryDepthAndLayout) {
    // Tightly packed rows, rows with 12 extra bytes, and 8 extra bytes with the layout's flag set.
    const BufferLayout layouts[] = {{0, false}, {12, false}, {8, true}};
    for (const BufferLayout& layout : layouts) {
        HostOptions o;
        o.layout = layout;
        Host host(kFake, o);
        host.set_input(gradient(9, 5));
        for (PixelFormat depth : {PixelFormat::Argb8, PixelFormat::Argb16, PixelFormat::Float32}) {
            RenderRequest req;
            req.depth = depth;
            const RenderResult smart = host.smart_render(req);
            const RenderResult legacy = host.legacy_render(req);
            ASSERT_EQ(smart.err, 0);
            ASSERT_EQ(legacy.err, 0);
            EXPECT_TRUE(smart.host_errors.empty()) << joined(smart.host_errors);
            EXPECT_TRUE(legacy.host_errors.empty()) << joined(legacy.host_errors);
            EXPECT_EQ(smart.output->format(), depth);
            // Rows may run backwards in memory, so only the size of the step is compared. In 8 bit
            // with 12 bytes of padding it is 9 * 4 + 12 = 48.
            EXPECT_EQ(std::abs(smart.output->rowbytes()),
                      9 * bytes_per_pixel(depth) + layout.row_padding);
            const Difference d = compare(*smart.output, *legacy.output, {0, 0, 9, 5});
            // Both paths run the same copy on the same input, so they must agree exactly in every
            // depth.
            EXPECT_EQ(d.max, 0.0) << format_name(depth) << " at " << d.x << "," << d.y;
            // Compares with the source as well, since two blank outputs would also agree with each
            // other.
            EXPECT_NEAR(smart.output->at_layer(4, 2).r, 4.0f / 9, 1.0 / 255);
        }
    }
}

TEST(Host, ContentLayerFramesFollowTheRenderTime) {
    Host host(kFake);
    host.set_input(gradient(8, 8));
    std::vector<Image> frames;
    // Each frame has its own red value, so the logged colour tells which frame the effect
    // received.
    for (float red : {0.1f, 0.2f, 0.3f}) frames.push_back(Image(4, 2, {red, 0, 0, 1}));
    const LayerRef content = host.add_layer(Layer::sequence("content", frames));
    host.set("Content", content);
    host.set("Mode", static_cast<double>(kCopy));
    RenderRequest req;
    // The fake logs the red channel for 8 bit and float content but not for 16 bit, so the depth
    // matters here.
    req.depth = PixelFormat::Float32;
    req.time = host.frame_time(1);
    RenderResult r = host.smart_render(req);
    ASSERT_EQ(r.err, 0) << r.message;
    EXPECT_EQ(lines_starting(host, "fake content").back(), "fake content 4x2@0,0 red=0.200");
    ASSERT_EQ(r.checkouts.size(), 2u);
    EXPECT_EQ(r.checkouts[1].layer, content.id);
    EXPECT_EQ(r.checkouts[1].frame, 1);
    // With a content layer set, the fake fetches pixels for both checkout ids.
    EXPECT_EQ(r.pixel_checkouts, (std::vector<A_long>{0, 1}));
    req.time = host.frame_time(7);  // past the list: the last frame holds
    r = host.smart_render(req);
    EXPECT_EQ(lines_starting(host, "fake content").back(), "fake content 4x2@0,0 red=0.300");
    EXPECT_EQ(host.legacy_render(req).err, 0);
    const std::string legacy = lines_starting(host, "fake legacy").back();
    // The space after the 7 keeps a longer number such as 70 from matching.
    EXPECT_NE(legacy.find("time=7 "), std::string::npos) << legacy;
    EXPECT_NE(legacy.find("content=4x2"), std::string::npos) << legacy;
}

TEST(Host, LayerStatesChangeWithPixelsAndFramesOnly) {
    Host host(kFake);
    const LayerRef still = host.set_input(gradient(4, 4));
    // Renders once and tells whether the fake found the input's state equal to that of the render
    // before. The answer therefore depends on the previous call, and the order of the calls below
    // matters.
    const auto same_after = [&](A_long time) {
        RenderRequest req;
        req.time = time;
        EXPECT_EQ(host.smart_render(req).err, 0);
        return lines_starting(host, "fake state index=0").back() == "fake state index=0 same=1";
    };
    // The result is dropped on purpose: this render only gives the next one something to compare
    // with.
    same_after(0);
    EXPECT_TRUE(same_after(host.frame_time(5))) << "a still layer is the same at every time";
    host.touch_layer(still);
    EXPECT_FALSE(same_after(host.frame_time(5))) << "touched pixels make a new state";
    // The touch counts once; the render after it compares two equal states again.
    EXPECT_TRUE(same_after(host.frame_time(5)));

    const LayerRef moving =
        host.add_layer(Layer::sequence("moving", {gradient(4, 4, 0.1f), gradient(4, 4, 0.2f)}));
    host.set_input(moving);
    // The input has just been replaced, so a first render is needed again to set the point of
    // comparison.
    same_after(0);
    EXPECT_TRUE(same_after(0));
    EXPECT_FALSE(same_after(host.frame_time(1))) << "another frame is another state";
    // The list has frames 0 and 1, so frame 2 shows frame 1 again, which was also the state of the
    // render before.
    EXPECT_TRUE(same_after(host.frame_time(2))) << "past the list the last frame holds";
}

TEST(Host, AbortAndProgressFollowTheRequest) {
    struct Case {
        const char* what;
        int mode;
        int abort_after_polls;
        int abort_at_progress;
        PF_Err err;
        int polls;
        std::size_t progress_reports;
    };
    // A value of -1 turns that way of aborting off. The working effect reports progress and then
    // polls, in eleven steps. Stopped at 50 percent, it has made six reports and five polls;
    // stopped by the third poll, three of each. The waiting effect polls without reporting.
    const Case cases[] = {
        {"no abort", kWork, -1, -1, 0, 11, 11},
        {"abort at 50 %", kWork, -1, 50, PF_Interrupt_CANCEL, 5, 6},
        {"abort on the third poll", kWork, 3, -1, PF_Interrupt_CANCEL, 3, 3},
        {"waiting effect stopped on the fifth poll", kWaitForAbort, 5, -1, PF_Interrupt_CANCEL, 5,
         0},
    };
    Host host(kFake);
    host.set_input(gradient(4, 4));
    for (const Case& c : cases) {
        host.set("Mode", static_cast<double>(c.mode));
        RenderRequest req;
        req.abort_after_polls = c.abort_after_polls;
        req.abort_at_progress = c.abort_at_progress;
        const RenderResult r = host.smart_render(req);
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.abort_polls, c.polls) << c.what;
        EXPECT_EQ(r.progress.size(), c.progress_reports) << c.what;
        EXPECT_EQ(r.abort_requested, c.err != 0) << c.what;
        // The plan has to be freed after a cancelled render just as after a finished one.
        EXPECT_TRUE(r.plan_deleted) << c.what;
    }
    RenderRequest bad;
    // Zero polls is refused as a request; the cases above use -1 for no limit.
    bad.abort_after_polls = 0;
    EXPECT_THROW(host.smart_render(bad), Error);
}

TEST(Host, FailuresComeBackThroughTheOutputRecord) {
    HostOptions without_world;
    // This host denies the suite the fake needs to learn its pixel format, which makes render_body
    // fail before it copies.
    without_world.missing_suites = {"PF World Suite"};
    Host plain(kFake);
    Host missing(kFake, without_world);
    plain.set_input(gradient(4, 4));
    missing.set_input(gradient(4, 4));

    plain.set("Mode", static_cast<double>(kFail));
    RenderResult r = plain.smart_render({});
    EXPECT_EQ(r.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(r.message, "fake: failed on purpose");
    EXPECT_TRUE(r.shows_error());
    // Back to plain copying, so the failures below cannot come from the mode.
    plain.set("Mode", static_cast<double>(kCopy));

    r = missing.smart_render({});
    EXPECT_EQ(r.message, "fake: no world suite");

    RenderRequest mismatch;
    // Gives the input another depth than the output, which the fake detects itself and reports on
    // both paths.
    mismatch.input_depth = PixelFormat::Argb16;
    EXPECT_EQ(plain.smart_render(mismatch).message, "fake: depth mismatch");
    EXPECT_EQ(plain.legacy_render(mismatch).message, "fake: depth mismatch");

    RenderRequest no_plan;
    // smart_render then gets a null plan and returns its error. The plan was still created by the
    // pre-render, so someone has to free it.
    no_plan.withhold_plan = true;
    r = plain.smart_render(no_plan);
    EXPECT_EQ(r.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_TRUE(r.plan_deleted) << "the host deletes the plan it withheld";
}

TEST(Host, MisbehaviourOfTheEffectIsReported) {
    HostOptions padded;
    // Without padding the fake has no spare bytes to write into, and the third check below would
    // find nothing.
    padded.layout.row_padding = 8;
    Host host(kFake, padded);
    host.set_input(gradient(4, 4));
    host.set("Mode", static_cast<double>(kMisbehave));
    for (RenderPath path : {RenderPath::Smart, RenderPath::Legacy}) {
        const RenderResult r = host.render({}, path);
        // The effect itself claims success. The leftover checkout, the unreleased suite and the
        // changed padding are found by the host and listed apart from err.
        EXPECT_EQ(r.err, 0);
        EXPECT_TRUE(mentions(r.host_errors, "checkin_param")) << joined(r.host_errors);
        EXPECT_TRUE(mentions(r.host_errors, "PF World Suite")) << joined(r.host_errors);
        EXPECT_TRUE(mentions(r.host_errors, "output row 0")) << joined(r.host_errors);
    }
}

TEST(Host, ValuesTheEffectWritesAreStoredAndUiUpdatesRecorded) {
    Host host(kFake);
    host.set_input(gradient(4, 4));
    // Amount is animated and Count is not, so one button press covers both ways of storing a
    // value.
    host.set_keyframes("Amount", {{0, 0.0}, {60, 60.0}});
    host.set_current_time(30);
    // Id 9 is the first Apply button, which writes 75 to Amount and 7 to Count.
    CommandResult r = host.user_changed_param(Id{9});
    ASSERT_EQ(r.err, 0);
    EXPECT_EQ(r.changed, (std::vector<int>{kAmount, kCount}));
    EXPECT_TRUE(r.out_flags & PF_OutFlag_FORCE_RERENDER);
    // The animated control took the change as a keyframe at the current time.
    const std::vector<Keyframe> keys = host.keyframes("Amount");
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[1].time, 30);
    EXPECT_EQ(std::get<double>(keys[1].value), 75.0);
    // Halfway from 75 at time 30 to 60 at time 60, which is 67.5.
    EXPECT_DOUBLE_EQ(host.number_at("Amount", 45), 67.5);
    EXPECT_EQ(host.number_at("Count", 0), 7.0);
    const std::vector<UiUpdate> ui = host.ui_updates();
    ASSERT_EQ(ui.size(), 1u);
    EXPECT_EQ(ui[0].index, kCount);
    EXPECT_EQ(ui[0].name, "Count (fixed)");
    EXPECT_TRUE(ui[0].ui_flags & PF_PUI_DISABLED);
    // The update must reach the stored definition, not just the list of recorded updates.
    EXPECT_EQ(host.definition(Index{kCount}).name(), "Count (fixed)");

    // The second button writes a valid centre and a popup value of 99. Only the centre may count
    // as changed; the popup is reported by its index, 3, and keeps its default of 1.
    r = host.user_changed_param(Id{10});
    EXPECT_EQ(r.changed, std::vector<int>{kCenter});
    EXPECT_EQ(host.point_at("Center", 0), (Point{1.5, 2.25}));
    EXPECT_TRUE(mentions(r.host_errors, "index 3")) << "an out-of-range popup item is refused";
    EXPECT_EQ(host.number_at("Mode", 0), 1.0);
}

TEST(Host, AboutAndLanguageReachTheEffect) {
    Host english(kFake);
    EXPECT_EQ(english.about().message, "fake about en params=yes");
    // The argument decides whether the params array is passed along, and the fake's message shows
    // which it was.
    EXPECT_EQ(english.about(false).message, "fake about en params=no");
    HostOptions zh;
    zh.language = "zh_CN";
    Host chinese(kFake, zh);
    EXPECT_EQ(chinese.about().message, "fake about zh params=yes");
}

TEST(Host, DynamicFlagsStartFromTheSetupFlags) {
    Host host(kFake);
    host.set_input(gradient(4, 4));
    // Amount is at its default of 50 here, below the fake's threshold of 75, so the effect drops
    // the flag it set at global setup.
    EXPECT_EQ(host.query_dynamic_flags().out_flags, PF_OutFlag_DEEP_COLOR_AWARE);
    host.set("Amount", 80.0);
    // The previous query removed the flag; now that Amount is above 75 it has to be back.
    EXPECT_EQ(host.query_dynamic_flags().out_flags,
              PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_NON_PARAM_VARY);
}

TEST(Host, RendersOnSeveralThreadsMatchOneThread) {
    Host host(kFake);
    // The blue channel encodes the frame number modulo 7, so a result from the wrong frame is
    // noticed in most cases. The generator captures nothing, so calls from several threads do not
    // share state through it.
    host.set_input(host.add_layer(Layer::generated("moving", 16, 8, [](int64_t f) {
        return gradient(16, 8, static_cast<float>(f % 7) / 7.0f);
    })));
    std::vector<RenderRequest> requests;
    for (int f = 0; f < 24; ++f) {
        RenderRequest r;
        r.time = host.frame_time(f);
        // Alternating depths make renders of different pixel formats run side by side.
        r.depth = f % 2 ? PixelFormat::Float32 : PixelFormat::Argb16;
        requests.push_back(r);
    }
    for (RenderPath path : {RenderPath::Smart, RenderPath::Legacy}) {
        const std::vector<RenderResult> one = host.render_many(requests, 1, path);
        const std::vector<RenderResult> four = host.render_many(requests, 4, path);
        ASSERT_EQ(four.size(), requests.size());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            ASSERT_EQ(four[i].err, 0);
            EXPECT_TRUE(four[i].host_errors.empty()) << joined(four[i].host_errors);
            EXPECT_EQ(compare(*one[i].output, *four[i].output, {0, 0, 16, 8}).max, 0.0) << i;
            // Ties each result to its own request. Equality with the single-threaded run would not
            // show a mix-up that both runs share.
            EXPECT_NEAR(four[i].output->at_layer(0, 0).b, static_cast<float>(i % 7) / 7.0f,
                        1.0 / 32768);
        }
    }
    // At least one thread is required.
    EXPECT_THROW(host.render_many(requests, 0), Error);
}

TEST(Host, BrokenLayerFramesFailTheRenderWithAClearError) {
    Host host(kFake);
    // Frame 3 is 5 by 4 while the layer was declared as 4 by 4.
    host.set_input(host.add_layer(Layer::generated(
        "flaky", 4, 4, [](int64_t f) { return f == 3 ? Image(5, 4) : gradient(4, 4); })));
    EXPECT_EQ(host.smart_render({}).err, 0);
    RenderRequest at3;
    at3.time = host.frame_time(3);
    try {
        // The host throws here instead of returning an error code, and the message must name the
        // layer and the frame.
        host.smart_render(at3);
        FAIL() << "a broken frame went unnoticed";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("layer 'flaky' frame 3"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(host.smart_render({}).err, 0) << "the host keeps working";
}

TEST(Host, CommandsAndTimesOutsideTheHostsRulesAreRefused) {
    Host host(kFake);
    // These commands cannot be sent by hand: rendering has its own calls, and parameter setup
    // already ran when the host was created.
    EXPECT_THROW(host.command(PF_Cmd_SMART_RENDER, nullptr), Error);
    EXPECT_THROW(host.command(PF_Cmd_PARAMS_SETUP, nullptr), Error);
    EXPECT_EQ(host.frame_time(-4), -4);
    // 2 to the power of 40 does not fit the 32 bits of A_long, so the conversion must fail and not
    // wrap around. Negative frames are allowed, as the line above shows.
    EXPECT_THROW(host.frame_time(int64_t{1} << 40), Error);
    RenderRequest bad_ratio;
    // A ratio with a numerator of 0 would leave an image without any size.
    bad_ratio.downsample_x = {0, 1};
    host.set_input(gradient(4, 4));
    EXPECT_THROW(host.smart_render(bad_ratio), Error);
    EXPECT_THROW(host.legacy_render(bad_ratio), Error);
}

TEST(Host, LoadingProblemsAreClearErrors) {
    // Returns the text of the error, or "no error" if construction succeeds, so a missing error
    // fails the search below and shows in the output.
    const auto message = [](const std::string& path, HostOptions o = {}) {
        try {
            Host host(path, o);
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_NE(message("/nonexistent/korvane.so").find("/nonexistent/korvane.so"),
              std::string::npos);
    // This library loads, but it lacks the entry points, which must be a different message from a
    // file that is not there.
    EXPECT_NE(message(kNotAPlugin).find("does not export"), std::string::npos);
    HostOptions no_step;
    no_step.time_step = 0;
    EXPECT_NE(message(kFake, no_step).find("time step"), std::string::npos);
    HostOptions long_tag;
    long_tag.language = "a-language-tag-far-too-long";
    EXPECT_NE(message(kFake, long_tag).find("language tag"), std::string::npos);
}

TEST(Host, TheLogGoesToTheHostsOwnDirectoryWhileItLives) {
#ifdef _WIN32
    const char* const kTempVariable = "TMP";  // what GetTempPathW reads first
#else
    const char* const kTempVariable = "TMPDIR";
#endif
    // Copied into a string at once, because the pointer from getenv may no longer be valid after
    // the host changes the variable.
    const char* before = std::getenv(kTempVariable);
    const std::string previous = before != nullptr ? before : "";
    std::string directory;
    {
        // The inner scope ends the host's life before the checks below, which look at what its
        // destructor restored and removed.
        Host host(kFake);
        directory = std::filesystem::path(host.log_path()).parent_path().string();
        EXPECT_EQ(std::filesystem::path(std::getenv(kTempVariable)), directory);
        EXPECT_FALSE(host.log_lines().empty());
        host.clear_log();
        EXPECT_TRUE(host.log_lines().empty());
    }
    const char* after = std::getenv(kTempVariable);
    // A variable that was not set before and one that was empty are treated alike.
    EXPECT_EQ(after != nullptr ? std::string(after) : "", previous);
    EXPECT_FALSE(std::filesystem::exists(directory));
}

}  // namespace
}  // namespace korvane::sim
