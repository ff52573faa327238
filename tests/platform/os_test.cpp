// The operating-system layer on the paths, texts and files where Windows and
// POSIX differ.
#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/scoped_env.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// 纸 folded: a name outside every Western code page.
const std::string kChineseName = "\xE7\xBA\xB8\xE6\x8A\x98";

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(OsText, ChineseConvertsToTheChineseCodePage) {
    const std::string saved = os::legacy_code_page();
#ifdef _WIN32
    os::set_legacy_code_page("CP936");
    EXPECT_EQ(os::legacy_code_page(), "CP936");
#else
    os::set_legacy_code_page("GB18030");
#endif
    EXPECT_EQ(os::to_ansi_code_page("\xE8\xAF\xAD\xE8\xA8\x80"), "\xD3\xEF\xD1\xD4");  // 语言
    EXPECT_EQ(os::to_ansi_code_page("Fold 8"), "Fold 8");
    EXPECT_EQ(os::to_ansi_code_page(""), "");
    EXPECT_FALSE(os::to_ansi_code_page("\xE8\xAF")) << "a cut character is no UTF-8";
    os::set_legacy_code_page(saved);
}

TEST(OsPath, AChineseFolderNameReachesTheFileSystemIntact) {
    const std::string root = test::make_temp_folder("korvane-os-test-");
    const std::string folder = root + "/" + kChineseName;
    const fs::path native = os::native_path(folder);
    ASSERT_FALSE(native.empty());
    ASSERT_TRUE(fs::create_directory(native));
    // Listed back under the same name, so it did not pass through a code page.
    std::string listed;
    for (const auto& entry : fs::directory_iterator(os::native_path(root))) {
        listed = os::utf8_path(entry.path().filename());
    }
    EXPECT_EQ(listed, kChineseName);
#ifdef _WIN32
    EXPECT_TRUE(os::native_path("\xE7\xBA").empty()) << "invalid UTF-8 names no file";
#endif
    fs::remove_all(os::native_path(root));
}

// The log is opened through this call: every line must end in one line feed
// (no CR LF on Windows), appending to what is there, in a folder whose name
// is outside the ANSI code page.
TEST(OsFile, AppendsBytesUntranslatedUnderAChineseFolder) {
    const std::string root = test::make_temp_folder("korvane-os-test-");
    const std::string folder = root + "/" + kChineseName;
    ASSERT_TRUE(fs::create_directory(os::native_path(folder)));
    const std::string path = folder + "/korvane-native.log";
    for (const char* line : {"first\n", "second\n"}) {
        std::FILE* file = os::open_append_no_follow(path);
        ASSERT_NE(file, nullptr);
        std::fputs(line, file);
        std::fclose(file);
    }
    EXPECT_EQ(file_bytes(os::native_path(path)), "first\nsecond\n");
    EXPECT_EQ(os::open_append_no_follow(folder), nullptr) << "a folder is no log file";
    fs::remove_all(os::native_path(root));
}

TEST(OsTemp, TheTemporaryFolderFollowsTheEnvironmentAndEndsInASeparator) {
    const std::string root = test::make_temp_folder("korvane-os-test-");
    {
        const test::ScopedEnv tmp(test::kTempFolderVariable, root.c_str());
        const std::string dir = os::temp_directory();
        ASSERT_FALSE(dir.empty());
        EXPECT_TRUE(dir.back() == '/' || dir.back() == '\\') << dir;
        // Compared by name: Windows cannot stat a folder named with its
        // trailing separator.
        const std::string without_separator = dir.substr(0, dir.size() - 1);
        EXPECT_EQ(os::native_path(without_separator).lexically_normal(),
                  os::native_path(root).lexically_normal())
            << dir;
    }
    fs::remove_all(os::native_path(root));
}

TEST(OsEnv, AnEmptyVariableIsPresent) {
    const char* const name = "KORVANE_OS_TEST_VARIABLE";
    {
        const test::ScopedEnv unset(name, nullptr);
        EXPECT_FALSE(os::env_present(name));
    }
    {
        const test::ScopedEnv empty(name, "");
        EXPECT_TRUE(os::env_present(name));
    }
}

TEST(OsClock, TheTickNeverGoesBack) {
    uint64_t last = os::tick_ms();
    for (int i = 0; i < 1000; ++i) {
        const uint64_t now = os::tick_ms();
        ASSERT_GE(now, last);
        last = now;
    }
}

}  // namespace
}  // namespace korvane
