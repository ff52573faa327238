#include "host/control_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "host/language.h"
#include "host/translation.h"
#include "params/param_ids.h"

namespace korvane {
namespace {

constexpr int kZh = kLanguageChinese;
constexpr int kEn = kLanguageEnglish;

int count_bars(std::string_view s) {
    return static_cast<int>(std::count(s.begin(), s.end(), '|'));
}

TEST(Translation, PairsAreUniqueAndComplete) {
    std::set<std::string_view> seen;
    for (const TranslationPair& p : translation_table()) {
        SCOPED_TRACE(p.zh);
        EXPECT_TRUE(seen.insert(p.zh).second) << "duplicate Chinese text";
        EXPECT_STRNE(p.zh, "");
        EXPECT_STRNE(p.en, "");
        EXPECT_STRNE(p.zh, p.en);
        // An item string must keep its item count in both languages.
        EXPECT_EQ(count_bars(p.zh), count_bars(p.en));
        EXPECT_EQ(translate(p.zh, kEn), p.en);
    }
}

// Every pair is some control's name, popup items or button label, or a text
// of the Render Status line (crease groups after the first name themselves,
// so "折痕 1" is the one kept for completeness). A control added with its
// pairs needs no count bumped here, and a pair left behind by a removed text
// shows up.
TEST(Translation, EveryPairBelongsToAControl) {
    std::set<std::string_view> texts = {"折痕 1", "CPU / 等待自动重试", "GPU / 降低抗锯齿后恢复",
                                        "GPU / 正常", "GPU / 等待渲染"};
    for (const ParamEntry& e : param_table()) {
        texts.insert(e.name_zh);
        if (e.items_zh) texts.insert(e.items_zh);
        if (e.label_zh) texts.insert(e.label_zh);
    }
    for (const TranslationPair& p : translation_table()) {
        EXPECT_TRUE(texts.contains(p.zh)) << p.zh << " (" << p.en << ") belongs to no control";
    }
}

TEST(Translation, LooksUpExactBytesAndOnlyForEnglish) {
    struct Case {
        const char* text;
        int code;
        const char* expected;
    };
    const Case cases[] = {
        {"语言", kEn, "Language"},
        {"语言", kZh, "语言"},
        {"语言", 0, "语言"},  // no language yet counts as Chinese
        {"语言", 3, "语言"},
        {"语言 ", kEn, "语言 "},  // no trimming
        {"语", kEn, "语"},        // no prefix match
        {"Language", kEn, "Language"},
        {"", kEn, ""},
        {"12", kEn, "12"},  // numbers read the same in both languages
        {"12", kZh, "12"},
        {"8|10|12", kEn, "8|10|12"},
        {"中文|English", kEn, "中文|English"},
        {"平滑", kEn, "平滑"},  // single items translate only as part of their popup's string
        {"平滑|跳动", kEn, "Smooth|Jitter"},
        {"CPU / 等待自动重试", kEn, "CPU / Automatic Retry Pending"},
        {"GPU / 降低抗锯齿后恢复", kEn, "GPU / Reduced AA Recovery"},
        {"GPU / 正常", kEn, "GPU / Ready"},
        {"GPU / 等待渲染", kEn, "GPU / Waiting for Render"},
        {"重新读取轮廓", kEn, "Capture Contour"},
        {"重新尝试 GPU", kEn, "Retry GPU"},
        {"删除此折痕", kEn, "Delete This Crease"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(translate(c.text, c.code), c.expected) << c.text << " code " << c.code;
    }
}

TEST(Translation, EveryButtonLabelHasAnEnglishText) {
    for (const ParamEntry& e : param_table()) {
        if (e.kind != ParamKind::Button) continue;
        EXPECT_NE(translate(e.label_zh, kEn), e.label_zh) << e.id;
    }
}

// Both languages of every name come out of localized_name as the control list
// gives them, crease templates included.
TEST(LocalizedName, AgreesWithTheControlListForEveryEntry) {
    for (const ParamEntry& e : param_table().subspan(1)) {
        if (e.kind == ParamKind::GroupEnd) continue;
        SCOPED_TRACE("ParamId " + std::to_string(e.id));
        EXPECT_EQ(localized_name(e.id, kZh, "?", 0), e.name_zh);
        EXPECT_EQ(localized_name(e.id, kEn, "?", 0), e.name_en);
    }
}

TEST(LocalizedName, CreaseNamesTakeTheGivenOrDerivedNumber) {
    struct Case {
        ParamId id;
        int number;
        const char* en;
        const char* zh;
    };
    const Case cases[] = {
        {1408, 0, "Crease 5", "折痕 5"},
        {crease_param(4, 8), 0, "Crease 5 Seed", "折痕5种子"},
        {1400, 0, "Crease 1", "折痕 1"},
        {1430, 0, "Crease 16", "折痕 16"},
        // Renumbering after a deletion shows consecutive numbers.
        {1408, 3, "Crease 3", "折痕 3"},
        {crease_param(4, 0), 3, "Crease 3 Strength", "折痕3强度"},
        {crease_param(15, 5), 12, "Crease 12 Highlight", "折痕12高光"},
        // The first crease's fields keep their own names whatever the number.
        {pid::kOldCreaseStrength, 4, "Old Crease Strength", "旧折痕强度"},
        {pid::kFirstDeleteButton + 3, 2, "Delete This Crease", "删除此折痕"},
        {pid::kFirstSyncCheckbox + 14, 0, "Sync to First Crease", "同步第一条"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(localized_name(c.id, kEn, "", c.number), c.en) << c.id;
        EXPECT_EQ(localized_name(c.id, kZh, "", c.number), c.zh) << c.id;
    }
}

TEST(LocalizedName, UnnamedIdentifiersFallBackAndTranslate) {
    struct Case {
        ParamId id;
        int code;
        const char* fallback;
        const char* expected;
    };
    const Case cases[] = {
        {282, kEn, "自定义名", "自定义名"},       // no control, no pair
        {282, kEn, "渲染状态", "Render Status"},  // the fallback is translated too
        {1121, kZh, "组尾", "组尾"},              // group ends carry no name
        {1409, kEn, "end", "end"},                // crease group end
        {0, kEn, "", ""},
        {99999, kZh, "x", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(localized_name(c.id, c.code, c.fallback, 0), c.expected) << c.id;
    }
}

TEST(PopupItemText, ItemsInBothLanguages) {
    struct Case {
        ParamId id;
        int code;
        int item;
        const char* expected;
    };
    const Case cases[] = {
        {pid::kFoldedForm, kEn, 4, "Irregular"},
        {pid::kFoldedForm, kZh, 4, "不规则"},
        {pid::kFoldedForm, kEn, 1, "Auto (Seed)"},
        {pid::kFoldedForm, kZh, 1, "自动（按种子）"},
        {pid::kFoldedForm, kEn, 5, "Triangle"},
        {pid::kFoldedForm, kEn, 6, ""},  // past the end
        {pid::kFoldedForm, kEn, 0, ""},
        {pid::kFoldedForm, kEn, -1, ""},
        {pid::kPaperPreset, kEn, 7, "Handmade Torn Paper"},
        {pid::kPaperPreset, kZh, 7, "毛边手工纸"},
        {pid::kPrintMode, kEn, 2, "B&W Halftone"},
        {pid::kContourMode, kEn, 2, "Locked Contour"},
        {pid::kLanguage, kEn, 1, "中文"},  // the Language popup is never translated
        {pid::kLanguage, kZh, 2, "English"},
        {pid::kLanguage, kEn, 3, ""},
        {pid::kFoldingSteps, kEn, 1, ""},  // numeric popups have no item text here
        {pid::kPaperLayers, kZh, 2, ""},
        {pid::kUnfoldProgress, kEn, 1, ""},  // not a popup
        {282, kEn, 1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(popup_item_text(c.id, c.code, c.item), c.expected)
            << c.id << " item " << c.item << " code " << c.code;
    }
}

TEST(PopupItemText, EveryEffectDrawnPopupHasAllItemsInBothLanguages) {
    for (const ParamEntry& e : param_table()) {
        if (e.kind != ParamKind::Popup || !(e.flags & kFlagCustomDrawn)) continue;
        for (int code : {kZh, kEn}) {
            SCOPED_TRACE("ParamId " + std::to_string(e.id) + " code " + std::to_string(code));
            for (int item = 1; item <= e.item_count; ++item) {
                EXPECT_FALSE(popup_item_text(e.id, code, item).empty()) << item;
            }
            EXPECT_TRUE(popup_item_text(e.id, code, e.item_count + 1).empty());
            if (code == kEn && e.id != pid::kLanguage) {
                EXPECT_NE(popup_item_text(e.id, code, 1), popup_item_text(e.id, kZh, 1));
            }
        }
    }
}

}  // namespace
}  // namespace korvane
