// The control list outside the crease template, in host order from host
// index 1. The host stores values by position, so rows are never reordered,
// renumbered or removed; a new control goes at the end, inside a group of its
// own, with the next free ParamId. This list is the one place a ParamId is written down: code names
// controls through param_ids.h, and the counts below follow from the list.
#pragma once

#include <iterator>
#include <string_view>

#include "params/param_table_data.h"

namespace korvane::param_rows {

// Arguments follow the field order of ParamEntry: valid range, slider range, decimals, default,
// then flag letters. Horizontal Shake accepts 0 to 100 while its slider spans 0 to 24. A row's
// position decides its place in the host and its ParamId has no say in it: Language is 285 yet
// comes first. Group markers nest like brackets, so 1200 stays open around 1000 to 1001, 1060 to
// 1061 and 1070 to 1071 until 1201 closes it. A start without its end, or ends in the wrong order,
// would change the group of the rows that follow.
inline constexpr ParamEntry kListed[] = {
    language_popup(285, "语言", "Language", "中文|English", 1, "STC"),
    group_start(1200, "动画", "Animation"),
    float_slider(1, "展开进度", "Unfold Progress", {0, 100}, {0, 100}, 1, 100, "%"),
    group_start(1000, "折叠设置", "Folding"),
    popup(2, "折叠步数", "Folding Steps", "8|10|12", 3, ""),
    slider(3, "折法种子", "Fold Seed", {1, 9999}, {1, 100}, 7, ""),
    popup(288, "收拢形态", "Folded Form", "自动（按种子）|方形|近圆形|不规则|三角形", 1, "SC"),
    popup(4, "同时折叠上限", "Max Concurrent Folds", "1|2|3", 3, ""),
    checkbox(286, "焦点", "Focus", 0, "S"),
    point(287, "焦点位置", "Focus Position", {50, 50}, "SD"),
    popup(57, "轮廓模式", "Contour Mode", "自动|锁定轮廓", 1, "STC"),
    button(58, "轮廓参考", "Contour Reference", "重新读取轮廓", "SDC"),
    float_slider(59, "轮廓参考时间", "Contour Reference Time", {-360000, 360000}, {-360000, 360000},
                 3, 0, "TH"),
    group_end(1001),
    group_start(1060, "手动抖动", "Manual Shake"),
    float_slider(38, "水平抖动", "Horizontal Shake", {0, 100}, {0, 24}, 1, 0, "S"),
    float_slider(39, "垂直抖动", "Vertical Shake", {0, 100}, {0, 24}, 1, 0, "S"),
    float_slider(40, "旋转幅度", "Rotation Amount", {0, 20}, {0, 5}, 1, 0, "S"),
    float_slider(41, "抖动频率", "Shake Frequency", {1, 30}, {1, 20}, 1, 8, "D"),
    slider(42, "抖动种子", "Shake Seed", {1, 9999}, {1, 100}, 7, "D"),
    popup(43, "抖动方式", "Shake Style", "平滑|跳动", 2, "DC"),
    popup(44, "作用范围", "Shake Scope", "全程|仅折叠中", 1, "DC"),
    group_end(1061),
    group_start(1070, "定格与节奏", "Stop Motion & Timing"),
    popup(45, "动画模式", "Animation Mode", "连续动画|定格动画", 1, "SC"),
    float_slider(46, "定格帧率", "Stop Motion FPS", {1, 60}, {1, 30}, 1, 12, "D"),
    slider(47, "旧版保持帧数", "Legacy Hold Frames", {1, 12}, {1, 6}, 2, "H"),
    checkbox(48, "素材同步定格", "Hold Content Frames", 0, "D"),
    group_end(1071),
    group_end(1201),
    group_start(1210, "纸张样式", "Paper Style"),
    group_start(1010, "纸张材质", "Paper Material"),
    popup(53, "纸张外观预设", "Paper Preset",
          "自定义|干净白纸|牛皮纸|旧信纸|报纸印刷|做旧海报|毛边手工纸", 1, "STC"),
    layer(54, "正面素材", "Front Content", ""),
    layer(55, "背面素材", "Back Content", ""),
    checkbox(56, "背面镜像", "Mirror Back Content", 0, ""),
    color(5, "纸张背面", "Paper Back Color", {240, 240, 240}, "S"),
    float_slider(10, "纸纹强度", "Texture Strength", {0, 100}, {0, 100}, 0, 0, "S%"),
    layer(84, "纸纹素材", "Texture Source", "D"),
    float_slider(11, "纸纹大小", "Texture Scale", {25, 400}, {25, 200}, 0, 100, "SD%"),
    float_slider(12, "纸纹明暗", "Texture Brightness", {-50, 50}, {-50, 50}, 0, 0, "SD"),
    float_slider(85, "纸纹水平位置", "Texture Horizontal Position", {-200, 200}, {-100, 100}, 1, 0,
                 "SD%"),
    float_slider(86, "纸纹垂直位置", "Texture Vertical Position", {-200, 200}, {-100, 100}, 1, 0,
                 "SD%"),
    angle(87, "纸纹旋转", "Texture Rotation", 0, "D"),
    popup(88, "纸纹混合", "Texture Blend", "原纸纹|正片叠底|柔光", 1, "DC"),
    float_slider(22, "细褶皱强度", "Wrinkle Strength", {0, 100}, {0, 100}, 0, 0, "S%"),
    float_slider(23, "细褶皱大小", "Wrinkle Scale", {25, 400}, {25, 200}, 0, 100, "SD%"),
    group_end(1011),
    group_start(1110, "底纸与照片", "Base Paper & Photo"),
    popup(77, "纸张形状", "Paper Shape", "原图轮廓|矩形底纸", 1, "C"),
    color(78, "底纸颜色", "Base Paper Color", {246, 243, 234}, ""),
    float_slider(83, "照片不透明度", "Photo Opacity", {0, 100}, {0, 100}, 0, 100, "%"),
    float_slider(79, "照片水平位置", "Photo Horizontal Position", {-200, 200}, {-100, 100}, 1, 0,
                 "%"),
    float_slider(80, "照片垂直位置", "Photo Vertical Position", {-200, 200}, {-100, 100}, 1, 0,
                 "%"),
    float_slider(81, "照片缩放", "Photo Scale", {1, 800}, {10, 200}, 1, 100, "%"),
    angle(82, "照片旋转", "Photo Rotation", 0, ""),
    group_end(1111),
    group_end(1211),
    group_start(1220, "折痕与毛边", "Creases & Edges"),
    group_start(1120, "旧折痕与裂纹", "Old Creases & Cracks"),
    slider(111, "折痕数量", "Crease Count", {1, 16}, {1, 16}, 1, "STH"),
    slider(264, "折痕删除状态", "Crease Deletion State", {0, 65535}, {0, 65535}, 0, "STH"),
    slider(265, "折痕主控索引", "Master Crease Index", {-1, 15}, {-1, 15}, 0, "STH"),
    button(112, "添加折痕", "Add Crease", "添加折痕", "SC"),
    button(113, "移除末条", "Remove Last Crease", "移除末条", "STDH"),
    group_start(1400, "折痕 1", "Crease 1"),
    // Starts disabled like every delete button; the panel update enables it while
    // crease 1 is live.
    button(266, "删除此折痕", "Delete This Crease", "删除此折痕", "SDC"),
    float_slider(89, "旧折痕强度", "Old Crease Strength", {0, 100}, {0, 100}, 0, 0, "S%"),
    point(90, "折痕起点", "Crease Start", {25, 20}, "SD"),
    point(91, "折痕终点", "Crease End", {75, 80}, "SD"),
    float_slider(92, "旧折痕宽度", "Old Crease Width", {0.5, 64}, {0.5, 32}, 1, 8, "SD"),
    float_slider(93, "折痕凹侧阴影", "Crease Recess Shadow", {0, 100}, {0, 100}, 0, 45, "SD%"),
    float_slider(94, "折痕凸侧高光", "Crease Ridge Highlight", {0, 100}, {0, 100}, 0, 25, "SD%"),
    float_slider(95, "折痕掉墨", "Crease Ink Wear", {0, 100}, {0, 100}, 0, 35, "SD%"),
    float_slider(96, "折痕细裂纹", "Crease Fine Cracks", {0, 100}, {0, 100}, 0, 50, "SD%"),
    slider(97, "旧折痕种子", "Old Crease Seed", {1, 9999}, {1, 100}, 7, "SD"),
    group_end(1401),
    // Crease slots 1..15 are inserted here (host indices 78..272).
    group_end(1121),
    group_start(1020, "轮廓与白边", "Contour & White Border"),
    float_slider(49, "纸边破损强度", "Edge Damage Strength", {0, 100}, {0, 100}, 0, 0, "S%"),
    float_slider(50, "破损深度", "Damage Depth", {0, 64}, {0, 24}, 1, 8, "SD"),
    float_slider(51, "破损大小", "Damage Scale", {1, 64}, {1, 24}, 1, 6, "SD"),
    slider(52, "破损种子", "Damage Seed", {1, 9999}, {1, 100}, 7, "SD"),
    float_slider(13, "内侧白边宽度", "Inner Border Width", {0, 64}, {0, 24}, 1, 0, "S"),
    color(14, "白边颜色", "Border Color", {255, 255, 255}, "SD"),
    float_slider(15, "白边柔化", "Border Softness", {0, 4}, {0, 4}, 1, 1, "SD"),
    group_end(1021),
    group_start(1090, "多层撕纸边缘", "Layered Torn Edges"),
    float_slider(60, "撕纸强度", "Tear Strength", {0, 100}, {0, 100}, 0, 0, "S%"),
    float_slider(61, "撕纸宽度", "Tear Width", {1, 64}, {1, 32}, 1, 12, "SD"),
    float_slider(62, "边缘参差", "Edge Roughness", {0, 100}, {0, 100}, 0, 55, "SD%"),
    popup(63, "纸层数量", "Paper Layers", "1|2|3", 3, "SD"),
    color(64, "纸层颜色", "Paper Layer Color", {245, 241, 230}, "SD"),
    float_slider(65, "纸层阴影", "Paper Layer Shadow", {0, 100}, {0, 100}, 0, 35, "SD%"),
    slider(66, "撕纸种子", "Tear Seed", {1, 9999}, {1, 100}, 7, "SD"),
    group_end(1091),
    group_start(1100, "纸边细纤维", "Fine Edge Fibers"),
    float_slider(67, "纤维强度", "Fiber Strength", {0, 100}, {0, 100}, 0, 0, "S%"),
    float_slider(68, "纤维密度", "Fiber Density", {0, 100}, {0, 100}, 0, 45, "SD%"),
    float_slider(69, "纤维长度", "Fiber Length", {0.5, 32}, {0.5, 16}, 1, 6, "SD"),
    float_slider(70, "纤维粗细", "Fiber Width", {0.1, 3}, {0.1, 1.5}, 2, 0.6, "SD"),
    color(71, "纤维颜色", "Fiber Color", {245, 241, 230}, "SD"),
    slider(72, "纤维种子", "Fiber Seed", {1, 9999}, {1, 100}, 7, "SD"),
    float_slider(73, "纤维成簇程度", "Fiber Clumping", {0, 200}, {0, 200}, 0, 100, "SD%"),
    float_slider(74, "纤维弯曲程度", "Fiber Bend", {0, 200}, {0, 200}, 0, 100, "SD%"),
    float_slider(75, "纤维方向散布", "Fiber Direction Spread", {0, 200}, {0, 200}, 0, 100, "SD%"),
    float_slider(76, "纤维尖端渐细", "Fiber Tip Taper", {0, 100}, {0, 100}, 0, 100, "SD%"),
    group_end(1101),
    group_end(1221),
    group_start(1230, "表面痕迹", "Surface Marks"),
    group_start(1040, "污渍与印刷磨损", "Stains & Print Wear"),
    float_slider(24, "污渍强度", "Stain Strength", {0, 100}, {0, 100}, 0, 0, "S%"),
    float_slider(25, "污渍大小", "Stain Scale", {25, 400}, {25, 200}, 0, 100, "SD%"),
    color(26, "污渍颜色", "Stain Color", {89, 61, 33}, "SD"),
    float_slider(27, "印刷磨损强度", "Print Wear Strength", {0, 100}, {0, 100}, 0, 0, "S%"),
    float_slider(28, "印刷磨损范围", "Print Wear Range", {1, 64}, {1, 32}, 1, 12, "SD"),
    color(29, "印刷磨损底色", "Print Wear Base Color", {240, 235, 219}, "SD"),
    slider(30, "外观种子", "Appearance Seed", {1, 9999}, {1, 100}, 7, "SD"),
    group_end(1041),
    group_start(1130, "水渍、擦痕与粉尘", "Water, Smudges & Dust"),
    float_slider(98, "水渍强度", "Water Stain Strength", {0, 100}, {0, 100}, 0, 0, "S%"),
    float_slider(99, "水渍大小", "Water Stain Scale", {25, 400}, {25, 200}, 0, 100, "SD%"),
    color(100, "水渍颜色", "Water Stain Color", {102, 66, 31}, "SD"),
    slider(101, "水渍种子", "Water Stain Seed", {1, 9999}, {1, 100}, 7, "SD"),
    float_slider(102, "擦痕强度", "Smudge Strength", {0, 100}, {0, 100}, 0, 0, "S%"),
    float_slider(103, "擦痕大小", "Smudge Scale", {25, 400}, {25, 200}, 0, 100, "SD%"),
    angle(104, "擦痕方向", "Smudge Direction", 0, "SD"),
    color(105, "擦痕颜色", "Smudge Color", {61, 54, 46}, "SD"),
    slider(106, "擦痕种子", "Smudge Seed", {1, 9999}, {1, 100}, 11, "SD"),
    float_slider(107, "粉尘强度", "Dust Strength", {0, 100}, {0, 100}, 0, 0, "S%"),
    float_slider(108, "粉尘大小", "Dust Scale", {25, 400}, {25, 200}, 0, 100, "SD%"),
    color(109, "粉尘颜色", "Dust Color", {161, 145, 117}, "SD"),
    slider(110, "粉尘种子", "Dust Seed", {1, 9999}, {1, 100}, 19, "SD"),
    group_end(1131),
    group_start(1050, "印刷与网点", "Print & Halftone"),
    popup(31, "印刷方式", "Print Mode", "关闭|黑白半色调|彩色印刷网点", 1, "SC"),
    float_slider(32, "印刷混合", "Print Mix", {0, 100}, {0, 100}, 0, 100, "SD%"),
    float_slider(33, "网点大小", "Dot Size", {1, 32}, {1, 16}, 1, 6, "SD"),
    float_slider(34, "印刷对比", "Print Contrast", {50, 300}, {50, 200}, 0, 100, "SD%"),
    angle(35, "网点角度", "Dot Angle", 45, "SD"),
    color(36, "印刷纸色", "Print Paper Color", {245, 240, 224}, "SD"),
    color(37, "网点墨色", "Dot Ink Color", {8, 6, 5}, "SD"),
    group_end(1051),
    group_end(1231),
    group_start(1030, "光影与投影", "Lighting & Shadows"),
    float_slider(6, "纸面光影", "Paper Lighting", {0, 100}, {0, 100}, 0, 100, "S%"),
    float_slider(16, "折痕阴影强度", "Fold Shadow Strength", {0, 100}, {0, 100}, 0, 100, "S%"),
    float_slider(17, "背景投影强度", "Drop Shadow Strength", {0, 100}, {0, 100}, 0, 0, "S%"),
    float_slider(18, "投影柔化", "Shadow Softness", {0, 64}, {0, 32}, 1, 12, "SD"),
    float_slider(19, "投影距离", "Shadow Distance", {0, 128}, {0, 64}, 1, 12, "SD"),
    angle(20, "投影方向", "Shadow Direction", 45, "SD"),
    color(21, "投影颜色", "Shadow Color", {0, 0, 0}, "SD"),
    group_end(1031),
    group_start(1080, "视角与质量", "View & Quality"),
    angle(8, "水平视角", "Horizontal View", 0, ""),
    angle(9, "垂直视角", "Vertical View", 0, ""),
    checkbox(7, "边缘抗锯齿", "Edge Antialiasing", 1, ""),
    no_data(283, "渲染状态", "Render Status", "STC"),
    button(284, "GPU 恢复", "GPU Recovery", "重新尝试 GPU", "STC"),
    group_end(1081),
};

// Counts the 160 rows written here, without the 195 that the template adds (13 for each of 15
// slots). A zero-based list position is therefore one less than the host index only up to marker
// 1401; marker 1121 has position 77 but host index 273. The cast to int lets the searches below
// use int positions and -1 for no match.
inline constexpr int kListedCount = static_cast<int>(std::size(kListed));

// Position in the list of the row with ParamId `id` (controls and group
// markers alike); fails constant evaluation when there is none.
constexpr int listed_index(ParamId id) {
    // A plain scan from the front, which the compiler carries out when the call is a constant
    // expression. The result is zero-based: ParamId 285 gives 0 and ParamId 1 gives 2.
    for (int i = 0; i < kListedCount; ++i) {
        // The first match ends the search, so each ParamId has to appear in one row only.
        if (kListed[i].id == id) return i;
    }
    // Constant evaluation cannot continue past a throw, so the compiler rejects the call. Ids made
    // by the template, such as 114, also end here, because their rows are not in this list. The
    // function is constexpr and not consteval, so a call made at run time would throw an ordinary
    // exception of type const char*.
    throw "no row with this ParamId";
}

// The row whose English name is `name_en`; fails constant evaluation when
// there is none, when two rows share the name, or when the row is not of
// `kind`.
// Found by index, not by pointer: GCC cannot compare pointers in a constant
// expression when the undefined-behaviour sanitizer instruments the code.
constexpr const ParamEntry& listed_row(std::string_view name_en, ParamKind kind) {
    // Stands for no match yet. Positions start at 0, so -1 cannot be mistaken for one.
    int found = -1;
    // The scan goes on to the last row even after a match, since that is the only way to notice a
    // second row with the same name.
    for (int i = 0; i < kListedCount; ++i) {
        // Compares characters and not addresses, because the row's name is turned into a
        // string_view for the comparison. The match is exact, so a difference in case or spacing
        // counts as another name. The conversion reads up to the terminating zero, so a row's
        // English name must not be null.
        if (name_en != kListed[i].name_en) continue;
        // The kind plays no part in this test, so a slider and a group with the same name fail
        // here even though the caller asked for just one of the two. A new group therefore needs a
        // name that differs from those of the controls inside it. Names are tested when a lookup
        // asks for them.
        if (found >= 0) throw "two rows share this name";
        found = i;
    }
    // A misspelt name, or one changed in the list alone, ends here. Without the test the -1 would
    // be used as an index in front of the array.
    if (found < 0) throw "no row with this name";
    // The kind decides which accessor fits a control: ParamSnapshot reads float sliders and
    // integer sliders from different members of the host's value union. When a row changes its
    // kind, this stops the build at the constant that still names the old one, which is the moment
    // to look at the code that reads the value.
    if (kListed[found].kind != kind) throw "the row is of another kind";
    // Refers to an element of kListed itself, which lasts for the whole program, so callers may
    // keep the reference or read fields from it in a constant expression.
    return kListed[found];
}

}  // namespace korvane::param_rows
