/*
 * Checks how the interface language is chosen and how texts are prepared for the host. The host's
 * language comes from the application's tag, or from the system when that suite is missing. An
 * InterfaceLanguageScope then keeps a language and its instance as a per-thread pair for one
 * command, and puts the earlier pair back when it ends. The HostText tests cover the last step:
 * conversion to the legacy code page, cutting to a byte limit, and pointers that stay valid.
 */
#include "host/interface_language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "host/effect_main.h"
#include "host/host_text.h"
#include "params/param_ids.h"
#include "support/fake_host.h"

namespace korvane {
namespace {

using test::ScopedEnv;

// The first two letters decide, in either case and with any region after them. A tag too short to
// hold "zh" counts as English.
TEST(HostLanguage, ReadsTheApplicationsTag) {
    test::FakeHost host{{.effect_main = &EffectMain}};
    const std::pair<const char*, int> cases[] = {
        {"zh_CN", kLanguageChinese}, {"ZH", kLanguageChinese},    {"zH-TW", kLanguageChinese},
        {"en_US", kLanguageEnglish}, {"fr_FR", kLanguageEnglish}, {"z", kLanguageEnglish},
        {"", kLanguageEnglish},
    };
    for (const auto& [tag, code] : cases) {
        host.language_tag = tag;
        EXPECT_EQ(host_language(&host.in), code) << '"' << tag << '"';
    }
}

TEST(HostLanguage, FallsBackToTheSystemLanguage) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows takes the user's interface language from the system, not from LANG";
#endif
    test::FakeHost host{{.effect_main = &EffectMain}};
    // With the suite gone the tag cannot answer, which forces the fallback.
    host.app_suite_available = false;
    // LC_ALL and LC_MESSAGES are unset because a value from the machine running the test could
    // otherwise override LANG.
    const ScopedEnv lc_all("LC_ALL", nullptr);
    const ScopedEnv lc_messages("LC_MESSAGES", nullptr);
    {
        const ScopedEnv lang("LANG", "zh_CN.UTF-8");
        EXPECT_EQ(host_language(&host.in), kLanguageChinese);
        // A null record goes straight to the system language as well.
        EXPECT_EQ(host_language(nullptr), kLanguageChinese);
        const ScopedEnv messages("LC_MESSAGES", "en_GB.UTF-8");
        EXPECT_EQ(host_language(&host.in), kLanguageEnglish) << "LC_MESSAGES comes first";
    }
    const ScopedEnv lang("LANG", "de_DE.UTF-8");
    EXPECT_EQ(host_language(&host.in), kLanguageEnglish);
}

TEST(InterfaceLanguage, TheThreadsPairBelongsToOneInstanceForOneCommand) {
    test::FakeHost host{{.effect_main = &EffectMain}};
    host.setup();
    PF_InData other = host.in;
    // Any distinct address will do: the effect_ref is what tells instances apart, and the rest of
    // the record is a copy.
    other.effect_ref = reinterpret_cast<PF_ProgPtr>(&other);
    host.set_popup(pid::kLanguage, item_of(Language::kEnglish));

    ASSERT_EQ(thread_language_context().language, 0);
    EXPECT_EQ(current_language(host.in, host.params.data()), kLanguageEnglish);
    // With neither a pair nor parameters the answer is Chinese, although the control says English.
    EXPECT_EQ(current_language(host.in, nullptr), kLanguageChinese);
    {
        const InterfaceLanguageScope outer(host.in, host.params.data());
        EXPECT_EQ(thread_language_context().language, kLanguageEnglish);
        EXPECT_EQ(thread_language_context().instance, host.in.effect_ref);
        // The pair holds for this instance even without parameters.
        EXPECT_EQ(current_language(host.in, nullptr), kLanguageEnglish);
        {
            // Another instance whose control says Chinese.
            host.set_popup(pid::kLanguage, item_of(Language::kChinese));
            // Both instances share one parameter array, so the control was switched just before
            // this scope reads it.
            const InterfaceLanguageScope inner(other, host.params.data());
            EXPECT_EQ(thread_language_context().instance, other.effect_ref);
            EXPECT_EQ(current_language(other, nullptr), kLanguageChinese);
            EXPECT_EQ(current_language(host.in, nullptr), kLanguageChinese)
                << "the pair names the other instance; no parameters: Chinese";
        }
        EXPECT_EQ(thread_language_context().instance, host.in.effect_ref);
        // The control still says Chinese here, so English can only come from the pair that the
        // inner scope put back.
        EXPECT_EQ(thread_language_context().language, kLanguageEnglish);
        {
            // Same instance again: the pair is kept, not recomputed.
            const InterfaceLanguageScope again(host.in, host.params.data());
            // Reading the control again would give Chinese; English shows that a nested scope for
            // the same instance keeps the pair.
            EXPECT_EQ(thread_language_context().language, kLanguageEnglish);
        }
        // Other threads have their own, empty pair.
        int seen = -1;
        // Joined at once, so `seen` is written before it is read. It starts at -1, which makes the
        // 0 below an answer from the thread.
        std::thread([&] { seen = thread_language_context().language; }).join();
        EXPECT_EQ(seen, 0);
    }
    EXPECT_EQ(thread_language_context().language, 0);
    EXPECT_EQ(thread_language_context().instance, nullptr);
}

TEST(InterfaceLanguage, InterfaceCommandsPutThePairBack) {
    test::FakeHost host{{.effect_main = &EffectMain}};
    host.setup();
    host.set_popup(pid::kLanguage, item_of(Language::kEnglish));
    for (PF_Cmd cmd : {PF_Cmd_UPDATE_PARAMS_UI, PF_Cmd_EVENT}) {
        EXPECT_EQ(host.call(cmd), PF_Err_NONE);
        // A pair left behind would give a later command on this thread the wrong language.
        EXPECT_EQ(thread_language_context().language, 0);
    }
    PF_UserChangedParamExtra changed{host_index(pid::kUnfoldProgress)};
    EXPECT_EQ(host.call(PF_Cmd_USER_CHANGED_PARAM, &changed), PF_Err_NONE);
    EXPECT_EQ(thread_language_context().language, 0);
}

TEST(HostText, ConvertsToTheLegacyCodePageAndKeepsTheResult) {
    // Held by reference across the later conversions, so a cached text must not move or be dropped
    // when others are added.
    const std::string& chinese = to_host_text("语言");
    // Two characters of two bytes each, where UTF-8 needs six bytes in all.
    EXPECT_EQ(chinese, "\xD3\xEF\xD1\xD4");
    EXPECT_EQ(&to_host_text("语言"), &chinese) << "one cached text per input";
    EXPECT_EQ(to_host_text("Unfold Progress"), "Unfold Progress");
    EXPECT_EQ(to_host_text(""), "");
    // Not UTF-8: handed back unchanged.
    EXPECT_EQ(to_host_text("bad \xFF text"), "bad \xFF text");
}

TEST(HostText, CutsOnlyAtCharacterBoundaries) {
    EXPECT_EQ(cut_utf8("Unfold Progress", 31), "Unfold Progress");
    EXPECT_EQ(cut_utf8("abcdef", 3), "abc");
    // Three bytes a character: 31 bytes hold ten whole characters.
    const std::string eleven = "一二三四五六七八九十百";
    // 31 / 3 leaves one byte over. Ten characters take 30 bytes, and the odd byte is dropped
    // instead of starting a broken eleventh.
    EXPECT_EQ(cut_utf8(eleven, 31), "一二三四五六七八九十");
    // Two bytes cannot hold even one of these characters, so nothing is left.
    EXPECT_EQ(cut_utf8(eleven, 2), "");
    EXPECT_EQ(cut_utf8(eleven, 33), eleven);
}

TEST(HostText, StableTextsOutliveTheirSource) {
    const char* a = nullptr;
    {
        std::string label = "Retry GPU";
        a = stable_text(label);
        // Overwrites the source, which is then destroyed at the end of the block; the pointer must
        // survive both.
        label.assign("changed");
    }
    EXPECT_STREQ(a, "Retry GPU");
    // Compares addresses, not text: equal texts share one stored copy.
    EXPECT_EQ(stable_text("Retry GPU"), a);
}

}  // namespace
}  // namespace korvane
