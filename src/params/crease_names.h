// Names of the crease slot controls. Slots 1..15 share one template, so their
// names are formatted from the shown crease number (slot + 1) rather than
// stored; the control table and the language switch both use these.
#pragma once

#include <string>

namespace korvane {

inline constexpr int kCreaseFieldCount = 9;

// Suffix of crease field 0..8 ("Strength" / "强度", ... "Seed" / "种子"), or ""
// outside 0..8.
const char* crease_field_suffix(int field, bool english);

// "Crease 5" / "折痕 5".
std::string crease_group_name(int number, bool english);

// "Crease 5 Seed" / "折痕5种子"; the suffix is empty for a field outside 0..8.
std::string crease_field_name(int number, int field, bool english);

}  // namespace korvane
