#include "gpu/gpu_fallback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "detail/image.h"
#include "detail/render_context.h"
#include "support/scoped_env.h"

namespace korvane {
namespace {

using test::ScopedLogDir;

// An attempt that records the sample counts it was asked for and succeeds
// only at the counts `works` allows.
struct ScriptedAttempt {
    std::function<bool(int32_t)> works = [](int32_t) { return true; };
    std::vector<int32_t> asked;

    GpuAttempt fn() {
        return [this](int32_t samples) -> std::shared_ptr<Image> {
            asked.push_back(samples);
            if (!works(samples)) throw std::runtime_error("Scripted failure (0x887a0005)");
            return std::make_shared<Image>(2, 2);
        };
    }
};

constexpr uint64_t kPixels = 1000;

TEST(GpuFallback, FirstFrameWaitsThenReadyAndAnnouncesOnce) {
    ScopedLogDir log;
    GpuFallback fallback;
    ScriptedAttempt attempt;
    EXPECT_EQ(fallback.status(), GpuStatus::kWaitingForRender);
    EXPECT_STREQ(gpu_status_text(fallback.status()), "GPU / 等待渲染");

    EXPECT_NE(fallback.try_frame(100, 4, kPixels, attempt.fn()), nullptr);
    EXPECT_EQ(fallback.status(), GpuStatus::kReady);
    EXPECT_NE(fallback.try_frame(200, 4, kPixels, attempt.fn()), nullptr);
    EXPECT_EQ(attempt.asked, (std::vector<int32_t>{4, 4}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"GPU ready/recovered"}));
}

TEST(GpuFallback, FailingAtFourSamplesRecoversReducedAndRestoresAfterAMinute) {
    ScopedLogDir log;
    GpuFallback fallback;
    ScriptedAttempt attempt;
    bool four_works = false;
    attempt.works = [&](int32_t s) { return s == 1 || four_works; };

    EXPECT_NE(fallback.try_frame(1000, 4, kPixels, attempt.fn()), nullptr);
    EXPECT_EQ(fallback.status(), GpuStatus::kReducedAa);
    EXPECT_STREQ(gpu_status_text(fallback.status()), "GPU / 降低抗锯齿后恢复");
    EXPECT_EQ(attempt.asked, (std::vector<int32_t>{4, 1}));

    // Within the minute frames go straight to one sample, without a retry
    // at four, and stay quiet.
    attempt.asked.clear();
    EXPECT_NE(fallback.try_frame(60999, 4, kPixels, attempt.fn()), nullptr);
    EXPECT_EQ(attempt.asked, (std::vector<int32_t>{1}));

    // At the restore time four samples are tried; failing again still gives
    // a frame, and a new period starts from the old restore time's frame.
    attempt.asked.clear();
    EXPECT_NE(fallback.try_frame(61000, 4, kPixels, attempt.fn()), nullptr);
    EXPECT_EQ(attempt.asked, (std::vector<int32_t>{4, 1}));
    attempt.asked.clear();
    EXPECT_NE(fallback.try_frame(61001, 4, kPixels, attempt.fn()), nullptr);
    EXPECT_EQ(attempt.asked, (std::vector<int32_t>{1}));

    four_works = true;
    attempt.asked.clear();
    EXPECT_NE(fallback.try_frame(200000, 4, kPixels, attempt.fn()), nullptr);
    EXPECT_EQ(attempt.asked, (std::vector<int32_t>{4}));
    EXPECT_EQ(fallback.status(), GpuStatus::kReady);

    const std::vector<std::string> lines = log.lines();
    const auto count = [&](const std::string& text) {
        return std::count(lines.begin(), lines.end(), text);
    };
    // Each drop to one sample is announced, the first and the one at the
    // restore time; the quiet return to four samples is not.
    EXPECT_EQ(count("GPU recovered with reduced antialiasing"), 2);
    EXPECT_EQ(count("GPU ready/recovered"), 0);
    EXPECT_EQ(count("GPU attempt failed: Scripted failure (0x887a0005)"), 2);
}

TEST(GpuFallback, AFrameAskingForOneSampleIsNotReduced) {
    GpuFallback fallback;
    ScriptedAttempt attempt;
    EXPECT_NE(fallback.try_frame(0, 1, kPixels, attempt.fn()), nullptr);
    EXPECT_EQ(fallback.status(), GpuStatus::kReady);
    EXPECT_EQ(attempt.asked, (std::vector<int32_t>{1}));
}

// Three failures in a row back off 2 s, 10 s and 30 s; meanwhile frames do
// not touch the GPU.
TEST(GpuFallback, BacksOffTwoTenThirtySeconds) {
    ScopedLogDir log;
    GpuFallback fallback;
    ScriptedAttempt attempt;
    attempt.works = [](int32_t) { return false; };

    struct Step {
        uint64_t now;
        bool attempts;
    };
    const Step steps[] = {
        {0, true},       // first failure: retry at 2000
        {1999, false},   //
        {2000, true},    // second: retry at 12000
        {11999, false},  //
        {12000, true},   // third: retry at 42000
        {41999, false},  //
        {42000, true},   // later ones: 30 s each
        {71999, false},  //
        {72000, true},
    };
    for (const Step& step : steps) {
        attempt.asked.clear();
        EXPECT_EQ(fallback.try_frame(step.now, 4, kPixels, attempt.fn()), nullptr);
        EXPECT_EQ(!attempt.asked.empty(), step.attempts) << "at " << step.now;
        if (step.attempts) {
            EXPECT_EQ(attempt.asked, (std::vector<int32_t>{4, 1})) << step.now;
        }
        EXPECT_EQ(fallback.status(), GpuStatus::kRetryPending);
    }
    EXPECT_STREQ(gpu_status_text(GpuStatus::kRetryPending), "CPU / 等待自动重试");
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "GPU unavailable; CPU fallback with automatic retry"),
              5);
}

