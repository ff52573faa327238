/*
 * Carries out one textual crease edit by pressing the controls a user would press. Text and crease
 * number are checked before the host is changed, and the number is translated from the panel's
 * count to a fixed slot, from which the control's id follows. A refusal by the effect comes back
 * as a ToolError quoting the edit.
 */
#include "render/crease_edits.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "params/param_ids.h"
#include "render/text_util.h"
#include "render/tool_error.h"

namespace korvane::render {

namespace {

// The slots the panel shows, in the order it numbers them.
std::vector<int> shown_slots(const sim::Host& host) {
    const int count =
        std::clamp(static_cast<int>(host.number_at(sim::Id{pid::kCreaseCount}, 0)), 1, 16);
    const int deleted = static_cast<int>(host.number_at(sim::Id{pid::kCreaseDeletionState}, 0));
    std::vector<int> slots;
    for (int k = 0; k < count; ++k) {
        // Bit k marks slot k as deleted. With a count of 4 and only bit 1 set, the slots are 0, 2
        // and 3, so the panel's crease 2 is slot 2.
        if ((deleted & (1 << k)) == 0) slots.push_back(k);
    }
    return slots;
}

void press(sim::Host& host, A_long id, const std::string& edit) {
    const sim::CommandResult r = host.user_changed_param(sim::Id{id});
    if (r.err != PF_Err_NONE) {
        throw ToolError("crease edit '" + edit + "': the effect refused it (error " +
                        std::to_string(r.err) + (r.message.empty() ? "" : ": " + r.message) + ")");
    }
}

}  // namespace

void apply_crease_edit(sim::Host& host, const std::string& edit) {
    const std::string t = lower(trim(edit));
    const std::size_t space = t.find_first_of(" :");
    // Without a separator, space is npos and the verb is the whole text.
    const std::string verb = t.substr(0, space);
    if (verb == "add" && space == std::string::npos) {
        // Deleted slots are not in this list, so they do not count towards the limit.
        if (shown_slots(host).size() >= 16) {
            throw ToolError("crease edit '" + edit + "': sixteen creases are the most there are");
        }
        press(host, pid::kAddCrease, edit);
        return;
    }
    const std::optional<long long> parsed =
        space == std::string::npos ? std::nullopt : parse_count(trim(t.substr(space + 1)));
    // An add followed by anything else also ends here, as it did not match above.
    if ((verb != "delete" && verb != "unsync") || !parsed) {
        throw ToolError("crease edit '" + edit +
                        "': write add, delete N or unsync N (N as the panel numbers creases)");
    }
    const long long number = *parsed;
    const std::vector<int> slots = shown_slots(host);
    if (number < 1 || number > static_cast<long long>(slots.size())) {
        throw ToolError("crease edit '" + edit + "': there " +
                        (slots.size() == 1 ? std::string("is 1 crease")
                                           : "are " + std::to_string(slots.size()) + " creases"));
    }
    const int slot = slots[static_cast<std::size_t>(number - 1)];
    if (verb == "delete") {
        press(host, static_cast<A_long>(pid::kFirstDeleteButton + slot), edit);
        return;
    }
    if (slot == 0) {
        throw ToolError("crease edit '" + edit + "': the first crease follows no other");
    }
    // Slot 0 has no sync checkbox, so the ids start with slot 1: slot 3 is the first id plus 2.
    const sim::Id sync{static_cast<A_long>(pid::kFirstSyncCheckbox + slot - 1)};
    // Only a checkbox that goes off tells the effect anything.
    if (host.number_at(sync, 0) == 0) return;
    // The value goes off before the effect is told, so that the effect finds the new state when it
    // handles the change.
    host.set(sync, 0.0);
    press(host, sync.value, edit);
}

}  // namespace korvane::render
