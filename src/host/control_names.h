// Control names and popup item texts in an interface language.
#pragma once

#include <string>
#include <string_view>

#include "params/param_table.h"

namespace korvane {

// Name of a control or group marker in language `code`. Crease groups and the
// fields of crease slots 1..15 are formatted with `number`, or with the slot's
// own crease number (slot + 1) when `number` is 0; renumbering passes the
// shown number. Any other identifier takes its Chinese name from the control
// table, or `fallback` when it has none (group ends, unknown identifiers),
// and is then translated.
std::string localized_name(ParamId id, int code, std::string_view fallback, int number = 0);

// Text of item `item` (from 1) of an effect-drawn popup in language `code`:
// the popup's item string, translated as a whole, split at "|". Empty for an
// item outside the list, for an identifier that is not such a popup, and for
// the numeric popups, which the host draws with their fixed labels. The
// Language popup's items read the same in both languages. The result views
// static storage.
std::string_view popup_item_text(ParamId id, int code, int item);

}  // namespace korvane
