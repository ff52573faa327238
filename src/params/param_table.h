// The effect's fixed, ordered list of controls. The host stores control
// values with the project by position (host index), so this order, the
// identifiers, kinds, ranges and defaults are part of the saved-project format:
// never reorder, renumber or remove an entry.
#pragma once

#include <span>

#include "params/param_entry.h"
#include "params/param_list.h"

namespace korvane {

// Crease slots: slot 0 is listed; slots 1..15 repeat one template of
// kCreaseTemplateEntries entries (group start, delete, sync, nine fields,
// group end) inserted after crease 1's group.
inline constexpr int kCreaseSlots = 16;
inline constexpr int kCreaseTemplateEntries = 13;

// Number of host parameters, the input layer included.
inline constexpr int kParamCount =
    1 + param_rows::kListedCount + (kCreaseSlots - 1) * kCreaseTemplateEntries;

// Every entry by host index; index 0 is the input layer.
std::span<const ParamEntry> param_table();

// Host index of a ParamId or group marker, or -1 when it is not in the list.
int host_index(ParamId id);

// ParamId at a host index, or kNoParam outside 1..kParamCount-1.
ParamId param_at(int index);

// The entry of a ParamId, or null.
const ParamEntry* find_param(ParamId id);

}  // namespace korvane
