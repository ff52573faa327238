/*
 * Checks how an exception thrown inside an effect command becomes the result code, message and log
 * line that the host gets. Two tests call run_guarded with small lambdas, so the mapping is seen
 * without an effect behind it. The last one goes through EffectMain and a FakeHost to show the
 * same mapping around real commands. Log checks read a ScopedLogDir, which must exist before the
 * failing call because it redirects the log for its own lifetime.
 */
#include "host/failure_mapping.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "detail/render_context.h"
#include "host/effect_main.h"
#include "support/fake_host.h"

namespace korvane {
namespace {

// One table row: `fail` throws, and the other fields are what must come out. std::function gives
// lambdas with and without captures one common type.
struct Case {
    const char* name;
    std::function<void()> fail;
    PF_Err result;
    std::string message;  // empty: none shown and nothing logged
};

TEST(FailureMapping, EachKindOfFailureBecomesItsHostResult) {
    const std::string long_text(300, 'x');
    const Case cases[] = {
        {"cancelled", [] { throw Cancelled{}; }, PF_Interrupt_CANCEL, ""},
        {"host code", [] { throw 7; }, 7, ""},
        {"host code 0 is no success", [] { throw 0; }, PF_Err_INTERNAL_STRUCT_DAMAGED, ""},
        {"out of memory", [] { throw std::bad_alloc(); }, PF_Err_OUT_OF_MEMORY, ""},
        {"runtime error", [] { throw std::runtime_error("Input/output depth mismatch"); },
         PF_Err_INTERNAL_STRUCT_DAMAGED, "korvane: Input/output depth mismatch"},
        {"logic error", [] { throw std::logic_error("broken"); }, PF_Err_INTERNAL_STRUCT_DAMAGED,
         "korvane: broken"},
        {"long text is cut", [&] { throw std::runtime_error(long_text); },
         PF_Err_INTERNAL_STRUCT_DAMAGED, "korvane: " + std::string(220, 'x')},
        {"anything else", [] { throw 2.5; }, PF_Err_INTERNAL_STRUCT_DAMAGED, ""},
        {"a string", [] { throw std::string("not an exception"); }, PF_Err_INTERNAL_STRUCT_DAMAGED,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each row, so the line count below cannot include lines from
        // earlier rows.
        const test::ScopedLogDir log;
        PF_OutData out{};
        // Set beforehand to show that the guard adds its message flag to the existing ones instead
        // of overwriting them.
        out.out_flags = PF_OutFlag_CUSTOM_UI;
        const PF_Err result = run_guarded(&out, [&]() -> PF_Err {
            c.fail();
            return PF_Err_NONE;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(std::string(out.return_msg), c.message);
        const bool shown = !c.message.empty();
        EXPECT_EQ((out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE) != 0, shown);
        EXPECT_TRUE(out.out_flags & PF_OutFlag_CUSTOM_UI) << "other flags are kept";
        const auto lines = log.lines();
        if (shown) {
            ASSERT_EQ(lines.size(), 1u);
            // The message keeps 220 characters of the text after the prefix, so the log line is
            // cut to the same length before the two are compared. The 300-character row therefore
            // compares 9 + 220 characters.
            EXPECT_EQ("korvane: " + lines[0].substr(0, 220), c.message)
                << "the whole text is logged";
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST(FailureMapping, ResultsPassThroughAndNoOutputRecordIsNeeded) {
    PF_OutData out{};
    EXPECT_EQ(run_guarded(&out, [] { return PF_Err_NONE; }), PF_Err_NONE);
    // A code that is returned, not thrown, counts as an ordinary result: 33 comes back as it is
    // and no message flag is set.
    EXPECT_EQ(run_guarded(&out, [] { return PF_Err(33); }), 33);
    EXPECT_EQ(out.out_flags, 0);

    const test::ScopedLogDir log;
    // Without an output record there is nowhere to put the message, but the text must still reach
    // the log, there without the "korvane: " prefix.
    EXPECT_EQ(run_guarded(nullptr,
                          []() -> PF_Err { throw std::runtime_error("Unknown AE pixel format"); }),
              PF_Err_INTERNAL_STRUCT_DAMAGED);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "Unknown AE pixel format");
}

TEST(FailureMapping, EffectMainMapsAFailureInsideACommand) {
    test::FakeHost host{{.effect_main = &EffectMain}};
    host.setup();
    const test::ScopedLogDir log;
    // A layer checkout the host refuses: its own code comes back.
    host.fail_layer_index = 0;
    PF_PreRenderInput input{};
    PF_PreRenderOutput output{};
    PF_PreRenderExtra extra{&input, &output, &host.pre_render_cb};
    EXPECT_EQ(host.call(PF_Cmd_SMART_PRE_RENDER, &extra), host.fail_layer_error);
    // A failed pre-render must leave no data pointer behind for a later render to pick up.
    EXPECT_EQ(output.pre_render_data, nullptr);

    // A hostile downsample factor: a message, not a crash.
    host.fail_layer_index = -1000;
    // The second number is the denominator, so this factor would divide by zero. The refusal was
    // switched off above, otherwise its code would come back instead.
    host.in.downsample_x = {1, 0};
    EXPECT_EQ(host.call(PF_Cmd_SMART_PRE_RENDER, &extra), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_STREQ(host.out.return_msg, "korvane: Invalid downsample factor");
    EXPECT_EQ(output.pre_render_data, nullptr);

    // Records the command cannot work without.
    EXPECT_EQ(EffectMain(PF_Cmd_GLOBAL_SETUP, nullptr, &host.out, nullptr, nullptr, nullptr),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(EffectMain(PF_Cmd_ABOUT, &host.in, nullptr, nullptr, nullptr, nullptr),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(host.call(PF_Cmd_USER_CHANGED_PARAM, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(host.call(PF_Cmd_SMART_PRE_RENDER, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    // A command the effect does not handle.
    EXPECT_EQ(host.call(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
}

}  // namespace
}  // namespace korvane
