/*
 * Checks a cache that keeps layer images for reuse as long as the host says the layer is
 * unchanged. A request goes to get with a time, a canvas and a producer: a matching entry returns
 * the same shared image, and otherwise the producer runs and its image is stored if the host could
 * supply a state. The fixture numbers the images it makes, so tests tell hits from misses by
 * pointer identity and by the produced counter. Log output is part of the tested behaviour, so the
 * log goes to a private folder and is deleted before each fixture test.
 */
#include "detail/layer_image_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "diag/log.h"
#include "support/fake_host.h"
#include "support/scoped_env.h"

namespace korvane {
namespace {

// Points the native log (and any temporary file) of this test program at a
// folder of its own, before any test can log.
class PrivateTempDirectory : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = test::make_temp_folder("korvane-detail-tests-");
        // The variable is set here rather than in a constructor because the folder has to exist
        // first. The optional allows that delay, and ScopedEnv then lives as long as this
        // environment object.
        tmpdir_.emplace(test::kTempFolderVariable, dir_.c_str());
    }
    void TearDown() override {
        // The overload with an error code does not throw on a file system error, so a failed
        // cleanup cannot fail the test run.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

private:
    std::string dir_;
    std::optional<test::ScopedEnv> tmpdir_;
};

// Registration happens while globals are initialised, before the tests run. GoogleTest takes
// ownership of the object, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const kTempDirectory =
    ::testing::AddGlobalTestEnvironment(new PrivateTempDirectory);

// A log file that does not exist reads as an empty string, so comparing with "" means that nothing
// was logged.
std::string read_log() {
    std::ifstream file(log_path());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

constexpr int32_t kFrontContent = 34;
constexpr CanvasRect kCanvas{0, 0, 3, 2};

class LayerImageCacheTest : public ::testing::Test {
protected:
    // Removes what earlier tests logged, so each test can compare the whole log. It is no error if
    // the file is absent.
    void SetUp() override { std::filesystem::remove(log_path()); }

    // The image of `param` over `canvas`; every image made carries the
    // param and its serial number in its first pixel.
    std::shared_ptr<const Image> fetch(LayerImageCache& target, int32_t param, int32_t time,
                                       bool time_keyed, CanvasRect canvas = kCanvas) {
        // The producer borrows param and canvas by reference, so it may only be called before get
        // returns.
        return target.get(
            in_data, time, canvas, [&] { return make(param, canvas); }, param, time_keyed);
    }
    std::shared_ptr<const Image> fetch(int32_t param, int32_t time = 0, bool time_keyed = false,
                                       CanvasRect canvas = kCanvas) {
        return fetch(cache, param, time, time_keyed, canvas);
    }

    // Needs a canvas of at least one pixel. The counter is a plain int, so this must not be called
    // from several threads at once.
    Image make(int32_t param, CanvasRect canvas) {
        Image image(canvas.width, canvas.height);
        image.pixel(0, 0)[0] = static_cast<float>(param);
        image.pixel(0, 0)[1] = static_cast<float>(++produced);
        return image;
    }

    // Host time in 1/600 s, 20 ticks a frame.
    test::FakeHost host{{.time_step = 20, .time_scale = 600}};
    PF_InData in_data = host.in;
    LayerImageCache cache;
    int produced = 0;
};

TEST_F(LayerImageCacheTest, UnchangedLayerIsServedFromTheCache) {
    const auto first = fetch(kFrontContent);
    const auto second = fetch(kFrontContent);
    EXPECT_EQ(first, second);
    EXPECT_EQ(produced, 1);
    EXPECT_EQ(cache.size(), 1u);
    // Identity is the host's answer, not a comparison of state bytes.
    EXPECT_GE(host.compare_calls(), 1);
    EXPECT_EQ(host.suites_held(), 0);
}

// A changed layer adds an entry and does not replace the old one. Versions 0 and 2 are then both
// cached, and going back to 0 returns the first image without a third production.
TEST_F(LayerImageCacheTest, ChangedLayerIsProducedAgain) {
    const auto v1 = fetch(kFrontContent);
    host.set_layer_version(kFrontContent, 2);
    const auto v2 = fetch(kFrontContent);
    EXPECT_NE(v1, v2);
    EXPECT_EQ(produced, 2);
    EXPECT_EQ(cache.size(), 2u);
    // Back to the first content: the older entry still matches.
    host.set_layer_version(kFrontContent, 0);
    EXPECT_EQ(fetch(kFrontContent), v1);
    EXPECT_EQ(produced, 2);
}

TEST_F(LayerImageCacheTest, EntriesMatchOnParamKeyTimeAndCanvas) {
    const struct {
        const char* name;
        bool time_keyed;
        int32_t second_param;
        int32_t second_time;
        CanvasRect second_canvas;
        bool hit;
    } cases[] = {
        {"same request", true, kFrontContent, 100, kCanvas, true},
        {"time-keyed, other time", true, kFrontContent, 120, kCanvas, false},
        {"any time, other time", false, kFrontContent, 120, kCanvas, true},
        {"other param", false, 35, 100, kCanvas, false},
        {"canvas moved", false, kFrontContent, 100, {1, 0, 3, 2}, false},
        {"canvas resized", false, kFrontContent, 100, {0, 0, 3, 3}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh cache per case makes the size conclusive: 1 entry after a hit, 2 after a miss.
        LayerImageCache local;
        const auto first = fetch(local, kFrontContent, 100, c.time_keyed);
        const auto second =
            fetch(local, c.second_param, c.second_time, c.time_keyed, c.second_canvas);
        EXPECT_EQ(first == second, c.hit);
        EXPECT_EQ(local.size(), c.hit ? 1u : 2u);
    }
}

// The duration is the size of the time step, so -40 asks for 40. A step of 0 becomes 1, which
// keeps the duration from being empty.
TEST_F(LayerImageCacheTest, AsksForTheStateOverOneTimeStep) {
    const struct {
        A_long time_step;
        A_long expected_duration;
    } cases[] = {{20, 20}, {-40, 40}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time_step);
        in_data.time_step = c.time_step;
        fetch(kFrontContent, 1200, false);
        EXPECT_EQ(host.last_state_start().value, 1200);
        EXPECT_EQ(host.last_state_start().scale, 600u);
        EXPECT_EQ(host.last_state_duration().value, c.expected_duration);
        EXPECT_EQ(host.last_state_duration().scale, 600u);
    }
}

TEST_F(LayerImageCacheTest, EvictsTheLeastRecentlyUsedBeyondFourEntries) {
    const auto p1 = fetch(1);
    const auto p2 = fetch(2);
    fetch(3);
    fetch(4);
    EXPECT_EQ(fetch(1), p1);  // p1 becomes the most recent, p2 the least
    // The fifth entry pushes out 2, since 1 was just used again. The later fetch of 2 is the sixth
    // production.
    fetch(5);
    EXPECT_EQ(cache.size(), 4u);
    EXPECT_EQ(produced, 5);
    EXPECT_EQ(fetch(1), p1);
    // Comparing pointers is reliable because p2 still holds the evicted image, so the new one
    // cannot reuse its address.
    EXPECT_NE(fetch(2), p2);  // evicted, produced again
    EXPECT_EQ(produced, 6);
    // An evicted image stays valid for whoever still holds it.
    EXPECT_EQ(p2->pixel(0, 0)[0], 2.0f);
}

// A 3x2 image takes 96 bytes, so the limit of 192 holds two and the third evicts the oldest. The
// 3x6 image takes 288 bytes, over the limit by itself. It evicts the others but stays, as a later
// request for it would otherwise never hit.
TEST_F(LayerImageCacheTest, ByteLimitKeepsTheNewestEvenWhenItAloneIsTooLarge) {
    const std::size_t one_image = Image(3, 2).byte_size();
    LayerImageCache small(4, 2 * one_image);
    fetch(small, 1, 0, false);
    fetch(small, 2, 0, false);
    EXPECT_EQ(small.size(), 2u);
    fetch(small, 3, 0, false);
    EXPECT_EQ(small.size(), 2u);

    const auto big = fetch(small, 4, 0, false, {0, 0, 3, 6});  // three images' worth
    EXPECT_EQ(small.size(), 1u);
    EXPECT_EQ(fetch(small, 4, 0, false, {0, 0, 3, 6}), big);
}

// Without a state there is nothing to compare later, so the image is made for each request and not
// stored. The caller still gets a valid image and sees no error.
TEST_F(LayerImageCacheTest, UnusableStateServiceProducesWithoutCaching) {
    const struct {
        const char* name;
        void (*configure)(test::FakeHost&);
    } cases[] = {
        {"suite missing", [](test::FakeHost& h) { h.param_utils_available = false; }},
        {"state entries missing", [](test::FakeHost& h) { h.state_entries_present = false; }},
        {"state query fails",
         [](test::FakeHost& h) { h.state_error = PF_Err_INTERNAL_STRUCT_DAMAGED; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeHost& h = host;
        // Restores the working setup first, so each case has just its own fault.
        h.param_utils_available = true;
        h.state_entries_present = true;
        h.state_error = PF_Err_NONE;
        c.configure(h);
        LayerImageCache local;
        const int before = produced;
        const auto first = fetch(local, kFrontContent, 0, false);
        const auto second = fetch(local, kFrontContent, 0, false);
        EXPECT_NE(first, second);
        EXPECT_EQ(produced, before + 2);
        EXPECT_EQ(local.size(), 0u);
        EXPECT_EQ(host.suites_held(), 0);
    }
    EXPECT_EQ(read_log(), "");
}

// The stored state cannot be confirmed, so the old image is not reused. The new request still has
// a usable state and is stored as a second entry.
TEST_F(LayerImageCacheTest, FailingComparisonIsAMissButStillCaches) {
    fetch(kFrontContent);
    host.compare_error = PF_Err_INTERNAL_STRUCT_DAMAGED;
    fetch(kFrontContent);
    EXPECT_EQ(produced, 2);
    EXPECT_EQ(cache.size(), 2u);
}

// The exception must pass through get unchanged, with suites released and no half-made entry left.
// The fetch afterwards shows that the cache still works.
TEST_F(LayerImageCacheTest, ProducerErrorPropagatesAndCachesNothing) {
    EXPECT_THROW(
        cache.get(
            in_data, 0, kCanvas, []() -> Image { throw std::runtime_error("checkout failed"); },
            kFrontContent, false),
        std::runtime_error);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(host.suites_held(), 0);
    EXPECT_EQ(read_log(), "");
    fetch(kFrontContent);
    EXPECT_EQ(cache.size(), 1u);
}

// A line is written per insertion, and its cached value is the entry count after that insertion.
// The request at time 620 hits the entry made at 600, so it leaves no line and the count goes from
// 1 to 2.
TEST_F(LayerImageCacheTest, LogsEachInsertionAndNothingOnAHit) {
    fetch(kFrontContent, 600, false);
    fetch(kFrontContent, 620, false);  // hit: any time
    fetch(0, 1200, true, {0, 0, 7, 5});
    EXPECT_EQ(read_log(),
              "layer image cached param=34 time=600 canvas=3x2 cached=1\n"
              "layer image cached param=0 time=1200 canvas=7x5 cached=2\n");
}

TEST_F(LayerImageCacheTest, ProcessWideCacheIsClearedOnSetdown) {
    // This cache outlives the fixture, so it is emptied first to make the size checks hold, and
    // again at the end to leave nothing for other tests.
    clear_layer_image_cache();
    const auto producer = [&] { return make(kFrontContent, kCanvas); };
    const auto first = get_layer_image(in_data, 0, kCanvas, producer, kFrontContent, false);
    EXPECT_EQ(get_layer_image(in_data, 0, kCanvas, producer, kFrontContent, false), first);
    EXPECT_EQ(layer_image_cache().size(), 1u);
    clear_layer_image_cache();
    EXPECT_EQ(layer_image_cache().size(), 0u);
    EXPECT_NE(get_layer_image(in_data, 0, kCanvas, producer, kFrontContent, false), first);
    EXPECT_EQ(produced, 2);
    EXPECT_EQ(first->pixel(0, 0)[0], static_cast<float>(kFrontContent));
    clear_layer_image_cache();
}

// Several render threads share the cache; each must get its own layer's
// pixels whatever the others evict.
TEST_F(LayerImageCacheTest, ThreadsGetTheirOwnLayers) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            for (int n = 0; n < 300; ++n) {
                const auto param = static_cast<int32_t>(random() % 6);
                const auto image = cache.get(
                    in_data, static_cast<int32_t>(n), kCanvas,
                    [param] {
                        // Builds the image locally instead of calling make, whose counter is not
                        // atomic.
                        Image made(kCanvas.width, kCanvas.height);
                        made.pixel(0, 0)[0] = static_cast<float>(param);
                        return made;
                    },
                    param, false);
                // The returned pointer keeps the image alive even if another thread evicts it
                // before this read.
                if (image->pixel(0, 0)[0] != static_cast<float>(param)) ++wrong;
            }
        });
    }
    // The threads use the cache, the host data and the counter by reference, so they must finish
    // before the checks below and before the fixture is destroyed.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(cache.size(), 4u);
    EXPECT_EQ(host.suites_held(), 0);
}

}  // namespace
}  // namespace korvane
