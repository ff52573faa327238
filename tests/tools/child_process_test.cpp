#include "render/child_process.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/os/os.h"
#include "tools/tool_test_support.h"

namespace korvane::render {
namespace {

using namespace korvane::render::test;
using ::testing::HasSubstr;

struct QuoteCase {
    std::vector<std::string> args;
    std::string line;
};

// What the C runtime's parser needs: quotes only where a space, a tab or a
// quote is, or the argument is empty; backslashes doubled only before a quote.
const QuoteCase kQuoteCases[] = {
    {{"ffmpeg", "-y", "%06d.png"}, "ffmpeg -y %06d.png"},
    {{"a", ""}, "a \"\""},
    {{"C:\\My Frames\\f.png"}, "\"C:\\My Frames\\f.png\""},
    {{"C:\\out\\"}, "C:\\out\\"},
    // Trailing backslashes before the closing quote are doubled.
    {{"C:\\My Frames\\"}, "\"C:\\My Frames\\\\\""},
    {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
    // a\"b: the backslash doubled, the quote escaped.
    {{"a\\\"b"}, "\"a\\\\\\\"b\""},
    {{"tab\there"}, "\"tab\there\""},
    {{"split[a][b];[a]palettegen"}, "split[a][b];[a]palettegen"},
    {{"汉字 目录"}, "\"汉字 目录\""},
};

TEST(WindowsCommandLine, QuotesWhatTheParserWouldSplit) {
    for (const QuoteCase& c : kQuoteCases) {
        EXPECT_EQ(windows_command_line(c.args), c.line) << c.line;
    }
}

#ifdef _WIN32
// The system's own parser gives the arguments back.
TEST(WindowsCommandLine, TheSystemSplitsItBackIntoTheArguments) {
    for (const QuoteCase& c : kQuoteCases) {
        std::vector<std::string> args = {"program"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::wstring line = os::utf16_text(windows_command_line(args)).value();
        int count = 0;
        wchar_t** parsed = ::CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(parsed, nullptr);
        std::vector<std::string> back;
        for (int i = 0; i < count; ++i)
            back.push_back(os::utf8_path(std::filesystem::path(parsed[i])));
        ::LocalFree(parsed);
        EXPECT_EQ(back, args) << c.line;
    }
}
#endif

// A command for the system's shell, run directly (not through a shell of ours).
std::vector<std::string> shell(const std::string& command) {
#ifdef _WIN32
    const char* comspec = std::getenv("COMSPEC");
    return {comspec != nullptr ? comspec : "C:\\windows\\system32\\cmd.exe", "/c", command};
#else
    return {"/bin/sh", "-c", command};
#endif
}

TEST(RunChild, ExitStatusAndOutputFiles) {
    TempFolder folder;
    const std::string out = folder.path("out.txt"), err = folder.path("err.txt");
    ChildRun separate{shell("echo one&& echo two 1>&2&& exit 3"), out, err, {}, {}};
    EXPECT_EQ(run_child(separate), 3);
    EXPECT_THAT(read_bytes(out), HasSubstr("one"));
    EXPECT_THAT(read_bytes(out), ::testing::Not(HasSubstr("two")));
    EXPECT_THAT(read_bytes(err), HasSubstr("two"));

    // One file for both, truncated first.
    write_bytes(out, "old text that must go");
    ChildRun together{shell("echo one&& echo two 1>&2"), out, out, {}, {}};
    EXPECT_EQ(run_child(together), 0);
    const std::string both = read_bytes(out);
    EXPECT_THAT(both, HasSubstr("one"));
    EXPECT_THAT(both, HasSubstr("two"));
    EXPECT_THAT(both, ::testing::Not(HasSubstr("old text")));
}

TEST(RunChild, FolderAndPathReachTheChild) {
    TempFolder folder;
    const std::string out = folder.path("out.txt");
#ifdef _WIN32
    ChildRun run{shell("cd&& echo %PATH%"), out, out, folder.path(""), "C:\\only-this"};
#else
    ChildRun run{shell("pwd; echo $PATH"), out, out, folder.path(""), "/only-this"};
#endif
    EXPECT_EQ(run_child(run), 0);
    const std::string text = read_bytes(out);
    EXPECT_THAT(text, HasSubstr(std::filesystem::path(folder.path("")).filename().string()));
#ifdef _WIN32
    EXPECT_THAT(text, HasSubstr("C:\\only-this"));
#else
    EXPECT_THAT(text, HasSubstr("/only-this\n"));
#endif
}

TEST(RunChild, AProgramThatIsNotThereIsAToolError) {
    TempFolder folder;
    const std::string missing = folder.path("no-such-program");
    const std::string out = folder.path("out.txt");
    EXPECT_THAT(tool_error_of([&] {
                    run_child(ChildRun{{missing}, out, out, {}, {}});
                }),
                HasSubstr(missing + ": cannot run: "));
}

}  // namespace
}  // namespace korvane::render
