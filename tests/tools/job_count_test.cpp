#include "render/job_count.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvane::render {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int64_t kGB = int64_t{1} << 30;

// An 8K layer in an 8K composition takes about 4.5 GB a frame; halving the
// resolution quarters it.
TEST(JobCount, FrameMemoryFollowsTheLayerAndComposition) {
    const int64_t full = frame_memory_estimate(7680, 4320, 7680, 4320, 1);
    EXPECT_GT(full, 4 * kGB);
    EXPECT_LT(full, 6 * kGB);
    EXPECT_EQ(frame_memory_estimate(7680, 4320, 7680, 4320, 2), full / 4);
    EXPECT_GT(frame_memory_estimate(1920, 1080, 7680, 4320, 1),
              frame_memory_estimate(1920, 1080, 1920, 1080, 1));
}

TEST(JobCount, MemoryLimitsTheProcessorCount) {
    const struct Case {
        int processors;
        std::optional<int64_t> available;
        int64_t frame;
        int jobs;
        bool limited;
    } cases[] = {
        {8, std::nullopt, 4 * kGB, 8, false},  // unknown memory: the processors
        {8, 64 * kGB, 4 * kGB, 8, false},      // room for all
        {8, 16 * kGB, 4 * kGB, 3, true},       // 80% of 16 GB holds three
        {8, 2 * kGB, 4 * kGB, 1, true},        // never fewer than one
        {1, 1 * kGB, 4 * kGB, 1, false},       // one processor is no limit by memory
        {200, std::nullopt, 1, 64, false},     // at most 64
        {0, std::nullopt, 1, 1, false},
    };
    for (const Case& c : cases) {
        const JobChoice choice = choose_jobs(c.processors, c.available, c.frame);
        EXPECT_EQ(choice.jobs, c.jobs) << c.processors << " processors";
        EXPECT_EQ(choice.limited_by_memory, c.limited) << c.processors << " processors";
    }
    EXPECT_GT(available_memory().value_or(1), 0);
}

// Running out of memory is said as such, with what to try, not as an error
// number.
TEST(JobCount, OutOfMemorySaysWhatToTry) {
    EXPECT_THAT(out_of_memory_text(12, 4, 1, 9 * kGB / 2),
                AllOf(HasSubstr("frame 12: memory ran out"), HasSubstr("about 4.5 GB"),
                      HasSubstr("4 were in flight"), HasSubstr("try -j 1, or --downsample 2")));
    EXPECT_THAT(out_of_memory_text(0, 1, 2, 300 << 20),
                AllOf(HasSubstr("about 300 MB"), HasSubstr("1 was in flight"),
                      HasSubstr("try --downsample 4"), Not(HasSubstr("-j 1"))));
}

}  // namespace
}  // namespace korvane::render
