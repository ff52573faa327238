/*
 * Covers the commands and the entry point that concern the plug-in as a whole: registration,
 * global setup and setdown, and the About text. The GPU state and the image and geometry caches
 * are shared by the whole process, so the tests compare generation counters before and after a
 * call instead of expecting fixed values. Setup and setdown are checked as a pair: setup advances
 * the fallback generation and leaves the pool alone, setdown does the reverse. The About test
 * follows the choice of language from the instance's control to the host's tag, then to the legacy
 * code page.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "detail/layer_image_cache.h"
#include "geometry/geometry_build.h"
#include "gpu/gpu_state.h"
#include "host/commands.h"
#include "host/effect_main.h"
#include "host/language.h"
#include "host/registration.h"
#include "params/param_ids.h"
#include "support/fake_host.h"

namespace korvane {
namespace {

// Serves as the opaque host pointer and records what the callback was given.
struct Registration {
    void* host_ptr = nullptr;
    PF_PluginInfo info{};
    int calls = 0;
};

PF_Err record_registration(void* host_ptr, const PF_PluginInfo* info) {
    auto* r = static_cast<Registration*>(host_ptr);
    r->host_ptr = host_ptr;
    r->info = *info;
    ++r->calls;
    // An arbitrary value other than success, so the test can tell that the entry point passes on
    // the callback's own result.
    return 123;
}

TEST(Registration, HandsTheHostItsDataOnceAndReturnsTheCallbacksResult) {
    Registration r;
    EXPECT_EQ(PluginDataEntryFunction2(&r, &record_registration), 123);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.host_ptr, &r);
    EXPECT_STREQ(r.info.name, "korvane");
    EXPECT_STREQ(r.info.match_name, "Korvane.Native");
    EXPECT_STREQ(r.info.category, "Tessaro");
    EXPECT_STREQ(r.info.entry_point, "EffectMain");
    EXPECT_STREQ(r.info.kind, "eFKT");
    EXPECT_EQ(r.info.api_version_major, 13);
    EXPECT_EQ(r.info.api_version_minor, 28);
    EXPECT_EQ(r.info.reserved_info, 8);
    EXPECT_STREQ(r.info.support_url, "");
    // In decimal this is 558626, the number global setup must report as my_version. The two have
    // to change together, as do both flag words.
    EXPECT_EQ(r.info.version, 0x88622u);
    EXPECT_EQ(r.info.out_flags, 0x06008006);
    EXPECT_EQ(r.info.out_flags2, 0x08001409);

    // A missing callback is reported as an error instead of being called.
    EXPECT_EQ(PluginDataEntryFunction2(&r, nullptr), PF_Err_INVALID_CALLBACK);
}

TEST(GlobalSetup, ReportsVersionAndFlagsResetsTheGpuAndLogsOnce) {
    struct Case {
        A_long major, minor;
        uint32_t leases;
    };
    // The major version is compared before the minor one: 13.18 is the first version here with two
    // leases and 13.17 still has one, while 14.0 has two although its minor number is 0.
    const Case cases[] = {{13, 28, 2}, {13, 18, 2}, {13, 17, 1}, {13, 0, 1}, {14, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        test::FakeHost host{{.effect_main = &EffectMain}};
        const test::ScopedLogDir log;
        host.in.version_major = c.major;
        host.in.version_minor = c.minor;
        // Taken just before the command, because earlier tests and loop rounds have already moved
        // these counters.
        const GpuStats before = gpu_stats();
        ASSERT_EQ(host.call(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
        EXPECT_EQ(host.out.my_version, 558626u);
        EXPECT_EQ(host.out.out_flags, 0x06008006);
        EXPECT_EQ(host.out.out_flags2, 0x08001409);
        const GpuStats after = gpu_stats();
        EXPECT_EQ(after.capacity, c.leases);
        EXPECT_EQ(after.fallback_generation, before.fallback_generation + 1);
        EXPECT_EQ(after.pool_generation, before.pool_generation) << "the pool is left alone";
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0],
                  "global setup v1.1.0 mfr concurrent-cache leased-gpu legacy-host cache34 "
                  "menu-order closed-content hinge-only pixel-mesh bilingual");
    }
}

TEST(GlobalSetdown, EmptiesTheCachesAndReleasesIdleDevices) {
    test::FakeHost suites;
    const PF_InData in = suites.in;
    const test::ScopedLogDir log;
    // Both caches are filled first, and the assertions below confirm it; otherwise finding them
    // empty after setdown would prove nothing.
    geometry_cache().get(991, {}, [] { return std::make_shared<Geometry>(); });
    get_layer_image(
        in, 0, CanvasRect{0, 0, 2, 2}, [] { return Image(2, 2); }, 34, false);
    ASSERT_FALSE(geometry_cache().keys().empty());
    ASSERT_GE(layer_image_cache().size(), 1u);

    const GpuStats before = gpu_stats();
    // Setdown must work without any records, so all its pointers are null here.
    EXPECT_EQ(EffectMain(PF_Cmd_GLOBAL_SETDOWN, nullptr, nullptr, nullptr, nullptr, nullptr),
              PF_Err_NONE);
    EXPECT_TRUE(geometry_cache().keys().empty());
    EXPECT_EQ(layer_image_cache().size(), 0u);
    const GpuStats after = gpu_stats();
    EXPECT_EQ(after.pool_generation, before.pool_generation + 1);
    EXPECT_EQ(after.fallback_generation, before.fallback_generation) << "fallback is kept";
}

TEST(About, SpeaksTheInstancesOrElseTheHostsLanguage) {
    test::FakeHost host{{.effect_main = &EffectMain}};
    host.setup();
    const std::string english = about_text(kLanguageEnglish);
    const std::string chinese = about_text(kLanguageChinese);
    for (const std::string& text : {english, chinese}) {
        // rfind with position 0 can match at the start only, which makes this a prefix test.
        EXPECT_EQ(text.rfind("korvane v1.1.0\r", 0), 0u) << text;
        // Strictly less, so that the terminating zero fits into return_msg as well.
        EXPECT_LT(text.size(), sizeof PF_OutData::return_msg);
    }
    EXPECT_NE(english, chinese);

    struct Case {
        const char* name;
        bool with_params;
        int language_item;
        const char* host_tag;
        // A reference to one of the two strings above, which outlive the table.
        const std::string& want;
    };
    // The first two rows set the control against the host's tag, which shows that the control
    // wins. Without parameters the tag decides.
    const Case cases[] = {
        {"control English", true, 2, "zh_CN", english},
        {"control Chinese", true, 1, "en_US", chinese},
        {"no parameters, English host", false, 0, "en_US", english},
        {"no parameters, Chinese host", false, 0, "zh_CN", chinese},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.language_tag = c.host_tag;
        host.set_popup(pid::kLanguage, c.language_item);
        // Cleared so that a command that writes nothing cannot pass with the text of the previous
        // row.
        std::memset(host.out.return_msg, 0, sizeof host.out.return_msg);
        // Called directly because the parameter array has to be null in some rows.
        ASSERT_EQ(EffectMain(PF_Cmd_ABOUT, &host.in, &host.out,
                             c.with_params ? host.params.data() : nullptr, nullptr, nullptr),
                  PF_Err_NONE);
        EXPECT_EQ(std::string(host.out.return_msg), c.want);
    }

    // A legacy host gets the Chinese text in its code page.
    host.in.version_minor = 17;
    // With minor version 17 the host counts as legacy, and the control is set to Chinese because
    // English text would look the same in either encoding.
    host.set_popup(pid::kLanguage, item_of(Language::kChinese));
    ASSERT_EQ(host.call(PF_Cmd_ABOUT), PF_Err_NONE);
    const std::string legacy(host.out.return_msg);
    EXPECT_EQ(legacy.rfind("korvane v1.1.0\r", 0), 0u);
    EXPECT_NE(legacy, chinese);
    EXPECT_LT(legacy.size(), chinese.size()) << "two bytes a character instead of three";
}

}  // namespace
}  // namespace korvane
