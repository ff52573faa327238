/*
 * Translates the effect's Chinese interface texts into English by looking them up in one fixed
 * table. The table is written in the order of the controls; the first English lookup makes a
 * sorted copy, and translate searches that copy by binary search. Texts are matched whole and byte
 * for byte, so a row must repeat exactly the string the caller passes. A text without a row comes
 * back unchanged, which makes a missing translation visible but harmless.
 */
#include "host/translation.h"

#include <algorithm>
#include <array>
#include <vector>

#include "host/language.h"

namespace korvane {

namespace {

// Control and group names, button labels, popup item strings (whole, "|"
// separated) and render status texts. Numbers and the Language popup's items
// read the same in both languages and are deliberately absent.
constexpr TranslationPair kPairs[] = {
    // Control and group names and button labels.
    {"语言", "Language"},
    {"动画", "Animation"},
    {"展开进度", "Unfold Progress"},
    {"折叠设置", "Folding"},
    {"折叠步数", "Folding Steps"},
    {"折法种子", "Fold Seed"},
    {"收拢形态", "Folded Form"},
    {"同时折叠上限", "Max Concurrent Folds"},
    {"焦点", "Focus"},
    {"焦点位置", "Focus Position"},
    {"轮廓模式", "Contour Mode"},
    {"轮廓参考", "Contour Reference"},
    {"重新读取轮廓", "Capture Contour"},
    {"轮廓参考时间", "Contour Reference Time"},
    {"手动抖动", "Manual Shake"},
    {"水平抖动", "Horizontal Shake"},
    {"垂直抖动", "Vertical Shake"},
    {"旋转幅度", "Rotation Amount"},
    {"抖动频率", "Shake Frequency"},
    {"抖动种子", "Shake Seed"},
    {"抖动方式", "Shake Style"},
    {"作用范围", "Shake Scope"},
    {"定格与节奏", "Stop Motion & Timing"},
    {"动画模式", "Animation Mode"},
    {"定格帧率", "Stop Motion FPS"},
    {"旧版保持帧数", "Legacy Hold Frames"},
    {"素材同步定格", "Hold Content Frames"},
    {"纸张样式", "Paper Style"},
    {"纸张材质", "Paper Material"},
    {"纸张外观预设", "Paper Preset"},
    {"正面素材", "Front Content"},
    {"背面素材", "Back Content"},
    {"背面镜像", "Mirror Back Content"},
    {"纸张背面", "Paper Back Color"},
    {"纸纹强度", "Texture Strength"},
    {"纸纹素材", "Texture Source"},
    {"纸纹大小", "Texture Scale"},
    {"纸纹明暗", "Texture Brightness"},
    {"纸纹水平位置", "Texture Horizontal Position"},
    {"纸纹垂直位置", "Texture Vertical Position"},
    {"纸纹旋转", "Texture Rotation"},
    {"纸纹混合", "Texture Blend"},
    {"细褶皱强度", "Wrinkle Strength"},
    {"细褶皱大小", "Wrinkle Scale"},
    {"底纸与照片", "Base Paper & Photo"},
    {"纸张形状", "Paper Shape"},
    {"底纸颜色", "Base Paper Color"},
    {"照片不透明度", "Photo Opacity"},
    {"照片水平位置", "Photo Horizontal Position"},
    {"照片垂直位置", "Photo Vertical Position"},
    {"照片缩放", "Photo Scale"},
    {"照片旋转", "Photo Rotation"},
    {"折痕与毛边", "Creases & Edges"},
    {"旧折痕与裂纹", "Old Creases & Cracks"},
    {"折痕数量", "Crease Count"},
    {"折痕删除状态", "Crease Deletion State"},
    {"折痕主控索引", "Master Crease Index"},
    {"添加折痕", "Add Crease"},
    {"移除末条", "Remove Last Crease"},
    {"折痕 1", "Crease 1"},
    {"删除此折痕", "Delete This Crease"},
    {"旧折痕强度", "Old Crease Strength"},
    {"折痕起点", "Crease Start"},
    {"折痕终点", "Crease End"},
    {"旧折痕宽度", "Old Crease Width"},
    {"折痕凹侧阴影", "Crease Recess Shadow"},
    {"折痕凸侧高光", "Crease Ridge Highlight"},
    {"折痕掉墨", "Crease Ink Wear"},
    {"折痕细裂纹", "Crease Fine Cracks"},
    {"旧折痕种子", "Old Crease Seed"},
    {"轮廓与白边", "Contour & White Border"},
    {"纸边破损强度", "Edge Damage Strength"},
    {"破损深度", "Damage Depth"},
    {"破损大小", "Damage Scale"},
    {"破损种子", "Damage Seed"},
    {"内侧白边宽度", "Inner Border Width"},
    {"白边颜色", "Border Color"},
    {"白边柔化", "Border Softness"},
    {"多层撕纸边缘", "Layered Torn Edges"},
    {"撕纸强度", "Tear Strength"},
    {"撕纸宽度", "Tear Width"},
    {"边缘参差", "Edge Roughness"},
    {"纸层数量", "Paper Layers"},
    {"纸层颜色", "Paper Layer Color"},
    {"纸层阴影", "Paper Layer Shadow"},
    {"撕纸种子", "Tear Seed"},
    {"纸边细纤维", "Fine Edge Fibers"},
    {"纤维强度", "Fiber Strength"},
    {"纤维密度", "Fiber Density"},
    {"纤维长度", "Fiber Length"},
    {"纤维粗细", "Fiber Width"},
    {"纤维颜色", "Fiber Color"},
    {"纤维种子", "Fiber Seed"},
    {"纤维成簇程度", "Fiber Clumping"},
    {"纤维弯曲程度", "Fiber Bend"},
    {"纤维方向散布", "Fiber Direction Spread"},
    {"纤维尖端渐细", "Fiber Tip Taper"},
    {"表面痕迹", "Surface Marks"},
    {"污渍与印刷磨损", "Stains & Print Wear"},
    {"污渍强度", "Stain Strength"},
    {"污渍大小", "Stain Scale"},
    {"污渍颜色", "Stain Color"},
    {"印刷磨损强度", "Print Wear Strength"},
    {"印刷磨损范围", "Print Wear Range"},
    {"印刷磨损底色", "Print Wear Base Color"},
    {"外观种子", "Appearance Seed"},
    {"水渍、擦痕与粉尘", "Water, Smudges & Dust"},
    {"水渍强度", "Water Stain Strength"},
    {"水渍大小", "Water Stain Scale"},
    {"水渍颜色", "Water Stain Color"},
    {"水渍种子", "Water Stain Seed"},
    {"擦痕强度", "Smudge Strength"},
    {"擦痕大小", "Smudge Scale"},
    {"擦痕方向", "Smudge Direction"},
    {"擦痕颜色", "Smudge Color"},
    {"擦痕种子", "Smudge Seed"},
    {"粉尘强度", "Dust Strength"},
    {"粉尘大小", "Dust Scale"},
    {"粉尘颜色", "Dust Color"},
    {"粉尘种子", "Dust Seed"},
    {"印刷与网点", "Print & Halftone"},
    {"印刷方式", "Print Mode"},
    {"印刷混合", "Print Mix"},
    {"网点大小", "Dot Size"},
    {"印刷对比", "Print Contrast"},
    {"网点角度", "Dot Angle"},
    {"印刷纸色", "Print Paper Color"},
    {"网点墨色", "Dot Ink Color"},
    {"光影与投影", "Lighting & Shadows"},
    {"纸面光影", "Paper Lighting"},
    {"折痕阴影强度", "Fold Shadow Strength"},
    {"背景投影强度", "Drop Shadow Strength"},
    {"投影柔化", "Shadow Softness"},
    {"投影距离", "Shadow Distance"},
    {"投影方向", "Shadow Direction"},
    {"投影颜色", "Shadow Color"},
    {"视角与质量", "View & Quality"},
    {"水平视角", "Horizontal View"},
    {"垂直视角", "Vertical View"},
    {"边缘抗锯齿", "Edge Antialiasing"},
    {"渲染状态", "Render Status"},
    {"GPU 恢复", "GPU Recovery"},
    {"重新尝试 GPU", "Retry GPU"},
    {"同步第一条", "Sync to First Crease"},
    // Popup item strings.
    {"自动（按种子）|方形|近圆形|不规则|三角形",
     "Auto (Seed)|Square|Near-Round|Irregular|Triangle"},
    {"自动|锁定轮廓", "Automatic|Locked Contour"},
    {"平滑|跳动", "Smooth|Jitter"},
    {"全程|仅折叠中", "Always|While Folding"},
    {"连续动画|定格动画", "Continuous|Stop Motion"},
    {"自定义|干净白纸|牛皮纸|旧信纸|报纸印刷|做旧海报|毛边手工纸",
     "Custom|Clean White Paper|Kraft Paper|Old Letter|Newspaper Print|Aged Poster|Handmade Torn "
     "Paper"},
    {"原纸纹|正片叠底|柔光", "Original|Multiply|Soft Light"},
    {"原图轮廓|矩形底纸", "Source Contour|Rectangular Paper"},
    {"关闭|黑白半色调|彩色印刷网点", "Off|B&W Halftone|Color Halftone"},
    // Render status line.
    {"CPU / 等待自动重试", "CPU / Automatic Retry Pending"},
    {"GPU / 降低抗锯齿后恢复", "GPU / Reduced AA Recovery"},
    {"GPU / 正常", "GPU / Ready"},
    {"GPU / 等待渲染", "GPU / Waiting for Render"},
};

// Pairs sorted by Chinese text for binary search, built once.
const std::vector<TranslationPair>& sorted_pairs() {
    // A function-local static is initialised once, even when several threads make the first call
    // together. Afterwards the vector is only read, so lookups need no lock.
    static const std::vector<TranslationPair> sorted = [] {
        // Copies the rows because kPairs is constexpr and cannot be sorted in place;
        // translation_table goes on showing them in their written order.
        std::vector<TranslationPair> v(std::begin(kPairs), std::end(kPairs));
        // The sort is not stable, so Chinese texts must be unique: with two equal ones it would be
        // unspecified which English text translate finds.
        std::sort(v.begin(), v.end(), [](const TranslationPair& a, const TranslationPair& b) {
            // Orders by the bytes of the text, not by any dictionary order. The search in
            // translate must compare the same way, or it would miss rows that exist.
            return std::string_view(a.zh) < std::string_view(b.zh);
        });
        return v;
    }();
    return sorted;
}

}  // namespace

// A view of the static array, without a copy: it stays valid for the whole run and lists the rows
// as written above, not sorted.
std::span<const TranslationPair> translation_table() {
    return kPairs;
}

// The result is a view, either of a table text or of the caller's own `text`. In the second case
// it lives only as long as the caller's buffer, so a caller that keeps it must copy it, as
// render_status_text does.
std::string_view translate(std::string_view text, int code) {
    // The table is written in Chinese, so any other language code gets the text back as it is,
    // without building the sorted copy.
    if (!is_english(code)) return text;
    const std::vector<TranslationPair>& pairs = sorted_pairs();
    // Finds the first row whose Chinese text is not less than `text`. That is the only place a
    // match can stand, but it may also be the next larger row or the end.
    const auto it = std::lower_bound(
        pairs.begin(), pairs.end(), text,
        [](const TranslationPair& p, std::string_view t) { return std::string_view(p.zh) < t; });
    // Both tests are needed. Looking up "语" lands on the row "语言", which is not equal and must not
    // be taken; a text greater than every row lands on the end, which must not be dereferenced.
    // Popup strings follow the same rule: "平滑|跳动" gives "Smooth|Jitter", while "平滑" alone finds
    // nothing.
    if (it != pairs.end() && std::string_view(it->zh) == text) return it->en;
    // Reached by texts left out on purpose, such as numbers, and by a new control whose row has
    // not been added, which then shows its Chinese name in the English interface.
    return text;
}

}  // namespace korvane
