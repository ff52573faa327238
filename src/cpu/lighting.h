// One fixed directional light, the light-space shadow map, fold shading,
// wrinkle relief and the drop shadow.
#pragma once

#include <cstdint>
#include <vector>

#include "cpu/screen_vertex.h"
#include "cpu/shading_context.h"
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

// The soft drop shadow composited under a premultiplied image (returned
// unchanged when Drop Shadow Strength is 0). Polls `cancel` per row of the
// vertical blur.
Image drop_shadow(Image image, const RenderSettings& s, const CancelCheck& cancel);

}  // namespace korvane
