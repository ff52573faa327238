/*
 * Turns a control's id into its displayed name and a popup's item number into its text. Crease
 * names are built from a number, while other names start as Chinese text and go through translate.
 */
#include "host/control_names.h"

#include "host/language.h"
#include "host/translation.h"
#include "params/crease_names.h"
#include "params/param_ids.h"

namespace korvane {

std::string localized_name(ParamId id, int code, std::string_view fallback, int number) {
    const bool english = is_english(code);
    const int slot = param_slot(id);
    if (slot >= 0) {
        const int shown = number != 0 ? number : slot + 1;
        const bool group_start = id >= pid::kFirstCreaseGroup && id % 2 == 0;
        if (group_start) return crease_group_name(shown, english);
        const ParamId field0 = crease_param(slot, 0);
        // Slot 0 is left out, so its fields take their names from the table like ordinary
        // controls.
        if (slot > 0 && id >= field0 && id < field0 + kCreaseFieldCount) {
            return crease_field_name(shown, static_cast<int>(id - field0), english);
        }
    }

    std::string_view zh = fallback;
    if (id >= pid::kFirstDeleteButton && id <= pid::kFirstDeleteButton + 15) {
        zh = "删除此折痕";
    } else if (id >= pid::kFirstSyncCheckbox && id <= pid::kFirstSyncCheckbox + 14) {
        zh = "同步第一条";
    } else if (const ParamEntry* entry = find_param(id); entry && *entry->name_zh != '\0') {
        zh = entry->name_zh;
    }
    return std::string(translate(zh, code));
}

std::string_view popup_item_text(ParamId id, int code, int item) {
    const ParamEntry* entry = find_param(id);
    if (!entry || entry->kind != ParamKind::Popup || !entry->items_zh || item < 1) return {};
    // Only effect-drawn popups change their items with the language; the
    // others are numeric.
    if (!(entry->flags & kFlagCustomDrawn)) return {};
    std::string_view items = entry->items_zh;
    // The whole list is translated before it is split, so a translation must keep the same items
    // in the same order.
    if (id != pid::kLanguage) items = translate(items, code);

    // Drops one item per step. For "A|B|C" and item 2, "A|" goes and "B" is returned; item 4 finds
    // no third bar and gives an empty view.
    for (int n = 1; n < item; ++n) {
        const size_t bar = items.find('|');
        if (bar == std::string_view::npos) return {};
        items.remove_prefix(bar + 1);
    }
    return items.substr(0, items.find('|'));
}

}  // namespace korvane