TEST(GpuFallback, ASmallerFrameMayRetryAfterOneSecond) {
    GpuFallback fallback;
    ScriptedAttempt attempt;
    attempt.works = [](int32_t) { return false; };
    fallback.try_frame(0, 4, kPixels, attempt.fn());

    struct Case {
        uint64_t now;
        uint64_t pixels;
        bool attempts;
    };
    const Case cases[] = {
        {999, kPixels / 2, false},   // too soon
        {1000, kPixels, false},      // not smaller
        {1000, kPixels / 2, true},   // smaller, a second later
        {1500, kPixels / 4, false},  // a second after that attempt has not passed
    };
    for (const Case& c : cases) {
        attempt.asked.clear();
        fallback.try_frame(c.now, 4, c.pixels, attempt.fn());
        EXPECT_EQ(!attempt.asked.empty(), c.attempts) << c.now << " " << c.pixels;
    }
}

TEST(GpuFallback, RecoveryDuringAFailingPeriodAttemptsAtOnceWithFourSamples) {
    GpuFallback fallback;
    ScriptedAttempt attempt;
    bool works = false;
    attempt.works = [&](int32_t) { return works; };
    fallback.try_frame(0, 4, kPixels, attempt.fn());
    fallback.try_frame(2000, 4, kPixels, attempt.fn());
    ASSERT_EQ(fallback.status(), GpuStatus::kRetryPending);

    fallback.reset();
    EXPECT_EQ(fallback.status(), GpuStatus::kWaitingForRender);
    works = true;
    attempt.asked.clear();
    EXPECT_NE(fallback.try_frame(2001, 4, kPixels, attempt.fn()), nullptr);
    EXPECT_EQ(attempt.asked, (std::vector<int32_t>{4}));
    EXPECT_EQ(fallback.status(), GpuStatus::kReady);
}

// An attempt that straddles a reset reports into the new period: its result
// must not change the fresh state.
TEST(GpuFallback, ResultsArrivingAfterAResetLeaveTheStateUnchanged) {
    for (const bool succeeds : {true, false}) {
        GpuFallback fallback;
        const auto frame =
            fallback.try_frame(5, 4, kPixels, [&](int32_t) -> std::shared_ptr<Image> {
                fallback.reset();
                if (!succeeds) throw std::runtime_error("lost");
                return std::make_shared<Image>(1, 1);
            });
        EXPECT_EQ(frame != nullptr, succeeds);
        EXPECT_EQ(fallback.status(), GpuStatus::kWaitingForRender) << succeeds;
        // Fresh: the very next frame attempts.
        int attempts = 0;
        fallback.try_frame(6, 4, kPixels, [&](int32_t) -> std::shared_ptr<Image> {
            ++attempts;
            return nullptr;
        });
        EXPECT_GE(attempts, 1);
    }
}

TEST(GpuFallback, ACancelledAttemptCountsAsFailed) {
    GpuFallback fallback;
    // Cancelled derives from std::exception: a cancelled attempt is a failed
    // attempt.
    EXPECT_EQ(fallback.try_frame(0, 1, kPixels,
                                 [](int32_t) -> std::shared_ptr<Image> { throw Cancelled(); }),
              nullptr);
    EXPECT_EQ(fallback.status(), GpuStatus::kRetryPending);
}

}  // namespace
}  // namespace korvane
