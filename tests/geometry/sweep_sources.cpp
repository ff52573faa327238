/*
 * Draws the sweep images from formulas and sorts plan failures into known kinds. Each outline is a
 * function from a point to an alpha value, written in scale-1 coordinates, and one sampler turns
 * it into pixels at the wanted scale. Failure texts are matched by prefix first, then their cause
 * is looked up in the set belonging to that prefix. An unknown text fails the running test but is
 * still counted.
 */
#include "geometry/sweep_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <regex>
#include <set>

namespace korvane {

namespace {

// `alpha` takes pixel centres in scale-1 pixels.
Image shape(int scale, const std::function<float(double x, double y)>& alpha) {
    Image img(kSweepWidth * scale, kSweepHeight * scale);
    const double k = scale;
    // Sampling at pixel centres keeps the outline in place at any scale: at scale 2 the 128
    // columns sample x from 0.25 to 63.75.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            img.pixel(x, y)[3] = alpha((x + 0.5) / k, (y + 0.5) / k);
    return img;
}

float inside(bool b) {
    return b ? 1.0f : 0.0f;
}

// The causes a stage may fail with (behind "Fold stage N: "), those of the
// curvature refinement (behind "Final curvature: "), and the texts of
// validation and stage linking.
const std::set<std::string> kStageCauses = {"No foldable edge", "Non-positive bend radius",
                                            "Crease mesh budget exceeded"};
// This cause is also in the stage set; the prefix in front of it decides which set is consulted
// and keeps the two counts apart.
const std::set<std::string> kCurvatureCauses = {"Non-positive bend radius"};
const std::set<std::string> kPlanErrors = {"Non-manifold crease mesh", "Interior mesh boundary",
                                           "Source material area mismatch",
                                           "Concurrent fold invalid radius"};

}  // namespace

std::vector<SweepSource> sweep_sources(int scale) {
    const double cx = kSweepWidth / 2.0, cy = kSweepHeight / 2.0;
    auto r = [=](double x, double y) { return std::hypot(x - cx, y - cy); };
    auto opaque = [](double, double) { return 1.0f; };
    auto square = [](double x, double y) { return inside(x > 12 && x < 52 && y > 4 && y < 44); };
    auto disc = [=](double x, double y) { return inside(r(x, y) < 20); };
    auto blob = [=](double x, double y) {
        // A lobed outline fading out over 4 pixels, with a faint patch.
        const double a = std::atan2(y - cy, x - cx);
        // The radius of the outline varies with direction and stays between 7 and 23, inside the
        // half height of 24.
        const double edge = 15 + 5 * std::sin(3 * a) + 3 * std::cos(5 * a + 1);
        const double v = std::clamp((edge - r(x, y)) / 4, 0.0, 1.0);
        // The patch lifts alpha to at least 0.3 in the top right corner, also outside the outline,
        // and leaves stronger values alone.
        return static_cast<float>(x > 40 && y < 12 ? std::max(v, 0.3) : v);
    };
    auto frame = [=](double x, double y) {
        return inside(x > 4 && x < 60 && y > 4 && y < 44 && r(x, y) > 9);
    };
    auto strip = [](double x, double y) { return inside(x > 2 && x < 62 && y > 21 && y < 27); };
    return {
        {"opaque rectangle", shape(scale, opaque)},
        {"square", shape(scale, square)},
        {"disc", shape(scale, disc)},
        {"soft blob", shape(scale, blob)},
        {"frame with a hole", shape(scale, frame)},
        {"thin strip", shape(scale, strip)},
    };
}

void tally_failure(const std::string& text, int steps, bool refined, const std::string& plan_name,
                   std::map<std::string, int>& outcomes) {
    static const std::regex stage_error("Fold stage ([0-9]+): (.*)");
    static const std::string curvature_prefix = "Final curvature: ";
    std::smatch m;
    // The whole text has to match, not just its start. "Fold stage 3: No foldable edge" yields
    // stage 3 and the cause, and is counted as "Fold stage N: No foldable edge", so equal causes
    // at different stages add up.
    if (std::regex_match(text, m, stage_error)) {
        const int stage = std::stoi(m[1]);
        EXPECT_TRUE(stage >= 1 && stage <= steps) << plan_name << ": " << text;
        EXPECT_TRUE(kStageCauses.count(m[2])) << plan_name << ": " << text;
        ++outcomes["Fold stage N: " + m[2].str()];
    } else if (refined && text.starts_with(curvature_prefix)) {
        EXPECT_TRUE(kCurvatureCauses.count(text.substr(curvature_prefix.size())))
            << plan_name << ": " << text;
        ++outcomes[text];
    } else {
        // A curvature text from a plan that was not refined also lands here and fails, as the set
        // holds no such entry.
        EXPECT_TRUE(kPlanErrors.count(text)) << plan_name << ": " << text;
        ++outcomes[text];
    }
}

}  // namespace korvane
