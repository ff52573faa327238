/*
 * Exercises the folder lock through its constructor and destructor, looking at the folder's names
 * to see whether the lock file is there. Contention is tried within one process, and abandonment
 * with a forked child. Each test works in its own TempFolder, and refusals are read as the text of
 * a tool error.
 */
#include "render/output_lock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>

#include "platform/os/os.h"
#include "tools/tool_test_support.h"

namespace korvane::render {
namespace {

using namespace korvane::render::test;
using ::testing::AllOf;
using ::testing::HasSubstr;

TEST(OutputLock, OneHolderAtATime) {
    TempFolder folder;
    {
        const OutputLock first(folder.path(""));
        // Both holders live in this process, so the id in the message is the test's own.
        EXPECT_THAT(tool_error_of([&] { OutputLock second(folder.path("")); }),
                    AllOf(HasSubstr("another korvane-render (process " +
                                    std::to_string(os::current_process_id()) + ")"),
                          HasSubstr("is writing frames into this folder")));
        EXPECT_EQ(folder.names(), std::vector<std::string>{kLockFileName});
    }
    // Let go and removed: the folder holds nothing of the lock.
    EXPECT_TRUE(folder.names().empty());
    const OutputLock again(folder.path(""));
}

// A holder that dies without cleaning up leaves its file, but not its lock.
TEST(OutputLock, ACrashedHolderLeavesNothingStuck) {
#ifdef _WIN32
    GTEST_SKIP() << "no fork on Windows to make a holder that dies; the system releases a "
                    "process's locks as it closes the handles of a process that ends";
#else
    TempFolder folder;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With no destructor call, and _exit skipping exit handlers, the lock file stays behind.
        new OutputLock(folder.path(""));  // never destroyed
        ::_exit(0);
    }
    int status = 0;
    // The child must have ended before the lock is tried, or it could still be held.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(folder.names(), std::vector<std::string>{kLockFileName});
    const OutputLock mine(folder.path(""));
#endif
}

TEST(OutputLock, AFolderItCannotWriteIsAnError) {
    TempFolder folder;
    // A regular file stands where the folder should be, so nothing can be created beneath it.
    write_bytes(folder.path("file"), "not a folder");
    EXPECT_THAT(tool_error_of([&] { OutputLock lock(folder.path("file")); }),
                HasSubstr("cannot make the lock file"));
}

}  // namespace
}  // namespace korvane::render
