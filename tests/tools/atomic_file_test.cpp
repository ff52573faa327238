/*
 * Checks that a file written through AtomicFile appears under its final name complete or not at
 * all, and that no temporary is left behind. The tests work in a TempFolder: they write through
 * the object, commit it or let it go, then compare the bytes and the folder's listing with what
 * should be there. Failures are provoked with real obstacles, such as a folder in the way, a
 * missing parent or a signal to a forked child. The last tests cover ensure_directory, which makes
 * nested folders and reports a path it cannot create.
 */
#include "render/atomic_file.h"

#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/os/os.h"
#include "render/tool_error.h"
#include "tools/tool_test_support.h"

namespace korvane::render {
namespace {

using namespace korvane::render::test;

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

TEST(AtomicFile, TheFinalNameChangesOnlyAtCommit) {
    TempFolder folder;
    const std::string path = folder.path("frame.png");
    write_bytes(path, "old");
    {
        AtomicFile file(path);
        // Beside the final file, named after it.
        EXPECT_EQ(fs::path(file.temporary_path()).parent_path(), fs::path(path).parent_path());
        const std::string temporary = fs::path(file.temporary_path()).filename().string();
#ifdef _WIN32
        // GoogleTest's regular expressions on Windows have no character classes.
        EXPECT_THAT(temporary, StartsWith("frame.png.tmp-"));
        // sizeof counts the terminating zero, hence the minus one; the six X stand for the random
        // characters.
        EXPECT_EQ(temporary.size(), sizeof "frame.png.tmp-XXXXXX" - 1);
        EXPECT_TRUE(std::all_of(temporary.end() - 6, temporary.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c));
        })) << temporary;
#else
        EXPECT_THAT(temporary, MatchesRegex("frame\\.png\\.tmp-[A-Za-z0-9]{6}"));
#endif
        file.write("new ", 4);
        file.write("content", 7);
        // Both writes are done, yet a reader of the final name still gets the old bytes until
        // commit() replaces them.
        EXPECT_EQ(read_bytes(path), "old");
        file.commit();
        EXPECT_EQ(read_bytes(path), "new content");
    }
    // Listed after the destructor has run: it must neither leave a temporary nor remove the
    // committed file.
    EXPECT_THAT(folder.names(), ElementsAre("frame.png"));
}

TEST(AtomicFile, WithoutCommitTheTemporaryGoesAndTheOldFileStays) {
    TempFolder folder;
    const std::string path = folder.path("frame.exr");
    write_bytes(path, "old");
    // The exception leaves the block as a failing encoder would, so stack unwinding destroys the
    // AtomicFile before the checks below look at the folder.
    try {
        AtomicFile file(path);
        file.write("half a frame", 12);
        EXPECT_TRUE(fs::exists(file.temporary_path()));
        throw std::runtime_error("the encoder gave up");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(read_bytes(path), "old");
    EXPECT_THAT(folder.names(), ElementsAre("frame.exr"));
}

TEST(AtomicFile, TwoAtOnceForOneNameDoNotCollide) {
    TempFolder folder;
    const std::string path = folder.path("a.png");
    AtomicFile first(path);
    AtomicFile second(path);
    EXPECT_NE(first.temporary_path(), second.temporary_path());
    first.write("1", 1);
    second.write("2", 1);
    // Both temporaries are open at once and the commits run in order, so the second replaces the
    // first and "2" is what remains.
    first.commit();
    second.commit();
    EXPECT_EQ(read_bytes(path), "2");
    EXPECT_THAT(folder.names(), ElementsAre("a.png"));
}

TEST(AtomicFile, TheFileModeFollowsTheUmask) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no mode bits or umask; access follows the folder's ACL";
#else
    TempFolder folder;
    // The expected mode is 0666 without the bits of the mask: 0666 & ~022 = 0644, 0666 & ~077 =
    // 0600 and 0666 & ~002 = 0664. A temporary made with private 0600 access and merely renamed
    // would fail the first and last cases.
    for (const auto& [mask, mode] : {std::pair{022, 0644}, {077, 0600}, {002, 0664}}) {
        // The umask belongs to the whole process, so it is put back before any assertion can leave
        // the test early.
        const mode_t saved = ::umask(static_cast<mode_t>(mask));
        const std::string path = folder.path("mode_" + std::to_string(mask));
        {
            AtomicFile file(path);
            file.commit();
        }
        ::umask(saved);
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, static_cast<mode_t>(mode)) << "umask " << mask;
    }
