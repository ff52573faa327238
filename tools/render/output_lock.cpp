#include "render/output_lock.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/os/os.h"
#include "render/tool_error.h"

namespace korvane::render {
namespace {

std::string holder_of(const std::string& path) {
    std::ifstream in(os::native_path(path));
    long long pid = 0;
    if (in >> pid && pid > 0) return " (process " + std::to_string(pid) + ")";
    return "";
}

std::string busy_message(const std::string& folder, const std::string& path) {
    return folder + ": another korvane-render" + holder_of(path) +
           " is writing frames into this folder; wait for it to finish or give another output "
           "folder with -o";
}

std::string lock_path(const std::string& folder) {
    return os::utf8_path(os::native_path(folder) / kLockFileName);
}

}  // namespace

#ifdef _WIN32

namespace {

std::string system_text(DWORD error) {
    return std::system_category().message(static_cast<int>(error));
}

// Windows locks are mandatory: a lock over the pid would keep the next run
// from reading who holds the folder. The lock covers one byte far past the
// end of the file instead, which locking allows.
constexpr DWORD kLockOffsetHigh = 0x40000000;

bool lock(HANDLE file) {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) !=
           0;
}

// True when `held` is still the file named `path`: not deleted by its last
// holder meanwhile (a deleted file still open may keep its name, but cannot
// be opened again).
bool still_named(HANDLE held, const std::filesystem::path& path) {
    const HANDLE named =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    const bool same = ::GetFileInformationByHandle(held, &a) &&
                      ::GetFileInformationByHandle(named, &b) &&
                      a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                      a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    ::CloseHandle(named);
    return same;
}

}  // namespace

OutputLock::OutputLock(const std::string& folder) : path_(lock_path(folder)) {
    const std::filesystem::path native = os::native_path(path_);
    // The holder removes the file as it finishes; a run that opened the old
    // file meanwhile finds it gone from the folder and tries again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Not inherited by child processes (ffmpeg), which would otherwise
        // keep the lock past its holder.
        const HANDLE file = ::CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            // A lock file being deleted cannot be opened until its holder closes it.
            if (error == ERROR_ACCESS_DENIED && attempt + 1 < 100 &&
                std::filesystem::is_directory(os::native_path(folder))) {
                ::Sleep(10);
                continue;
            }
            throw ToolError(folder + ": cannot make the lock file " + kLockFileName + " (" +
                            system_text(error) + ")");
        }
        if (!lock(file)) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(file);
            if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
                throw ToolError(busy_message(folder, path_));
            }
            // A file system without locks: carry on without one.
            if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return;
            throw ToolError(folder + ": cannot lock " + kLockFileName + " (" + system_text(error) +
                            ")");
        }
        if (still_named(file, native)) {
            handle_ = file;
            const std::string pid = std::to_string(os::current_process_id()) + "\n";
            DWORD written = 0;
            if (::SetEndOfFile(file)) {
                ::WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
            }
            return;
        }
        ::CloseHandle(file);
    }
    throw ToolError(folder + ": cannot lock " + kLockFileName + " (it keeps changing)");
}

OutputLock::~OutputLock() {
    if (handle_ == nullptr) return;
    // Deleted while still held, so that no other run takes the lock of a
    // file on its way out.
    ::DeleteFileW(os::native_path(path_).c_str());
    ::CloseHandle(handle_);
}

#else

OutputLock::OutputLock(const std::string& folder) : path_(lock_path(folder)) {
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
            if (error == EWOULDBLOCK) throw ToolError(busy_message(folder, path_));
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
            const std::string pid = std::to_string(os::current_process_id()) + "\n";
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

#endif

}  // namespace korvane::render
