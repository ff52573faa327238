/*
 * Exercises the log file and the render trace through the real file system: each test writes
 * through log_line or a RenderScope, then reads the file back from a folder of its own. The
 * fixture redirects the temporary folder before the test body runs and starts with tracing off, so
 * a test that wants trace lines sets the variable itself. RenderScope's counters are shared by the
 * whole process, so they carry over between tests even though the log file does not.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "diag/log.h"
#include "diag/render_scope.h"
#include "platform/os/os.h"
#include "platform/thread/latch.h"
#include "support/scoped_env.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

using test::kTempFolderVariable;
using test::ScopedEnv;

// Points the temporary folder (TMPDIR; TMP on Windows) at a fresh folder for
// the test and restores it afterwards.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::make_temp_folder("korvane-log-test-");
        tmpdir_.emplace(kTempFolderVariable, dir_.c_str());
        trace_.emplace(kMfrTraceVariable, nullptr);
    }
    // The environment goes back before the folder is deleted, and the figures source is cleared
    // because it is global: a lambda set by one test would otherwise still feed the leave lines of
    // the next.
    void TearDown() override {
        trace_.reset();
        tmpdir_.reset();
        set_gpu_lease_figures_source(nullptr);
        fs::remove_all(dir_);
    }
    // A missing file yields an empty vector, so an empty result also covers a log that was never
    // created.
    std::vector<std::string> lines() const {
        std::ifstream in(dir_ + "/" + kLogFileName);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // Binary mode keeps line endings as written, so a stray carriage return would show here.
    std::string raw() const {
        std::ifstream in(dir_ + "/" + kLogFileName, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::string dir_;
    std::optional<ScopedEnv> tmpdir_;
    std::optional<ScopedEnv> trace_;
};

TEST_F(LogTest, AppendsEachTextExactlyWithOneNewline) {
    log_line("geometry built key=1 seconds=0.5000 bytes=0");
    log_line(std::string("second line"));
    log_line("");
    EXPECT_EQ(raw(), "geometry built key=1 seconds=0.5000 bytes=0\nsecond line\n\n");
#ifdef _WIN32
    // GetTempPathW ends the folder in a backslash of its own.
    EXPECT_EQ(fs::path(log_path()), fs::path(dir_) / kLogFileName);
#else
    EXPECT_EQ(log_path(), dir_ + "/" + kLogFileName);
#endif
}

TEST_F(LogTest, UnwritableDirectoryDropsLinesSilently) {
    // A path below a regular file can never be opened, even by root.
    const std::string blocker = dir_ + "/not-a-dir";
    std::ofstream(blocker) << "x";
    {
        const ScopedEnv blocked(kTempFolderVariable, blocker.c_str());
        EXPECT_NO_THROW(log_line("lost"));
        RenderScope scope(0, 1);  // a render proceeds without its log
    }
    // Reads dir_ directly, not the blocked path, so this shows that the lost line did not land in
    // the fixture's folder instead.
    EXPECT_TRUE(lines().empty());
}

TEST_F(LogTest, SymbolicLinkAtTheLogPathIsNotFollowed) {
    const std::string target = dir_ + "/victim";
    std::ofstream(target) << "keep\n";
    std::error_code error;
    fs::create_symlink(target, dir_ + "/" + kLogFileName, error);
#ifdef _WIN32
    if (error) GTEST_SKIP() << "making a symbolic link needs a privilege on Windows: " << error;
#endif
    ASSERT_FALSE(error) << error;
    log_line("redirected?");
    std::ifstream in(target);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "keep\n");
}

TEST_F(LogTest, WithoutTmpdirUsesAPrivatePerUserFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no TMPDIR; its temporary folder lies in the user's own profile";
#else
    const ScopedEnv no_tmpdir("TMPDIR", nullptr);
    const std::string dir = os::temp_directory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    struct stat st {};
    // lstat reports a symbolic link as itself, so a link to a folder would fail the directory
    // check.
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
#endif
}

TEST_F(LogTest, ConcurrentWritersKeepEveryLineWhole) {
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                log_line("writer " + std::to_string(t) + " line " + std::to_string(i) +
                         " padding-padding-padding-padding");
            }
        });
    }
    for (auto& th : threads) th.join();
    const auto got = lines();
    // The count catches lost or split lines (4 * 200 = 800 expected), and the pattern below
    // catches interleaved ones.
    ASSERT_EQ(got.size(), static_cast<size_t>(kThreads * kLines));
    const std::regex whole(R"(writer \d line \d+ padding-padding-padding-padding)");
    for (const auto& line : got) EXPECT_TRUE(std::regex_match(line, whole)) << line;
}

// The inner braces end the scope before the file is read, so a leave line would be noticed as well
// as an enter line.
TEST_F(LogTest, NoTraceLinesWithoutTheVariable) {
    { RenderScope scope(10, 600); }
    EXPECT_TRUE(lines().empty());
}

TEST_F(LogTest, EmptyTraceVariableSwitchesTracingOn) {
    const ScopedEnv empty(kMfrTraceVariable, "");
    set_gpu_lease_figures_source([] { return GpuLeaseFigures{2, 5, 1048576}; });
    // Counts are compared with this starting value: from 0, the enter line must say active=1 and
    // the leave line active=0, since each reports the count after its own change.
    const uint32_t before = render_counters().active.load();
    {
        RenderScope scope(30, 600);
        EXPECT_EQ(render_counters().active.load(), before + 1);
    }
    EXPECT_EQ(render_counters().active.load(), before);
    const auto got = lines();
    ASSERT_EQ(got.size(), 2u);
    const std::string tid = std::to_string(os::current_thread_id());
    EXPECT_EQ(got[0],
              "mfr enter thread=" + tid + " active=" + std::to_string(before + 1) + " time=30/600");
    EXPECT_EQ(got[1], "mfr leave thread=" + tid + " active=" + std::to_string(before) +
                          " peak=" + std::to_string(render_counters().peak.load()) +
                          " gpu_peak=2 gpu_waits=5 gpu_bytes=1048576");
}

TEST_F(LogTest, TwoConcurrentRendersReachPeakTwo) {
    const ScopedEnv on(kMfrTraceVariable, "1");
    // Holds each render inside its scope until the other has entered; without it one could finish
    // before the other starts, and the peak would stay at 1.
    Latch both_inside(2);
    auto render = [&] {
        RenderScope scope(0, 30);
        both_inside.arrive_and_wait();
    };
    std::thread a(render), b(render);
    a.join();
    b.join();
    EXPECT_GE(render_counters().peak.load(), 2u);
    std::vector<std::string> enters, leaves;
    for (const auto& line : lines()) {
        (line.rfind("mfr enter", 0) == 0 ? enters : leaves).push_back(line);
    }
    ASSERT_EQ(enters.size(), 2u);
    ASSERT_EQ(leaves.size(), 2u);
    const std::regex active_of(R"(.* active=(\d+) .*)");
    std::vector<int> actives;
    for (const auto& line : enters) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, active_of)) << line;
        actives.push_back(std::stoi(m[1]));
    }
    // Either thread may log first, so the counts are sorted before comparison. Exactly 1 and 2
    // also requires that no render was active beforehand.
    std::sort(actives.begin(), actives.end());
    EXPECT_EQ(actives, (std::vector<int>{1, 2}));
    // The leading space keeps gpu_peak= from matching. The peak is process-wide, so this holds
    // only while no earlier test in the same process has had more than two renders active at once.
    EXPECT_NE(leaves.back().find(" peak=2 "), std::string::npos) << leaves.back();
}

}  // namespace
}  // namespace korvane
