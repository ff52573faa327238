// The six named paper looks of the Paper Preset popup. Choosing one writes a
// fixed set of control values at once, like a user edit at the current time;
// nothing else about a preset is stored.
#pragma once

#include "platform/ae/pf_host.h"

namespace korvane {

// Paper Preset items: 1 "Custom", then the six looks.
enum PaperPreset : int {
    kPresetCustom = 1,
    kPresetCleanWhitePaper = 2,
    kPresetKraftPaper = 3,
    kPresetOldLetter = 4,
    kPresetNewspaperPrint = 5,
    kPresetAgedPoster = 6,
    kPresetHandmadeTornPaper = 7,
};

// Writes preset `item` into `params` (the host's parameter array by host
// index) and sets PF_ChangeFlag_CHANGED_VALUE on every value written, so that
// the host stores it. Points are given as fractions of the layer and written
// in pixels of `in_data`'s layer size (800 x 520 when `in_data` is null).
// "Custom" and any item outside 2..7 write nothing. Every control the preset
// writes must be present with its registered kind; otherwise nothing is
// written and std::runtime_error "Preset control missing" is thrown.
void apply_preset(PF_ParamDef* params[], int item, const PF_InData* in_data);

}  // namespace korvane