#endif
}

TEST(AtomicFile, AVeryLongNameStillGetsATemporary) {
    TempFolder folder;
    // The name has 254 bytes, within the usual limit of 255, but the 11 bytes of ".tmp-XXXXXX"
    // would make it 265. The temporary has to shorten the name, while commit() must still produce
    // the full one.
    const std::string path = folder.path(std::string(250, 'n') + ".png");
    AtomicFile file(path);
    EXPECT_LE(fs::path(file.temporary_path()).filename().string().size(), 255u);
    file.commit();
    EXPECT_TRUE(fs::exists(path));
}

// Image files are binary: every byte, line feeds and carriage returns
// included, reaches the disk as written.
TEST(AtomicFile, WritesEveryByteUntranslated) {
    TempFolder folder;
    const std::string path = folder.path("bytes.bin");
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    // Line ends and the 0x1A byte are what a Windows text-mode stream would translate or take for
    // the end of the file.
    bytes += "\n\r\n\x1a\n";
    AtomicFile file(path);
    file.write(bytes.data(), bytes.size());
    file.commit();
    EXPECT_EQ(read_bytes(path), bytes);
}

// The name is shortened by whole characters: a cut through a three-byte
// character would leave a name that is not UTF-8.
TEST(AtomicFile, AVeryLongChineseNameIsCutBetweenCharacters) {
    TempFolder folder;
    std::string name;
    for (int i = 0; i < 83; ++i) name += "\xe7\xba\xb8";  // 纸: 249 bytes, cut at 244
    // Joined as UTF-8 text: a narrow std::filesystem::path would read the
    // name in the ANSI code page on Windows.
    const std::string path = folder.path("") + name;
    AtomicFile file(path);
    const std::string temporary = file.temporary_path().substr(folder.path("").size());
    EXPECT_LE(temporary.size(), 255u);
    // What precedes the 11-byte suffix is the kept part of the name. At most 244 bytes fit, and
    // 244 is not a multiple of 3, so a correct cut keeps no more than 81 characters, or 243 bytes.
    const std::size_t kept = temporary.size() - (sizeof ".tmp-XXXXXX" - 1);
    EXPECT_EQ(kept % 3, 0u) << temporary;
    EXPECT_EQ(temporary.substr(0, kept), name.substr(0, kept));
    EXPECT_TRUE(fs::exists(os::native_path(file.temporary_path())));
    file.commit();
    EXPECT_TRUE(fs::is_regular_file(os::native_path(path)));
    EXPECT_FALSE(fs::exists(os::native_path(file.temporary_path())));
}

TEST(LastPathSeparator, FindsWhereTheFileNameBegins) {
    struct Case {
        const char* path;
        std::size_t separator;
    };
    const Case cases[] = {
        {"frame.png", std::string::npos},
        {"out/frame.png", 3},
        {"/a/b/", 4},
#ifdef _WIN32
        // Windows paths arrive with either separator, mixed too.
        {"C:\\out\\frame.png", 6},
        {"C:\\out/sub\\f.png", 10},
#else
        // Elsewhere a backslash is part of a name.
        {"out\\frame.png", std::string::npos},
        {"a/b\\c", 1},
#endif
    };
    // The expected value is the index of the last separator, so the file name starts one after it;
    // npos means the path is a bare name.
    for (const Case& c : cases) EXPECT_EQ(last_path_separator(c.path), c.separator) << c.path;
}

