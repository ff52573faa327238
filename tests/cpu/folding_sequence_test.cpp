// The folded sheet over a whole unfold: no cracks between triangles, and no
// jumps between neighbouring progress values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "cpu/photo_sheet_fixture.h"
#include "cpu/renderers.h"
#include "detail/image.h"
#include "geometry/geometry.h"
#include "geometry/geometry_build.h"
#include "geometry/posing.h"
#include "params/frame_settings.h"

namespace korvane {
namespace {

constexpr int kMargin = 30;

class FoldingSequence : public test::PhotoSheetTest {
protected:
    static Image frame(double progress, bool tilted, int samples) {
        RenderSettings s;
        s.unfold_progress = progress;
        s.aa_samples = samples;
        if (tilted) {
            s.view_yaw = 25 * kPi / 180;
            s.view_pitch = -20 * kPi / 180;
        }
        FrameInputs in;
        in.out_offset_x = in.out_offset_y = -kMargin;
        in.out_width = layer().width + 2 * kMargin;
        in.out_height = layer().height + 2 * kMargin;
        return render_folded_sheet(layer(), geometry(), s, in, {});
    }
};

// A pixel with a tenth or more of its coverage missing between two fully
// covered neighbours along a row, a column or a diagonal is a crack between
// triangles (or a sample no triangle claims). The layer is opaque inside an
// outline that is soft over a few pixels and never narrower than that, so
// the paper has no such pixel of its own; only the first percent of an
// outline's ramp can lie between two covered pixels, where it meets another
// layer. Its content width is odd, so at progress 100
// head-on the mesh's middle grid line runs through pixel centres, where both
// of its triangles must cover the sample.
TEST_F(FoldingSequence, NoCracksBetweenTriangles) {
    ASSERT_EQ(static_cast<int>(geometry().content_width) % 2, 1);
    constexpr int kPairs[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (const double progress : {0.0, 25.0, 50.0, 75.0, 90.0, 100.0}) {
        for (const bool tilted : {false, true}) {
            for (const int samples : {1, 4}) {
                const Image out = frame(progress, tilted, samples);
                const auto full = [&](int x, int y) { return out.pixel(x, y)[3] >= 0.999f; };
                int cracks = 0;
                for (int y = 1; y + 1 < out.height; ++y) {
                    for (int x = 1; x + 1 < out.width; ++x) {
                        if (out.pixel(x, y)[3] > 0.9f) continue;
                        bool between = false;
                        for (const auto& d : kPairs)
                            between =
                                between || (full(x - d[0], y - d[1]) && full(x + d[0], y + d[1]));
                        if (between && ++cracks <= 3) {
                            ADD_FAILURE() << "crack at " << x << "," << y << " alpha "
                                          << out.pixel(x, y)[3] << ", progress " << progress
                                          << ", tilted " << tilted << ", samples " << samples;
                        }
                    }
                }
                EXPECT_EQ(cracks, 0);
            }
        }
    }
}

// True once the first two folds of a closing plan are both shut: the
// bundle's layers lie flat on one another from here on.
bool bundle_closed(const Geometry& g, double progress) {
    const std::vector<double> angles = fold_angles(g, progress, 3);
    return g.closing && angles.size() >= 2 && angles[0] >= kPi - 1e-9 && angles[1] >= kPi - 1e-9;
}

// Share of the covered pixels of `a` whose value changes by more than 0.1
// from `a` to `b`.
double changed_share(const Image& a, const Image& b) {
    long changed = 0, covered = 0;
    for (std::size_t i = 0; i < a.pixel_count(); ++i) {
        if (a.pixels[4 * i + 3] > 0.5f) ++covered;
        float d = 0;
        for (int c = 0; c < 4; ++c)
            d = std::max(d, std::abs(a.pixels[4 * i + c] - b.pixels[4 * i + c]));
        if (d > 0.1f) ++changed;
    }
    return covered == 0 ? 0.0 : static_cast<double>(changed) / static_cast<double>(covered);
}

// A hundredth of progress moves the paper by a fraction of a pixel, so only
// pixels along moving edges and shadow borders may change, under 1 % of the
// sheet here; depth fighting between the stacked layers, or a pattern not
// tied to the paper, changes whole regions.
//
// That holds too in the frame where the first two folds shut: paper that
// faces the viewer and that nothing covers stays in view (this sheet's
// irregular outline leaves a quarter of its pixels so), and the layers of the
// closed bundle keep their order.
TEST_F(FoldingSequence, NeighbouringProgressValuesGiveNeighbouringPictures) {
    constexpr double kStep = 0.01;
    constexpr double kShare = 0.03;
    ASSERT_TRUE(geometry().closing);
    ASSERT_TRUE(bundle_closed(geometry(), 0));
    ASSERT_FALSE(bundle_closed(geometry(), 100));
    double lo = 0, hi = 100;  // closed at lo, open at hi
    while (hi - lo > 1e-7) {
        const double mid = 0.5 * (lo + hi);
        (bundle_closed(geometry(), mid) ? lo : hi) = mid;
    }
    for (const bool tilted : {false, true}) {
        EXPECT_LT(changed_share(frame(lo, tilted, 1), frame(hi, tilted, 1)), kShare)
            << "closing at " << lo << ", tilted " << tilted;
    }
    for (double progress = 0; progress < 100; progress += 5) {
        for (const bool tilted : {false, true}) {
            EXPECT_LT(changed_share(frame(progress, tilted, 1), frame(progress + kStep, tilted, 1)),
                      kShare)
                << "progress " << progress << ", tilted " << tilted;
        }
    }
}

// A ring: where the shut flaps leave the middle panel's front uncovered, it
// stays in view, so the paper drawn changes smoothly as the bundle shuts
// (hiding it took a seventh of the ring away in one frame).
TEST(FoldingSequenceRing, PaperDrawnChangesSmoothlyAsTheBundleShuts) {
    Image ring(120, 120);
    for (int y = 0; y < ring.height; ++y) {
        for (int x = 0; x < ring.width; ++x) {
            const double d = std::hypot(x + 0.5 - 60, y + 0.5 - 60);
            float* p = ring.pixel(x, y);
            p[0] = 0.8f;
            p[1] = static_cast<float>(x) / 120;
            p[2] = static_cast<float>(y) / 120;
            p[3] = d >= 27 && d <= 57 ? 1.0f : 0.0f;
        }
    }
    const std::shared_ptr<const Geometry> g = build_geometry(ring, FoldSettings{}, {});
    ASSERT_TRUE(bundle_closed(*g, 0));
    double lo = 0, hi = 100;  // closed at lo, open at hi
    while (hi - lo > 1e-7) {
        const double mid = 0.5 * (lo + hi);
        (bundle_closed(*g, mid) ? lo : hi) = mid;
    }
    const auto paper = [&](double progress) {
        RenderSettings s;
        s.unfold_progress = progress;
        const Image out = render_folded_sheet(ring, *g, s, {}, {});
        double sum = 0;
        for (std::size_t i = 0; i < out.pixel_count(); ++i) sum += out.pixels[4 * i + 3];
        return sum;
    };
    const double open = paper(hi), shut = paper(lo);
    ASSERT_GT(open, 0.0);
    EXPECT_NEAR(shut, open, 0.01 * open) << "shutting at " << lo;
}

}  // namespace
}  // namespace korvane
