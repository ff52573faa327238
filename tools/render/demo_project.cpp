#include "render/demo_project.h"

#include "render/tool_paths.h"

namespace korvane::render {

Project demo_project() {
    Project p;
    p.input = demo_layer_path();
    // Room around the layer for the drop shadow and the bundle's tilt.
    p.width = 1040;
    p.height = 720;
    p.fps = 24;
    p.duration = "4s";
    p.preset = "Old Letter";
    p.controls = {
        // Flat, held a moment, folded up, held, open again.
        {"Unfold Progress", "100@0s,100@0.25s,0@1.75s,0@2.25s,100@3.75s"},
        {"Fold Seed", "12"},
        {"Drop Shadow Strength", "45"},
        // Tilt towards the viewer while folded, so the bundle reads in 3D.
        {"Vertical View", "0@0.25s,20@1.75s,20@2.25s,0@3.75s"},
    };
    p.frames = "out/demo/frame_%04d.png";
    p.video = "out/demo/demo.mp4";
    return p;
}

}  // namespace korvane::render