TEST(AtomicFile, AFailedRenameLeavesNoTemporary) {
    TempFolder folder;
    const std::string path = folder.path("busy");
    // A folder that is not empty cannot be replaced by renaming a file onto it, which makes
    // commit() fail after the writing has succeeded.
    fs::create_directories(path + "/inside");
    AtomicFile file(path);
    file.write("x", 1);
    EXPECT_THAT(tool_error_of([&] { file.commit(); }),
                AllOf(StartsWith(path + ": cannot write: "), Not(HasSubstr("\n"))));
    // The object is still in scope, so the failed commit() itself must have removed the temporary,
    // not the destructor.
    EXPECT_FALSE(fs::exists(file.temporary_path()));
    EXPECT_THAT(folder.names(), ElementsAre("busy"));
    EXPECT_TRUE(fs::is_directory(path + "/inside"));
}

TEST(AtomicFile, NoFolderNoFile) {
    TempFolder folder;
    const std::string path = folder.path("missing/a.png");
    // The constructor already fails, and its message names the path the caller gave rather than
    // the temporary.
    EXPECT_EQ(tool_error_of([&] { AtomicFile file(path); }),
              path + ": cannot write: No such file or directory");
    EXPECT_EQ(tool_error_of([&] { AtomicFile file(folder.path("")); }),
              folder.path("") + ": not a file name");
    EXPECT_TRUE(folder.names().empty());
}

// A run stopped by a signal removes its temporaries once the handlers are
// in; without them the temporary stays, which shows the child got as far as
// making one.
TEST(AtomicFile, ASignalRemovesOpenTemporariesOnceAsked) {
#ifdef _WIN32
    GTEST_SKIP() << "no fork on Windows to be stopped by a signal; Ctrl+C arrives as SIGINT "
                    "on a thread of its own, which the handler serves the same way";
#else
    for (const bool handlers : {true, false}) {
        TempFolder folder;
        const std::string path = folder.path("frame.png");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                // Installed in the child, so the parent's signal handling stays as it was and the
                // second round starts without the handlers.
                if (handlers) remove_temporaries_on_signals();
                AtomicFile file(path);
                file.write("part", 4);
                ::raise(SIGTERM);
            } catch (...) {
            }
            ::_exit(3);  // not reached: SIGTERM ends the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Ending by the signal, not by an exit code, shows that the cleanup does not swallow
        // SIGTERM; a child that survived raise() would exit with 3 and fail here.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the signal still ends the process";
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        const std::vector<std::string> left = folder.names();
        if (handlers) {
            EXPECT_TRUE(left.empty());
        } else {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_THAT(left[0], StartsWith("frame.png.tmp-"));
        }
    }
#endif
}

TEST(EnsureDirectory, MakesTheFolderAndItsParents) {
    TempFolder folder;
    const std::string nested = folder.path("a/b/c");
    ensure_directory(nested);
    EXPECT_TRUE(fs::is_directory(nested));
    ensure_directory(nested);  // there already: nothing to do
    ensure_directory("");
    EXPECT_TRUE(fs::is_directory(nested));
}

TEST(EnsureDirectory, AFileInThePathIsAnError) {
    TempFolder folder;
    const std::string file = folder.path("plain");
    write_bytes(file, "x");
    // The file stands at the end of the path, just above it, or two levels up. The message names
    // the whole requested folder in each case, not the part that got in the way.
    for (const std::string& dir : {file, file + "/sub", file + "/sub/deeper"}) {
        EXPECT_EQ(tool_error_of([&] { ensure_directory(dir); }),
                  dir + ": cannot create folder: Not a directory");
    }
    EXPECT_EQ(read_bytes(file), "x");
}

TEST(EnsureDirectory, AReadOnlyParentIsAnError) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows folder's read-only attribute does not stop new entries";
#else
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempFolder folder;
    const std::string locked = folder.path("locked");
    fs::create_directory(locked);
    // Read and execute permission let the path be searched, but without write permission no entry
    // can be added.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const std::string dir = locked + "/new";
    EXPECT_THAT(tool_error_of([&] { ensure_directory(dir); }),
                HasSubstr(dir + ": cannot create folder: Permission denied"));
    // Write access comes back so that the folder can be cleared away afterwards.
    fs::permissions(locked, fs::perms::owner_all);
#endif
}

}  // namespace
}  // namespace korvane::render
