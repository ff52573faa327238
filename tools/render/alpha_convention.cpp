/*
 * Converts images in place between straight and premultiplied colour, and settles which of the two
 * a file holds. A format has its own convention, which applies when the user's text names none.
 * Both conversions go through times_alpha, so the search for a straight value tests the very
 * product that premultiply would store.
 */
#include "render/alpha_convention.h"

#include <cmath>

#include "render/text_util.h"
#include "render/tool_error.h"

namespace korvane::render {
namespace {

// Colour times alpha in float, as premultiply does it.
float times_alpha(float straight, float alpha) {
    return straight * alpha;
}

// fl(c / a) is within a couple of float steps of a straight value whose
// product with a rounds back to c, when one exists: look there first.
float straight_of(float stored, float alpha) {
    const float first = stored / alpha;
    // A tiny alpha can push the quotient to infinity, and stepping from there would find nothing
    // useful.
    if (!std::isfinite(first) || times_alpha(first, alpha) == stored) return first;
    float up = first, down = first;
    // Tries both sides one float step at a time, so the first match is also among the closest to
    // the quotient.
    for (int step = 0; step < 4; ++step) {
        up = std::nextafter(up, INFINITY);
        if (times_alpha(up, alpha) == stored) return up;
        down = std::nextafter(down, -INFINITY);
        if (times_alpha(down, alpha) == stored) return down;
    }
    return first;
}

}  // namespace

AlphaConvention stored_alpha(FileFormat format) {
    return format == FileFormat::Exr ? AlphaConvention::Premultiplied : AlphaConvention::Straight;
}

std::optional<AlphaConvention> alpha_convention_named(const std::string& text) {
    const std::string t = lower(trim(text));
    if (t.empty() || t == "auto") return std::nullopt;
    if (t == "straight") return AlphaConvention::Straight;
    if (t == "premultiplied" || t == "premult") return AlphaConvention::Premultiplied;
    throw ToolError("alpha '" + text + "' is not auto, straight or premultiplied");
}

const char* alpha_convention_name(AlphaConvention convention) {
    return convention == AlphaConvention::Straight ? "straight" : "premultiplied";
}

void premultiply(sim::Image& image) {
    for (sim::Rgba& p : image.pixels) {
        if (p.a == 1.0f) continue;
        // Written as a negation so that a NaN alpha also lands here and clears the colour.
        if (!(p.a > 0.0f)) {
            p.r = p.g = p.b = 0.0f;
            continue;
        }
        p.r = times_alpha(p.r, p.a);
        p.g = times_alpha(p.g, p.a);
        p.b = times_alpha(p.b, p.a);
    }
}

void unpremultiply(sim::Image& image) {
    for (sim::Rgba& p : image.pixels) {
        // Skipping alpha 0 and below avoids a division by zero, and NaN is skipped too.
        if (p.a == 1.0f || !(p.a > 0.0f)) continue;
        p.r = straight_of(p.r, p.a);
        p.g = straight_of(p.g, p.a);
        p.b = straight_of(p.b, p.a);
    }
}

}  // namespace korvane::render
