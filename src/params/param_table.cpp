/*
 * Lays out the full control list in host order and translates between host positions and ParamIds.
 * Static assertions prove at compile time that the ids fit the lookup ranges and do not collide.
 * The list itself is made at run time, on first use, because the crease names are built as
 * strings: the listed rows are copied in two parts with fifteen generated crease slots between
 * them, and a reverse index is then filled from the result. After that the data is only read.
 */
#include "params/param_table.h"

#include <array>
#include <string>

#include "params/crease_names.h"
#include "params/param_ids.h"
#include "params/param_list.h"

namespace korvane {

namespace {

using namespace param_rows;

using pid::kFirstMarker;
using pid::kLastMarker;

// The template for crease slots 1..15 goes right after crease 1's group.
constexpr int kListedBeforeTemplate = listed_index(pid::kFirstCreaseGroup + 1) + 1;

// Every ParamId of the table, listed or made by the template, in no order.
constexpr std::array<ParamId, kParamCount - 1> all_ids() {
    std::array<ParamId, kParamCount - 1> ids{};
    std::size_t n = 0;
    for (const ParamEntry& e : kListed) ids[n++] = e.id;
    for (int k = 1; k < kCreaseSlots; ++k) {
        const ParamId k_id = static_cast<ParamId>(k);
        ids[n++] = pid::kFirstCreaseGroup + 2 * k_id;
        ids[n++] = pid::kFirstCreaseGroup + 2 * k_id + 1;
        ids[n++] = pid::kFirstDeleteButton + k_id;
        // Sync ids are counted from slot 1, hence the -1: k = 1 gives kFirstSyncCheckbox itself.
        ids[n++] = pid::kFirstSyncCheckbox - 1 + k_id;
        for (int f = 0; f < kCreaseFieldCount; ++f) ids[n++] = crease_param(k, f);
    }
    // A throw reached during constant evaluation stops the build, which catches a template that is
    // too short; one that is too long already fails on the write past the array.
    if (n != ids.size()) throw "the template does not make kCreaseTemplateEntries entries";
    return ids;
}

constexpr bool ids_fit_and_differ() {
    constexpr std::array<ParamId, kParamCount - 1> ids = all_ids();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const ParamId id = ids[i];
        const bool control = id >= 1 && id <= pid::kLastControl;
        const bool marker = id >= kFirstMarker && id <= kLastMarker;
        if (!control && !marker) throw "a ParamId outside the ranges the lookup covers";
        // Two rows with one id would share one index slot in Table, where the later row would
        // replace the earlier. The pairwise comparison costs build time only.
        for (std::size_t j = 0; j < i; ++j) {
            if (ids[j] == id) throw "two rows share a ParamId";
        }
    }
    return true;
}
static_assert(ids_fit_and_differ());

// Crease 1's fields are listed, in field order.
constexpr bool first_crease_listed() {
    for (int f = 0; f < kCreaseFieldCount; ++f) {
        if (listed_index(crease_param(0, f)) != listed_index(crease_param(0, 0)) + f) {
            throw "crease 1's fields are out of order";
        }
    }
    return true;
}
static_assert(first_crease_listed());

// Default line of crease slot k >= 1: alternately vertical (odd k) and
// horizontal (even k), each pair at the next offset from this list, so that
// freshly added creases spread over the sheet instead of stacking.
constexpr std::array<double, 8> kLineOffsets = {50, 25, 75, 38, 62, 18, 82, 45};

// Owns the text that one slot's entries refer to. A short std::string may keep its characters
// inside the object itself, so even a move could leave those pointers dangling.
struct SlotNames {
    std::string group_zh, group_en;
    std::array<std::string, kCreaseFieldCount> field_zh, field_en;
};

// Built once, in place: the entries point into `names`, so the object must
// never be copied or moved.
struct Table {
    std::array<SlotNames, kCreaseSlots> names;
    std::array<ParamEntry, kParamCount> entries;
    // Host position by ParamId, -1 where no entry has that id. Markers have their own array,
    // offset by kFirstMarker.
    std::array<int16_t, pid::kLastControl + 1> control_index;
    std::array<int16_t, kLastMarker - kFirstMarker + 1> marker_index;

    Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
};

// Writes the kCreaseTemplateEntries rows of slot k (1..15) to `out`. All names are assigned before
// the first c_str() is taken, because a later assignment could invalidate the pointer. A row added
// here also needs its id in all_ids() and a larger kCreaseTemplateEntries, by which the
// constructor advances.
void add_crease_slot(int k, SlotNames& names, ParamEntry* out) {
    const int number = k + 1;
    names.group_zh = crease_group_name(number, false);
    names.group_en = crease_group_name(number, true);
    for (int f = 0; f < kCreaseFieldCount; ++f) {
        names.field_zh[f] = crease_field_name(number, f, false);
        names.field_en[f] = crease_field_name(number, f, true);
    }
    auto zh = [&](int f) { return names.field_zh[f].c_str(); };
    auto en = [&](int f) { return names.field_en[f].c_str(); };
    const ParamId field0 = crease_param(k, 0);

    // Two slots share each offset: k = 1 and 2 use 50, k = 3 and 4 use 25, and k = 15 reaches the
    // last one, 45. Slot 3 thus runs from (25, 12) to (25, 88) and slot 4 from (12, 25) to (88,
    // 25).
    const double p = kLineOffsets[((k - 1) / 2) % kLineOffsets.size()];
    const bool vertical = (k % 2) == 1;
    const Percent2 start = vertical ? Percent2{p, 12} : Percent2{12, p};
    const Percent2 end = vertical ? Percent2{p, 88} : Percent2{88, p};

    const ParamId group = pid::kFirstCreaseGroup + 2 * static_cast<ParamId>(k);
    const ParamId k_id = static_cast<ParamId>(k);
    int i = 0;
    out[i++] = group_start(group, names.group_zh.c_str(), names.group_en.c_str(), "H");
    out[i++] = button(pid::kFirstDeleteButton + k_id, "删除此折痕", "Delete This Crease",
                      "删除此折痕", "SDHC");
    out[i++] = checkbox(pid::kFirstSyncCheckbox - 1 + k_id, "同步第一条", "Sync to First Crease", 0,
                        "STDH");
    out[i++] = float_slider(field0 + 0, zh(0), en(0), {0, 100}, {0, 100}, 0, 70, "SDH%");
    out[i++] = point(field0 + 1, zh(1), en(1), start, "SDH");
    out[i++] = point(field0 + 2, zh(2), en(2), end, "SDH");
    out[i++] = float_slider(field0 + 3, zh(3), en(3), {0.5, 64}, {0.5, 32}, 1, 8, "SDH");
    out[i++] = float_slider(field0 + 4, zh(4), en(4), {0, 100}, {0, 100}, 0, 45, "SDH%");
    out[i++] = float_slider(field0 + 5, zh(5), en(5), {0, 100}, {0, 100}, 0, 25, "SDH%");
    out[i++] = float_slider(field0 + 6, zh(6), en(6), {0, 100}, {0, 100}, 0, 35, "SDH%");
    out[i++] = float_slider(field0 + 7, zh(7), en(7), {0, 100}, {0, 100}, 0, 50, "SDH%");
    // The default differs by slot, from 8 for k = 1 to 22 for k = 15.
    out[i++] = slider(field0 + 8, zh(8), en(8), {1, 9999}, {1, 100}, k + 7, "SDH");
    out[i++] = group_end(group + 1, "H");
}

Table::Table() {
    const std::span<const ParamEntry> listed = kListed;
    int at = 0;
    entries[at++] = layer(kNoParam, "", "", "");  // the effect's input layer
    for (int i = 0; i < kListedBeforeTemplate; ++i) entries[at++] = listed[i];
    for (int k = 1; k < kCreaseSlots; ++k) {
        add_crease_slot(k, names[k], &entries[at]);
        at += kCreaseTemplateEntries;
    }
    for (int i = kListedBeforeTemplate; i < kListedCount; ++i) entries[at++] = listed[i];

    // Absent ids need -1 because 0 is a real position, that of the input layer.
    control_index.fill(-1);
    marker_index.fill(-1);
    for (int index = 1; index < kParamCount; ++index) {
        const ParamId id = entries[index].id;
        if (id >= 1 && id <= pid::kLastControl) {
            control_index[id] = static_cast<int16_t>(index);
        } else if (id >= kFirstMarker && id <= kLastMarker) {
            marker_index[id - kFirstMarker] = static_cast<int16_t>(index);
        }
    }
}

// The function-local static is constructed in place on the first call, so nothing copies it, and
// references into it stay valid until the program ends.
const Table& table() {
    static const Table t;
    return t;
}

}  // namespace

std::span<const ParamEntry> param_table() {
    return table().entries;
}

int host_index(ParamId id) {
    const Table& t = table();
    if (id >= 1 && id <= pid::kLastControl) return t.control_index[id];
    if (id >= kFirstMarker && id <= kLastMarker) return t.marker_index[id - kFirstMarker];
    return -1;
}

ParamId param_at(int index) {
    if (index < 1 || index >= kParamCount) return kNoParam;
    return table().entries[index].id;
}

// Never yields the input layer's entry, since the index is filled from position 1 on.
const ParamEntry* find_param(ParamId id) {
    const int index = host_index(id);
    return index < 0 ? nullptr : &table().entries[index];
}

}  // namespace korvane
