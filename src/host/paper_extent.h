// Where the folded sheet can reach on screen, for every progress value: the
// smart render's output must hold all of it, since the host allocates the
// output from pre-render's answer before any pixel or fold is known.
#pragma once

#include "detail/image.h"
#include "params/frame_settings.h"

namespace korvane {

// The canvas grown to a box that holds every posed point of a sheet cut from
// it, at any Unfold Progress, seen through the settings' view turn. It rests
// on what every fold plan keeps: the focus never moves, no fold carries paper
// farther from it than it lay, and the first two stages fold the long side in
// thirds, so later stages work on a panel at most half that side long. The
// focus is taken where the Focus control puts it (clamped into the canvas),
// or, with Focus off, at the canvas centre, the paper's centre of mass when
// the paper fills its layer. Throws std::runtime_error "Output area out of
// range" when the box does not fit 32-bit coordinates.
CanvasRect paper_extent(const CanvasRect& canvas, const FoldSettings& fold,
                        const RenderSettings& render);

}  // namespace korvane
