#include "params/crease_names.h"

#include <array>

namespace korvane {

namespace {

constexpr std::array<const char*, kCreaseFieldCount> kSuffixEn = {
    "Strength", "Start", "End", "Width", "Shadow", "Highlight", "Ink Wear", "Cracks", "Seed",
};
constexpr std::array<const char*, kCreaseFieldCount> kSuffixZh = {
    "强度", "起点", "终点", "宽度", "阴影", "高光", "掉墨", "裂纹", "种子",
};

}  // namespace

const char* crease_field_suffix(int field, bool english) {
    if (field < 0 || field >= kCreaseFieldCount) return "";
    return english ? kSuffixEn[field] : kSuffixZh[field];
}

std::string crease_group_name(int number, bool english) {
    // The Chinese group name keeps a space before the number; the field names
    // below do not.
    return (english ? "Crease " : "折痕 ") + std::to_string(number);
}

std::string crease_field_name(int number, int field, bool english) {
    if (english) return "Crease " + std::to_string(number) + " " + crease_field_suffix(field, true);
    return "折痕" + std::to_string(number) + crease_field_suffix(field, false);
}

}  // namespace korvane
