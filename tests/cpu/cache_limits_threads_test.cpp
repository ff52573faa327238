// The product caches under eight render threads asking for more keys than
// they hold, with builds stopped at random polls: after every request each
// cache stays within its entry and byte limits, and a request that was not
// stopped gets its key's product.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "detail/cache_limits.h"
#include "detail/contour_field.h"
#include "detail/image.h"
#include "detail/surface_detail.h"
#include "detail/torn_edge.h"
#include "geometry/geometry.h"
#include "geometry/geometry_build.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

// Draws an opaque ellipse whose edge stays 3 pixels inside the image, testing pixel centres. At 72
// x 56 the half axes are 33 and 25: in row 28, pixel 3 has dx = -32.5 / 33 and is filled, while
// pixel 2 has dx = -33.5 / 33 and is not. Both sides must be longer than 6.
Image oval(int w, int h) {
    Image img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = (x + 0.5 - w / 2.0) / (w / 2.0 - 3);
            const double dy = (y + 0.5 - h / 2.0) / (h / 2.0 - 3);
            if (dx * dx + dy * dy <= 1.0) {
                float* px = img.pixel(x, y);
                px[0] = 0.5f;
                px[1] = 0.4f;
                px[2] = 0.3f;
                px[3] = 1.0f;
            }
        }
    }
    return img;
}

// Other threads may change the cache between the two reads, so each limit is checked on its own
// and not as one snapshot.
template <typename Cache>
void expect_within(const Cache& cache, CacheLimits limits, const char* name) {
    EXPECT_LE(cache.keys().size(), limits.max_entries) << name;
    EXPECT_LE(cache.bytes(), limits.max_bytes) << name;
}

TEST(CacheLimitsThreads, EightThreadsOverMoreKeysThanEntriesStayWithinTheLimits) {
    geometry_cache().clear();
    torn_edge_cache().clear();
    surface_base_cache().clear();
    surface_detail_cache().clear();
    const Image layer = oval(72, 56);
    constexpr int kThreads = 8, kRequests = 10, kSeeds = 16;
    std::atomic<int> stopped{0}, served{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // A fixed seed per thread makes its series of requests the same in every run; only the
            // interleaving of the threads varies.
            std::mt19937 random(1000 + t);
            for (int i = 0; i < kRequests; ++i) {
                const int seed = static_cast<int>(random() % kSeeds);
                // A third of the requests stop at a random poll.
                CancelCheck cancel;
                if (random() % 3 == 0) {
                    // Copies of the callback share this one counter, and being atomic it may be
                    // polled from several threads.
                    auto polls = std::make_shared<std::atomic<int>>(0);
                    // With stop_at 5, polls one to four return false and the fifth and later ones
                    // true. A request that polls fewer than stop_at times completes and counts as
                    // served.
                    const int stop_at = 1 + static_cast<int>(random() % 40);
                    cancel = [polls, stop_at] { return ++*polls >= stop_at; };
                }
                try {
                    switch (random() % 3) {
                        case 0: {
                            FoldSettings fs;
                            fs.fold_steps = 8;
                            fs.fold_seed = seed;
                            RenderContext context;
                            context.cancel = cancel;
                            const auto g =
                                get_geometry(geometry_key(layer, fs), layer, fs, context);
                            EXPECT_EQ(g->folds.size(), 8u);
                            break;
                        }
                        case 1: {
                            RenderSettings s;
                            s.tear_strength = 0.7f;
                            s.fiber_strength = 0.5f;
                            s.tear_seed = seed;
                            const auto torn = get_torn_edge(layer, nullptr, s, cancel);
                            // A failed ASSERT returns from the lambda, ending only this thread's
                            // requests; the sum checked after the joins then falls short as well.
                            ASSERT_NE(torn, nullptr);
                            EXPECT_EQ(torn->atlas.width, layer.width);
                            break;
                        }
                        default: {
                            RenderSettings s;
                            s.dust_strength = 0.8f;
                            s.dust_seed = seed;
                            const auto maps = surface_detail(layer.width, layer.height, s, cancel);
                            // The key includes the seed's settings, so a product built for another
                            // request's key would show up here.
                            EXPECT_EQ(maps->key, surface_detail_key(layer.width, layer.height, s));
                            break;
                        }
                    }
                    ++served;
                } catch (const Cancelled&) {
                    ++stopped;
                }
                // Checked after stopped requests too, while the other threads are still inserting.
                expect_within(geometry_cache(), kGeometryCacheLimits, "geometry");
                expect_within(torn_edge_cache(), kTornEdgeCacheLimits, "torn edges");
                expect_within(surface_base_cache(), kSurfaceBaseCacheLimits, "surface base");
                expect_within(surface_detail_cache(), kSurfaceDetailCacheLimits, "surface detail");
            }
        });
    }
    // The threads use the layer and the counters by reference, so they must end before the totals
    // are read and those locals go away.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(stopped + served, kThreads * kRequests);
    // Both outcomes must occur, or the run would not have tested stopped and completed builds
    // together.
    EXPECT_GT(stopped, 0);
    EXPECT_GT(served, 0);
    geometry_cache().clear();
    torn_edge_cache().clear();
    surface_base_cache().clear();
    surface_detail_cache().clear();
}

}  // namespace
}  // namespace korvane
