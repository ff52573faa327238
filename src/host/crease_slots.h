// Sixteen registered crease slots behaving as a list that grows and shrinks:
// which slots are live, adding a crease with a default line, deleting one
// and moving the later ones down with their streams (values, keyframes,
// expressions), followers of the first crease and their snapshot when they
// stop following, and the panel's visibility and numbering of the slots.
//
// The state lives in three hidden controls (Crease Count, Crease Deletion
// State, Master Crease Index) so that it is saved with the project.
// Everything here runs on the host's interface thread, inside one command.
#pragma once

#include "platform/ae/pf_host.h"

namespace korvane {

class EffectStreams;

// Crease Count clamped to 1..16.
int crease_count(PF_ParamDef* params[]);
// Slot k is below the count and not marked deleted.
bool slot_active(PF_ParamDef* params[], int k);
int live_crease_count(PF_ParamDef* params[]);
// The lowest active slot, -1 when none.
int master_slot(PF_ParamDef* params[]);
// Slot k (1..15) has its Sync to First Crease checkbox on.
bool slot_synced(PF_ParamDef* params[], int k);

// Adds a crease at the end (after closing the gaps) and returns its slot,
// or -1 when sixteen are live. Host failures end the command with 516.
int add_crease(const PF_InData& in_data, PF_ParamDef* params[]);

// Removes every keyframe of slot k's fields (only the style fields without
// the line) and switches their expressions off. Throws StreamFailure.
void clear_slot(const EffectStreams& streams, int k, bool include_line);

// Moves the active slots down to 0, 1, 2, ... in order.
void compact_slots(const PF_InData& in_data, PF_ParamDef* params[]);

// Copies slot `from`'s fields (the line too when `include_line`) onto slot
// `to`: the streams' values, keyframes with everything they carry, and
// expressions, and the values in `params`. A failed host call is logged and
// ends the command with 516.
void copy_slot(const PF_InData& in_data, PF_ParamDef* params[], int from, int to,
               bool include_line);

// Slot k stops following: it takes the master's style as static values.
void detach_snapshot(const PF_InData& in_data, PF_ParamDef* params[], int k);

// After a deletion: followers of a deleted master keep its style and stop
// following; then the slots close up and Paper Preset turns to "Custom".
void update_master(const PF_InData& in_data, PF_ParamDef* params[]);

// Shows the live slots, numbered 1, 2, 3 in the current language, hides
// the rest and the followers' style fields, and renames the panel when the
// language changed. Never fails: without the host's stream services it does
// nothing.
PF_Err sync_visibility(const PF_InData& in_data, PF_ParamDef* params[]);

}  // namespace korvane
