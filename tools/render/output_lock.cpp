#include "render/output_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "render/tool_error.h"

namespace korvane::render {
namespace {

std::string holder_of(const std::string& path) {
    std::ifstream in(path);
    long long pid = 0;
    if (in >> pid && pid > 0) return " (process " + std::to_string(pid) + ")";
    return "";
}

}  // namespace

OutputLock::OutputLock(const std::string& folder)
    : path_((std::filesystem::path(folder) / kLockFileName).string()) {
    // The holder removes the file as it finishes; a run that opened the old
    // file meanwhile finds its lock on a name no longer in the folder and
    // tries again on the new one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            throw ToolError(folder + ": cannot make the lock file " + kLockFileName + " (" +
                            std::strerror(errno) + ")");
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) {
                throw ToolError(folder + ": another korvane-render" + holder_of(path_) +
                                " is writing frames into this folder; wait for it to finish or "
                                "give another output folder with -o");
            }
            // A file system without locks: carry on without one.
            if (error == ENOLCK || error == EOPNOTSUPP) return;
            throw ToolError(folder + ": cannot lock " + kLockFileName + " (" +
                            std::strerror(error) + ")");
        }
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::stat(path_.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            fd_ = fd;
            const std::string pid = std::to_string(::getpid()) + "\n";
            if (::ftruncate(fd_, 0) == 0) {
                [[maybe_unused]] const ssize_t written = ::write(fd_, pid.data(), pid.size());
            }
            return;
        }
        ::close(fd);
    }
    throw ToolError(folder + ": cannot lock " + kLockFileName + " (it keeps changing)");
}

OutputLock::~OutputLock() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
}

}  // namespace korvane::render
