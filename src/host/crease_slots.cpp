/*
 * Keeps a fixed set of crease slots behaving like a list, with the host's parameter records and
 * its streams changed side by side. Which slots are live follows from the count and the deletion
 * bits through slot_active, and the master, the live count and the panel's numbering are derived
 * from that. Slots move by copy_slot, which hands each field's stream to copy_stream;
 * compact_slots uses it to close gaps, and both add_crease and update_master depend on that
 * compaction. Failed stream calls travel as StreamFailure: clear_slot lets them through, copying,
 * adding and detaching turn them into a host error, and sync_visibility ends quietly or counts
 * them.
 */
#include "host/crease_slots.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "diag/log.h"
#include "host/control_names.h"
#include "host/control_values.h"
#include "host/effect_streams.h"
#include "host/interface_language.h"
#include "host/panel_names.h"
#include "params/choices.h"
#include "params/param_ids.h"
#include "platform/ae/host_error.h"

namespace korvane {

namespace {

constexpr const char* kLifecycleName = "Korvane.CreaseLifecycle";
constexpr const char* kDetachName = "Korvane.CreaseDetach";
constexpr const char* kMultiCreaseName = "Korvane.MultiCrease";

constexpr int kStrengthField = 0;
constexpr int kStartField = 1;
constexpr int kEndField = 2;

// The two end points of a crease belong to that crease alone; the other fields are style, which a
// follower takes from the master.
bool is_line_field(int f) {
    return f == kStartField || f == kEndField;
}

// Slot 0 has no checkbox, so the ids start at slot 1: k = 1 gives the first id and k = 3 the first
// plus 2. k must be at least 1, otherwise the result falls before the block.
ParamId sync_checkbox(int k) {
    return pid::kFirstSyncCheckbox + static_cast<ParamId>(k - 1);
}
ParamId delete_button(int k) {
    return pid::kFirstDeleteButton + static_cast<ParamId>(k);
}
// Group ids lie two apart, so slot 3 has its marker at the first id plus 6.
ParamId group_marker(int k) {
    return pid::kFirstCreaseGroup + static_cast<ParamId>(2 * k);
}

// Bit k set means slot k is deleted: a state of 5 marks slots 0 and 2.
int deletion_bits(PF_ParamDef* params[]) {
    return static_cast<int>(control_number(params, pid::kCreaseDeletionState));
}

// The host stores point coordinates as fixed-point numbers, and it takes the new value only from a
// record that is marked changed.
void set_point(PF_ParamDef& def, double x, double y) {
    def.u.td.x_value = PF_Fixed_FROM_DOUBLE(x);
    def.u.td.y_value = PF_Fixed_FROM_DOUBLE(y);
    mark_changed(def);
}

// Copies the value part of one control's record onto another of its kind.
void copy_value(PF_ParamDef& to, const PF_ParamDef& from) {
    switch (from.param_type) {
        case PF_Param_POINT:
            to.u.td.x_value = from.u.td.x_value;
            to.u.td.y_value = from.u.td.y_value;
            break;
        case PF_Param_COLOR:
            to.u.cd.value = from.u.cd.value;
            break;
        default:
            set_number(to, number_of(from));
            // Takes the changed flag down again, so that the copied number is not sent to the host
            // as an edit on top of a stream that copy_stream fills itself. Callers that do want an
            // edit call mark_changed afterwards, as detach_snapshot does for each field.
            to.change_flags &= ~PF_ChangeFlag_CHANGED_VALUE;
            break;
    }
}

// A keyframe as read from a stream, with everything a copy carries over.
struct KeyCopy {
    A_Time time{};
    AEGP_StreamValue2 value{};
    AEGP_KeyframeInterpolationType in = AEGP_KeyInterp_LINEAR, out = AEGP_KeyInterp_LINEAR;
    // One entry per temporal dimension; the size of three is why copy_stream turns away streams
    // with more.
    std::array<AEGP_KeyframeEase, 3> ease_in{}, ease_out{};
    AEGP_StreamValue2 tangent_in{}, tangent_out{};
    AEGP_KeyframeFlags flags = 0;
};

// The host sets keyframe flags one at a time, so a copy walks this list instead of writing the
// combined value.
constexpr AEGP_KeyframeFlags kKeyFlags[] = {
    AEGP_KeyframeFlag_TEMPORAL_CONTINUOUS,
    AEGP_KeyframeFlag_TEMPORAL_AUTOBEZIER,
    AEGP_KeyframeFlag_SPATIAL_CONTINUOUS,
    AEGP_KeyframeFlag_SPATIAL_AUTOBEZIER,
    AEGP_KeyframeFlag_ROVING,
};

void delete_all_keys(const EffectStreams& s, AEGP_StreamRefH stream) {
    A_long count = 0;
    check_stream_call("AEGP_GetStreamNumKFs", s.keys->AEGP_GetStreamNumKFs(stream, &count));
    // Runs from the last keyframe to the first, because deleting one shifts the indices of those
    // after it. With a count of zero or less the loop does not run.
    for (A_long k = count - 1; k >= 0; --k) {
        check_stream_call("AEGP_DeleteKeyframe", s.keys->AEGP_DeleteKeyframe(stream, k));
    }
}

// Stream values taken from the host, given back on every way out.
class TakenValues {
public:
    explicit TakenValues(const AEGP_StreamSuite10* suite) : suite_(suite) {}
    ~TakenValues() {
        for (AEGP_StreamValue2* v : values_) suite_->AEGP_DisposeStreamValue(v);
    }
    // A second copy of the list would dispose of the same host values again.
    TakenValues(const TakenValues&) = delete;
    TakenValues& operator=(const TakenValues&) = delete;
    // Keeps the address, not the value, so the value must stay where it is and outlive this
    // object.
    void add(AEGP_StreamValue2* v) { values_.push_back(v); }

private:
    const AEGP_StreamSuite10* suite_;
    std::vector<AEGP_StreamValue2*> values_;
};

// Copies one field's stream; false when its dimensionality is not one a
// copy handles (the field is skipped).
bool copy_stream(const EffectStreams& s, AEGP_StreamRefH a, AEGP_StreamRefH b, bool line) {
    // Declared before `taken`, which refers to them until it goes.
    AEGP_StreamValue2 now{};
    std::vector<KeyCopy> keys;
    TakenValues taken(s.streams.get());
    now = s.value_at(a, s.in_data.current_time);
    taken.add(&now);
    int16_t dims = 0;
    check_stream_call("AEGP_GetStreamTemporalDimensionality",
                      s.keys->AEGP_GetStreamTemporalDimensionality(a, &dims));
    // Leaves before anything is written to b, so a skipped field keeps its stream as it was.
    if (dims < 1 || dims > 3) return false;
    A_long count = 0;
    check_stream_call("AEGP_GetStreamNumKFs", s.keys->AEGP_GetStreamNumKFs(a, &count));
    // Sized once, before any element's address goes into `taken`. Growing the vector later would
    // move the elements and leave `taken` with dangling pointers. A negative count gives an empty
    // list.
    keys.resize(static_cast<std::size_t>(std::max<A_long>(count, 0)));
    for (A_long i = 0; i < count; ++i) {
        KeyCopy& k = keys[static_cast<std::size_t>(i)];
        check_stream_call("AEGP_GetKeyframeTime",
                          s.keys->AEGP_GetKeyframeTime(a, i, AEGP_LTimeMode_LayerTime, &k.time));
        check_stream_call("AEGP_GetNewKeyframeValue",
                          s.keys->AEGP_GetNewKeyframeValue(s.plugin_id, a, i, &k.value));
        taken.add(&k.value);
        check_stream_call("AEGP_GetKeyframeInterpolation",
                          s.keys->AEGP_GetKeyframeInterpolation(a, i, &k.in, &k.out));
        for (int d = 0; d < dims; ++d) {
            check_stream_call("AEGP_GetKeyframeTemporalEase",
                              s.keys->AEGP_GetKeyframeTemporalEase(
                                  a, i, d, &k.ease_in[static_cast<std::size_t>(d)],
                                  &k.ease_out[static_cast<std::size_t>(d)]));
        }
        // Spatial tangents exist for the two point fields, not for the style fields.
        if (line) {
            check_stream_call("AEGP_GetNewKeyframeSpatialTangents",
                              s.keys->AEGP_GetNewKeyframeSpatialTangents(
                                  s.plugin_id, a, i, &k.tangent_in, &k.tangent_out));
            taken.add(&k.tangent_in);
            taken.add(&k.tangent_out);
        }
        check_stream_call("AEGP_GetKeyframeFlags", s.keys->AEGP_GetKeyframeFlags(a, i, &k.flags));
    }
    A_Boolean expression_on = 0;
    check_stream_call("AEGP_GetExpressionState",
                      s.streams->AEGP_GetExpressionState(s.plugin_id, a, &expression_on));
    const std::u16string expression = s.expression(a);

    // This is the first write to b. Everything needed from a has been read by now, so a failed
    // read leaves b unchanged.
    check_stream_call("AEGP_SetExpressionState",
                      s.streams->AEGP_SetExpressionState(s.plugin_id, b, 0));
    // The host accepts a plain stream value only while the stream has no keyframes, so the old
    // ones must go before AEGP_SetStreamValue.
    delete_all_keys(s, b);
    // A shallow copy pointed at b. It shares whatever host data `now` holds, so it is not added to
    // `taken`, which would dispose of that data twice.
    AEGP_StreamValue2 value = now;
    value.streamH = b;
    check_stream_call("AEGP_SetStreamValue",
                      s.streams->AEGP_SetStreamValue(s.plugin_id, b, &value));
    if (!keys.empty()) {
        AEGP_AddKeyframesInfoH batch = nullptr;
        check_stream_call("AEGP_StartAddKeyframes", s.keys->AEGP_StartAddKeyframes(b, &batch));
        try {
            // Filled by the first loop with the index the host gives each added time; the second
            // loop then uses these indices to set the values. Nothing shows in the stream until
            // the batch is ended.
            std::vector<A_long> slots(keys.size());
            for (std::size_t i = 0; i < keys.size(); ++i) {
                check_stream_call("AEGP_AddKeyframes",
                                  s.keys->AEGP_AddKeyframes(batch, AEGP_LTimeMode_LayerTime,
                                                            &keys[i].time, &slots[i]));
            }
            for (std::size_t i = 0; i < keys.size(); ++i) {
                AEGP_StreamValue2 v = keys[i].value;
                v.streamH = b;
                check_stream_call("AEGP_SetAddKeyframe",
                                  s.keys->AEGP_SetAddKeyframe(batch, slots[i], &v));
            }
        } catch (const StreamFailure&) {
            // The batch is dropped, so the stream keeps no half-made keyframes.
            s.keys->AEGP_EndAddKeyframes(0, batch);
            throw;
        }
        // Stands outside the try block, so a failure here does not end the same batch a second
        // time.
        check_stream_call("AEGP_EndAddKeyframes", s.keys->AEGP_EndAddKeyframes(1, batch));
        for (std::size_t n = 0; n < keys.size(); ++n) {
            // Index n is the same keyframe in both streams: b was emptied first, and the keys were
            // read from a in time order.
            const auto i = static_cast<AEGP_KeyframeIndex>(n);
            const KeyCopy& k = keys[n];
            check_stream_call("AEGP_SetKeyframeInterpolation",
                              s.keys->AEGP_SetKeyframeInterpolation(b, i, k.in, k.out));
            for (int d = 0; d < dims; ++d) {
                check_stream_call("AEGP_SetKeyframeTemporalEase",
                                  s.keys->AEGP_SetKeyframeTemporalEase(
                                      b, i, d, &k.ease_in[static_cast<std::size_t>(d)],
                                      &k.ease_out[static_cast<std::size_t>(d)]));
            }
            if (line) {
                check_stream_call(
                    "AEGP_SetKeyframeSpatialTangents",
                    s.keys->AEGP_SetKeyframeSpatialTangents(b, i, &k.tangent_in, &k.tangent_out));
            }
            // Each flag is written whether set or clear, so that a flag the host gave the new
            // keyframe by itself does not survive when the source lacks it.
            for (const AEGP_KeyframeFlags flag : kKeyFlags) {
                check_stream_call(
                    "AEGP_SetKeyframeFlag",
                    s.keys->AEGP_SetKeyframeFlag(b, i, flag, (k.flags & flag) != 0 ? 1 : 0));
            }
        }
    }
    std::u16string text = expression;
    check_stream_call("AEGP_SetExpression",
                      s.streams->AEGP_SetExpression(
                          s.plugin_id, b, reinterpret_cast<const A_UTF16Char*>(text.c_str())));
    // Set after the text, so that b ends with the on or off state of a, whatever setting the text
    // did to it. An expression that was switched off keeps its text and stays off.
    check_stream_call("AEGP_SetExpressionState",
                      s.streams->AEGP_SetExpressionState(s.plugin_id, b, expression_on));
    return true;
}

// Logs slots counted from 1, as the panel numbers them, but the field from 0. A field of -1 means
// the streams could not be opened, before any field was tried.
[[noreturn]] void copy_failed(int from, int to, int field, const StreamFailure& f) {
    char line[220];
    std::snprintf(line, sizeof line, "crease copy failed from=%d to=%d field=%d phase=%s error=%ld",
                  from + 1, to + 1, field, f.phase, static_cast<long>(f.err));
    log_line(line);
    throw_host_error(PF_Err_BAD_CALLBACK_PARAM);
}

}  // namespace

int crease_count(PF_ParamDef* params[]) {
    const int count = static_cast<int>(control_number(params, pid::kCreaseCount));
    return std::clamp(count, 1, kCreaseSlots);
}

// The range checks come first, which keeps the shift between 0 and 15. With a count of 4 and
// deletion bits of 2, slots 0, 2 and 3 are active.
bool slot_active(PF_ParamDef* params[], int k) {
    return k >= 0 && k < crease_count(params) && (deletion_bits(params) & (1 << k)) == 0;
}

int live_crease_count(PF_ParamDef* params[]) {
    int live = 0;
    for (int k = 0; k < kCreaseSlots; ++k) live += slot_active(params, k) ? 1 : 0;
    return live;
}

int master_slot(PF_ParamDef* params[]) {
    for (int k = 0; k < kCreaseSlots; ++k) {
        if (slot_active(params, k)) return k;
    }
    return -1;
}

// The lower bound keeps sync_checkbox within its block and makes slot 0 never a follower. It does
// not ask whether the slot is active, so callers test that themselves.
bool slot_synced(PF_ParamDef* params[], int k) {
    return k >= 1 && k < kCreaseSlots && control_number(params, sync_checkbox(k)) != 0;
}

// Needs streams that are already open. A field's value stays, and so does the text of its
// expression; without the line, the animation of the two end points is left alone.
void clear_slot(const EffectStreams& s, int k, bool include_line) {
    for (int f = 0; f < kCreaseFieldCount; ++f) {
        if (!include_line && is_line_field(f)) continue;
        const StreamRef stream(s.streams.get(), s.new_stream(host_index(crease_param(k, f))));
        delete_all_keys(s, stream.get());
        A_Boolean on = 0;
        check_stream_call("AEGP_GetExpressionState",
                          s.streams->AEGP_GetExpressionState(s.plugin_id, stream.get(), &on));
        if (on != 0) {
            check_stream_call("AEGP_SetExpressionState",
                              s.streams->AEGP_SetExpressionState(s.plugin_id, stream.get(), 0));
        }
    }
}

void copy_slot(const PF_InData& in_data, PF_ParamDef* params[], int from, int to,
               bool include_line) {
    if (from == to) return;
    EffectStreams s(in_data, kLifecycleName);
    if (!s.available()) throw_host_error(PF_Err_BAD_CALLBACK_PARAM);
    try {
        s.open();
    } catch (const StreamFailure& f) {
        copy_failed(from, to, -1, f);
    }
    int copied = 0;
    for (int f = 0; f < kCreaseFieldCount; ++f) {
        const bool line = is_line_field(f);
        if (line && !include_line) continue;
        PF_ParamDef& src = control_def(params, crease_param(from, f));
        PF_ParamDef& dst = control_def(params, crease_param(to, f));
        // Done before the stream, so that if the stream copy fails, the record marked changed
        // below already holds the source's value. Fields copied before a failing one stay copied.
        copy_value(dst, src);
        try {
            const StreamRef a(s.streams.get(), s.new_stream(host_index(crease_param(from, f))));
            const StreamRef b(s.streams.get(), s.new_stream(host_index(crease_param(to, f))));
            if (copy_stream(s, a.get(), b.get(), line)) ++copied;
        } catch (const StreamFailure& failure) {
            // The host did not take the stream whole; the panel's value
            // at least reaches it as an edit.
            mark_changed(dst);
            copy_failed(from, to, f, failure);
        }
    }
    char line[120];
    std::snprintf(line, sizeof line, "crease copied from=%d to=%d fields=%d", from + 1, to + 1,
                  copied);
    log_line(line);
}

// Works upwards through the live slots, so a target is always a slot that is dead or has already
// been moved, and no live crease is overwritten before it is read. With slots 0, 2 and 3 live, 0
// stays, 2 goes to 1 and 3 goes to 2, leaving a count of 3.
void compact_slots(const PF_InData& in_data, PF_ParamDef* params[]) {
    std::vector<int> live;
    for (int k = 0; k < kCreaseSlots; ++k) {
        if (slot_active(params, k)) live.push_back(k);
    }
    for (std::size_t j = 0; j < live.size(); ++j) {
        const int from = live[j];
        const int to = static_cast<int>(j);
        if (from == to) continue;
        // The checkbox is not one of the fields copy_slot carries, so it is taken along
        // separately. A crease that lands in slot 0 loses it, since that slot has none.
        const bool follows = slot_synced(params, from);
        copy_slot(in_data, params, from, to, true);
        if (to >= 1) set_control_number(params, sync_checkbox(to), follows ? 1 : 0);
    }
    // Written after all the moves, so a copy that throws leaves the count and bits describing the
    // old layout. Because crease_count never goes below 1, an empty list is stored as a count of 1
    // with bit 0 set, and a master of -1.
    const int i = static_cast<int>(live.size());
    set_control_number(params, pid::kCreaseCount, std::max(i, 1));
    set_control_number(params, pid::kCreaseDeletionState, i == 0 ? 1 : 0);
    set_control_number(params, pid::kMasterCreaseIndex, i == 0 ? -1 : 0);
}

int add_crease(const PF_InData& in_data, PF_ParamDef* params[]) {
    if (live_crease_count(params) >= kCreaseSlots) return -1;
    // Without the stream services nothing could be cleared or moved: say so
    // before any control is touched.
    if (!EffectStreams(in_data, kDetachName).available()) {
        throw_host_error(PF_Err_BAD_CALLBACK_PARAM);
    }
    compact_slots(in_data, params);
    const int m = master_slot(params);
    // With the gaps closed, the live count is also the index of the first free slot.
    const int b = live_crease_count(params);
    {
        EffectStreams s(in_data, kDetachName);
        if (!s.available()) throw_host_error(PF_Err_BAD_CALLBACK_PARAM);
        try {
            s.open();
            // Keyframes or an expression left from an earlier crease in this slot would otherwise
            // override the defaults set below.
            clear_slot(s, b, true);
        } catch (const StreamFailure&) {
            throw_host_error(PF_Err_BAD_CALLBACK_PARAM);
        }
    }
    // Indexed by field. The entries for the two end points are skipped and the last one is
    // replaced by b + 7, so slot 0 gets 7 and slot 3 gets 10.
    constexpr std::array<double, kCreaseFieldCount> kDefaults = {70, 0, 0, 8, 45, 25, 35, 50, 0};
    for (int f = 0; f < kCreaseFieldCount; ++f) {
        if (is_line_field(f)) continue;
        const double v =
            f == kCreaseFieldCount - 1 ? b + 7 : kDefaults[static_cast<std::size_t>(f)];
        set_control_number(params, crease_param(b, f), v);
    }
    const double w = in_data.width, h = in_data.height;
    PF_ParamDef& start = control_def(params, crease_param(b, kStartField));
    PF_ParamDef& end = control_def(params, crease_param(b, kEndField));
    // The first crease runs diagonally: in a 1920 by 1080 layer, from (480, 216) to (1440, 864).
    if (b == 0) {
        set_point(start, 0.25 * w, 0.2 * h);
        set_point(end, 0.75 * w, 0.8 * h);
    } else {
        // Percentages across the layer, used in pairs: odd slots draw a vertical line and the even
        // slot after it a horizontal one at the same percentage. Slots 1 and 2 use 50, slots 3 and
        // 4 use 25, and slot 15 reaches the last entry, 45. In a layer 1000 wide, slot 3 stands at
        // x = 250.
        constexpr int kPlaces[] = {50, 25, 75, 38, 62, 18, 82, 45};
        const double p = kPlaces[b < 2 ? 0 : ((b - 1) / 2) % 8] / 100.0;
        if (b % 2 == 1) {
            set_point(start, p * w, 0.12 * h);
            set_point(end, p * w, 0.88 * h);
        } else {
            set_point(start, 0.12 * w, p * h);
            set_point(end, 0.88 * w, p * h);
        }
    }
    set_control_number(params, pid::kCreaseCount, b + 1);
    set_control_number(params, pid::kCreaseDeletionState, 0);
    // After the compaction the master is slot 0 whenever another crease exists, so every later
    // crease starts as a follower.
    if (b >= 1) set_control_number(params, sync_checkbox(b), m >= 0 && m < b ? 1 : 0);
    // Must follow the count and the deletion state, from which master_slot works out its answer.
    set_control_number(params, pid::kMasterCreaseIndex, master_slot(params));
    set_control_number(params, pid::kPaperPreset, item_of(PaperPreset::kCustom));
    return b;
}

void detach_snapshot(const PF_InData& in_data, PF_ParamDef* params[], int k) {
    const int m = master_slot(params);
    if (m < 0 || m == k) return;
    // Every field but the two end points. The array size and the log line below also rely on there
    // being seven.
    constexpr int kStyleFields[] = {0, 3, 4, 5, 6, 7, 8};
    std::array<PF_ParamDef, 7> master{};
    std::size_t taken = 0;
    // Checks in just the entries that were checked out, since `taken` grows only after a checkout
    // succeeds. It runs on both the normal and the throwing way out.
    const auto give_back = [&] {
        for (std::size_t i = 0; i < taken; ++i)
            in_data.inter.checkin_param(in_data.effect_ref, &master[i]);
    };
    try {
        // The master's values at the current time are fetched before slot k is cleared, so a
        // failed checkout leaves the slot's animation in place.
        for (const int f : kStyleFields) {
            check_host(in_data.inter.checkout_param(
                in_data.effect_ref, host_index(crease_param(m, f)), in_data.current_time,
                in_data.time_step, in_data.time_scale, &master[taken]));
            ++taken;
        }
        {
            EffectStreams s(in_data, kDetachName);
            if (!s.available()) throw_host_error(PF_Err_BAD_CALLBACK_PARAM);
            try {
                s.open();
                clear_slot(s, k, false);
            } catch (const StreamFailure&) {
                throw_host_error(PF_Err_BAD_CALLBACK_PARAM);
            }
        }
        for (std::size_t i = 0; i < taken; ++i) {
            PF_ParamDef& dst = control_def(params, crease_param(k, kStyleFields[i]));
            copy_value(dst, master[i]);
            // Needed because copy_value lowers the flag on numbers. The stream has no keyframes
            // left by now, so the edit lands as a static value.
            mark_changed(dst);
        }
    } catch (...) {
        give_back();
        throw;
    }
    char line[140];
    std::snprintf(line, sizeof line, "crease detach snapshot slot=%d time=%ld/%ld fields=7", k + 1,
                  static_cast<long>(in_data.current_time), static_cast<long>(in_data.time_scale));
    log_line(line);
    give_back();
}

void update_master(const PF_InData& in_data, PF_ParamDef* params[]) {
    // Reads the stored index instead of calling master_slot, which would already name the
    // successor once the old master is marked deleted.
    const int s = static_cast<int>(control_number(params, pid::kMasterCreaseIndex));
    if (s >= 0 && s < kCreaseSlots && !slot_active(params, s)) {
        for (int i = 1; i < kCreaseSlots; ++i) {
            if (!slot_active(params, i) || !slot_synced(params, i)) continue;
            // Takes the old master's animation and expressions too, not just its current values.
            // This has to come before compact_slots, which may write over the deleted slot. If
            // slot 0 goes while 1 and 2 follow it, both take its style and then move to 0 and 1.
            copy_slot(in_data, params, s, i, false);
            set_control_number(params, sync_checkbox(i), 0);
        }
    }
    set_control_number(params, pid::kMasterCreaseIndex, master_slot(params));
    compact_slots(in_data, params);
    set_control_number(params, pid::kPaperPreset, item_of(PaperPreset::kCustom));
}

namespace {

struct PassCounts {
    int changed = 0;
    int errors = 0;
};

// Writes the hidden flag of the control's stream when it differs.
bool set_hidden(const EffectStreams& s, ParamId id, bool hidden, PassCounts& counts) {
    try {
        const StreamRef stream(s.streams.get(), s.new_stream(host_index(id)));
        AEGP_DynStreamFlags flags = 0;
        check_stream_call("AEGP_GetDynamicStreamFlags",
                          s.dynamic->AEGP_GetDynamicStreamFlags(stream.get(), &flags));
        // True is returned only for a real change, which sync_visibility uses to decide whether to
        // refresh the group's definition.
        if (((flags & AEGP_DynStreamFlag_HIDDEN) != 0) == hidden) return false;
        // The 0 asks the host not to record an undo step for the change.
        check_stream_call("AEGP_SetDynamicStreamFlag",
                          s.dynamic->AEGP_SetDynamicStreamFlag(
                              stream.get(), AEGP_DynStreamFlag_HIDDEN, 0, hidden ? 1 : 0));
        ++counts.changed;
        return true;
    } catch (const StreamFailure&) {
        // Counted instead of thrown, so one control that fails does not stop the rest of the pass.
        ++counts.errors;
        return false;
    }
}

}  // namespace

PF_Err sync_visibility(const PF_InData& in_data, PF_ParamDef* params[]) {
    EffectStreams s(in_data, kMultiCreaseName);
    if (!s.available()) return PF_Err_NONE;
    try {
        s.open();
    } catch (const StreamFailure&) {
        return PF_Err_NONE;
    }
    const int code = current_language(in_data, params);
    const bool english = is_english(code);
    PassCounts counts;
    // Two names serve as a probe for the whole panel: if either is not in the current language,
    // all the controls are renamed.
    if (!stream_named(s, pid::kAnimationGroup, localized_name(pid::kAnimationGroup, code, "")) ||
        !stream_named(s, pid::kLanguage, localized_name(pid::kLanguage, code, ""))) {
        counts.errors += rename_controls(s, params, code);
    }
    for (const ParamId id : {pid::kCreaseCount, pid::kCreaseDeletionState, pid::kMasterCreaseIndex,
                             pid::kRemoveLastCrease}) {
        set_hidden(s, id, true, counts);
    }
    const int master = master_slot(params);
    int position = 0;
    for (int k = 0; k < kCreaseSlots; ++k) {
        const bool active = slot_active(params, k);
        const bool hidden = !active;
        // A master whose checkbox is still on is no follower, so its style fields stay visible.
        const bool follower = k > 0 && k != master && slot_synced(params, k);
        bool changed = set_hidden(s, group_marker(k), hidden, counts);
        // The |= form makes every call run; a short-circuiting || would stop setting flags after
        // the first change.
        changed |= set_hidden(s, delete_button(k), hidden, counts);
        if (k >= 1) changed |= set_hidden(s, sync_checkbox(k), hidden || k == master, counts);
        for (int f = 0; f < kCreaseFieldCount; ++f) {
            const bool style_hidden = follower && !is_line_field(f);
            changed |= set_hidden(s, crease_param(k, f), hidden || style_hidden, counts);
        }
        // Live slots are numbered without gaps: with 0 and 2 active, slot 2 shows as 2. A hidden
        // slot falls back to its own place, k + 1.
        const int number = active ? ++position : k + 1;
        const std::string group_name = crease_group_name(number, english);
        if (changed &&
            update_definition(in_data, params, group_marker(k), group_name) != PF_Err_NONE) {
            ++counts.errors;
        }
        counts.errors += rename_if_needed(s, params, group_marker(k), group_name);
        if (k >= 1) {
            for (int f = 0; f < kCreaseFieldCount; ++f) {
                counts.errors += rename_if_needed(s, params, crease_param(k, f),
                                                  crease_field_name(number, f, english));
            }
        }
    }
    // A pass that finds everything in place writes no log line.
    if (counts.changed > 0 || counts.errors > 0) {
        char line[180];
        std::snprintf(line, sizeof line,
                      "crease sync visibility count=%d changed_streams=%d errors=%d",
                      crease_count(params), counts.changed, counts.errors);
        log_line(line);
    }
    return PF_Err_NONE;
}

}  // namespace korvane
