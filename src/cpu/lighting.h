// One fixed directional light, the light-space shadow map, fold shading,
// wrinkle relief and the drop shadow.
#pragma once

#include <cstdint>
#include <vector>

#include "cpu/screen_vertex.h"
#include "cpu/shading_context.h"
#include "detail/partial_frame.h"
#include "detail/render_context.h"
#include "geometry/light.h"
#include "geometry/vec.h"

namespace korvane {

struct Image;

struct ShadowMap {
    std::vector<float> depth;  // kShadowMapSize^2, -infinity where nothing casts
    ShadowMap();
};

// Rasterizes every triangle of the shadow vertices (texel positions in px, py,
// lz in depth, uv) into the map; transparent parts cast no shadow. Polls
// `cancel` after the first triangle and every further 16384th.
void shadow_pass(ShadowMap& map, const std::vector<ScreenVertex>& shadow_vertices,
                 const std::vector<uint32_t>& indices, const ShadingContext& ctx,
                 const CancelCheck& cancel);

struct ShadowSlopes {
    double dzdX = 0, dzdY = 0;  // light-space depth change per shadow texel
};
ShadowSlopes triangle_slopes(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c);

// Percentage-closer test: 1 when fully lit, 0.4 when all nine taps are shadowed.
double shadow_test(const ShadowMap& map, double lx, double ly, double lz,
                   const ShadowSlopes& slopes);

// H for a viewer-facing normal n and shadow term S (from shadow_test).
double light_factor(const RenderSettings& s, const Light& light, const Vec3& n, double shadow);

// Wrinkle relief multiplier; exactly 1 when Wrinkle Strength is 0.
double wrinkle_factor(const RenderSettings& s, double u, double v, const Vec3& n, const Vec3& T,
                      const Vec3& B, const Vec3& light);

// The soft drop shadow composited under a premultiplied frame (left
// unchanged when Drop Shadow Strength is 0). Polls `cancel` per row of the
// vertical blur. Throws std::logic_error when the frame does not store every
// pixel the shadow reaches (see drop_shadow_area).
void drop_shadow(PartialFrame& frame, const RenderSettings& s, const CancelCheck& cancel);
Image drop_shadow(Image image, const RenderSettings& s, const CancelCheck& cancel);

// The pixels drop_shadow may change in a w x h frame whose drawn pixels lie
// within `drawn`: those and the ones their shadow falls on; the whole frame
// when an offset or the colour is not finite.
PixelRect drop_shadow_area(const PixelRect& drawn, const RenderSettings& s, int32_t w, int32_t h);

}  // namespace korvane
