/*
 * Gathers one frame's settings, maps and images into a ShadingContext of borrowed pointers, so the
 * settings and whatever owns the maps and images must outlive it.
 */
#include "cpu/frame_maps.h"

#include "cpu/material.h"

namespace korvane {

ShadingContext shading_context(const RenderSettings& settings, const FrameInputs& inputs,
                               const FrameMaps& maps, double cx0, double cy0, double cw,
                               double ch) {
    ShadingContext ctx;
    ctx.settings = &settings;
    ctx.coverage = maps.coverage;
    ctx.coverage_mask = maps.coverage_mask;
    ctx.layer = maps.layer;
    ctx.torn = maps.torn_edge.get();
    ctx.contour = maps.contour.get();
    ctx.front_image = inputs.front_image.get();
    ctx.back_image = inputs.back_image.get();
    ctx.texture_image = inputs.texture_image.get();
    ctx.grunge = maps.grunge.get();
    // The surface member has an address even without maps, so its inner maps decide whether the
    // context gets null.
    ctx.surface = maps.surface.maps ? &maps.surface : nullptr;
    ctx.cx0 = cx0;
    ctx.cy0 = cy0;
    ctx.cw = cw;
    ctx.ch = ch;
    set_frame_constants(ctx);
    return ctx;
}

}  // namespace korvane
