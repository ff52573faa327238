// Every control value of one render, read once and converted into renderer
// units: percentages divided by 100, lengths times the pixel scale, angles in
// radians, colours as floats. Nothing downstream touches host parameters.
// Read-only once read: what a frame derives from them (content layers,
// output window, maps) travels beside them, never inside.
#pragma once

#include <cstdint>
#include <vector>

#include "params/choices.h"

namespace korvane {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;
};

// One old crease.
struct CreaseStyle {
    float strength = 0;
    float width = 8;  // pixels
    float recess_shadow = 0.45f;
    float ridge_highlight = 0.25f;
    float ink_wear = 0.35f;
    float fine_cracks = 0.5f;
    double start_x = 0.25, start_y = 0.2;  // fractions of the layer width and height
    double end_x = 0.75, end_y = 0.8;
    int32_t seed = 7;
};

// The inputs of the fold engine and the geometry key.
struct FoldSettings {
    int32_t fold_steps = 12;
    int32_t fold_seed = 7;
    bool refine_enabled = true;
    bool focus_enabled = false;
    double focus_x = 0, focus_y = 0;  // layer pixels
    FoldedForm folded_form = FoldedForm::kAuto;
    double bend_radius = 0.12;
};

struct RenderSettings {
    double unfold_progress = 100;
    double view_yaw = 0;
    double view_pitch = 0;
    int32_t max_concurrent_folds = 3;
    int32_t aa_samples = 4;
    float paper_lighting = 1;
    Rgba back_color{0.94f, 0.94f, 0.94f, 1};
    float texture_strength = 0;
    float texture_scale = 1;
    float texture_brightness = 0;
    float border_width = 0;
    float border_softness = 1;
    float fold_shadow = 1;
    Rgba border_color{1, 1, 1, 1};
    float drop_shadow = 0;
    float shadow_softness = 12;
    float shadow_dx = 8.485281f, shadow_dy = 8.485281f;
    Rgba shadow_color{0, 0, 0, 1};
    float wrinkle_strength = 0;
    float wrinkle_scale = 1;
    float stain_strength = 0;
    float stain_scale = 1;
    float print_wear_strength = 0;
    float print_wear_range = 12;
    Rgba stain_color{0.35f, 0.24f, 0.13f, 1};
    Rgba print_wear_color{0.94f, 0.92f, 0.86f, 1};
    int32_t appearance_seed = 7;
    PrintMode print_mode = PrintMode::kOff;
    float print_mix = 1;
    float dot_size = 6;
    float print_contrast = 1;
    float dot_angle = 0.785398f;
    Rgba print_paper_color{0.96f, 0.94f, 0.88f, 1};
    Rgba dot_ink_color{0.03f, 0.025f, 0.02f, 1};
    float shake_x = 0, shake_y = 0;  // pixels
    float shake_rotation = 0;        // radians
    float shake_margin_x = 0, shake_margin_y = 0;
    float damage_strength = 0;
    float damage_depth = 8;
    float damage_scale = 6;
    int32_t damage_seed = 7;
    float tear_strength = 0;
    float tear_width = 12;
    float edge_roughness = 0.55f;
    float layer_shadow = 0.35f;
    int32_t paper_layers = 3;
    int32_t tear_seed = 7;
    Rgba layer_color{0.96f, 0.945f, 0.9f, 1};
    float fiber_strength = 0;
    float fiber_density = 0.45f;
    float fiber_length = 6;
    float fiber_width = 0.6f;
    int32_t fiber_seed = 7;
    Rgba fiber_color{0.96f, 0.945f, 0.9f, 1};
    float fiber_clumping = 1, fiber_bend = 1, fiber_spread = 1, fiber_taper = 1;
    PaperShape paper_shape = PaperShape::kSourceContour;
    Rgba base_paper_color{0.965f, 0.953f, 0.918f, 1};
    float photo_x = 0, photo_y = 0;
    float photo_scale = 1;
    float photo_rotation = 0;
    float photo_opacity = 1;
    float texture_x = 0, texture_y = 0;
    float texture_rotation = 0;
    TextureBlend texture_blend = TextureBlend::kOriginal;
    CreaseStyle crease;
    std::vector<CreaseStyle> extra_creases;
    float water_strength = 0;
    float water_scale = 1;
    float smudge_strength = 0;
    float smudge_scale = 1;
    float smudge_direction = 0;
    float dust_strength = 0;
    float dust_scale = 1;
    Rgba water_color{0.4f, 0.26f, 0.12f, 1};
    Rgba smudge_color{0.24f, 0.21f, 0.18f, 1};
    Rgba dust_color{0.63f, 0.57f, 0.46f, 1};
    int32_t water_seed = 7, smudge_seed = 11, dust_seed = 19;
    bool mirror_back = false;  // Mirror Back Content
};

struct FrameSettings {
    FoldSettings fold;
    RenderSettings render;
};

// True when the sheet lies fully unfolded and is seen head-on.
bool is_flat(const RenderSettings& s);
bool photo_transform_active(const RenderSettings& s);
bool edges_active(const RenderSettings& s);
bool marks_active(const RenderSettings& s);
// True when the frame would come out as a plain copy of the layer, given no
// Front Content (the driver checks that).
bool is_pass_through(const RenderSettings& s);

}  // namespace korvane
