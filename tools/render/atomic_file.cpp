#include "render/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif
#include <climits>
#include <csignal>
#include <cstring>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>

#include "platform/os/os.h"
#include "render/tool_error.h"

namespace korvane::render {
namespace {

#ifdef _WIN32
// File names go to the system in UTF-16, so that a folder outside the ANSI
// code page works; the signal cleanup keeps them in that form too.
using NativeChar = wchar_t;
constexpr int kSignals[] = {SIGINT, SIGTERM};
// NTFS's limit for one name, in UTF-16 units; as many UTF-8 bytes stay within it.
constexpr std::size_t kNameMax = 255;

// Creates the file only when absent. Binary: image bytes must reach the disk
// untranslated (a text-mode stream turns every 0x0A into 0D 0A).
int open_new(const std::filesystem::path& path) {
    return ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
}

int remove_file(const NativeChar* path) {
    return ::_wunlink(path);
}

int sync_to_disk(std::FILE* stream) {
    return ::_commit(::_fileno(stream));
}

// errno's counterpart of a Windows error, for the message fail() builds.
int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        default:
            return EIO;
    }
}

// std::rename refuses an existing target on Windows; MoveFileEx replaces it,
// and write-through returns only once the move is on disk.
int replace_native(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::MoveFileExW(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return 0;
    }
    return errno_of(::GetLastError());
}
#else
using NativeChar = char;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kNameMax = NAME_MAX;

int open_new(const std::filesystem::path& path) {
    // 0666: the umask decides, as for any file the user creates.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int remove_file(const NativeChar* path) {
    return ::unlink(path);
}

int sync_to_disk(std::FILE* stream) {
    // EINVAL: a file system that has nothing to sync.
    return ::fsync(::fileno(stream)) != 0 && errno != EINVAL ? -1 : 0;
}

int replace_native(const std::filesystem::path& from, const std::filesystem::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}
#endif

// The temporaries currently open, in plain storage a signal handler can read.
// A slot is Free, being Filled or Cleared by its owner (skipped by the
// handler), or Listed.
enum SlotState : int { kFree, kBusy, kListed };
struct PendingTemporary {
    std::atomic<int> state{kFree};
    NativeChar path[PATH_MAX];
};
constexpr int kSlots = 64;
PendingTemporary g_pending[kSlots];
static_assert(std::atomic<int>::is_always_lock_free);

// Returns the slot, or -1 when every slot is taken or the path is too long:
// that file is then only cleaned up by its destructor.
int list_temporary(const std::filesystem::path& path) {
    const auto& native = path.native();
    if (native.empty() || native.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (g_pending[i].state.compare_exchange_strong(expected, kBusy)) {
            std::memcpy(g_pending[i].path, native.c_str(),
                        (native.size() + 1) * sizeof(NativeChar));
            g_pending[i].state.store(kListed, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void unlist_temporary(int slot) {
    if (slot >= 0) g_pending[slot].state.store(kFree, std::memory_order_release);
}

extern "C" void remove_temporaries_and_reraise(int signal_number) {
    for (auto& pending : g_pending) {
        if (pending.state.load(std::memory_order_acquire) == kListed) remove_file(pending.path);
    }
    // The default action is back (SA_RESETHAND; on Windows the handler is
    // reset before it runs): the signal, raised again, ends the process as it
    // would have.
    std::raise(signal_number);
}

std::string random_suffix() {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 engine{
        std::random_device{}() ^ (static_cast<uint64_t>(os::current_process_id()) << 32) ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
    std::string suffix(6, ' ');
    for (char& c : suffix) c = kLetters[pick(engine)];
    return suffix;
}

}  // namespace

int replace_file(const std::string& from, const std::string& to) {
    return replace_native(os::native_path(from), os::native_path(to));
}

std::size_t last_path_separator(const std::string& path) {
#ifdef _WIN32
    return path.find_last_of("/\\");
#else
    return path.rfind('/');
#endif
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
    const std::size_t slash = last_path_separator(path_);
    const std::string folder = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") throw ToolError(path_ + ": not a file name");
    // Keep the temporary's name within the file system's limit.
    constexpr std::size_t kSuffixLength = sizeof ".tmp-XXXXXX" - 1;
    if (name.size() + kSuffixLength > kNameMax) {
        // Cut before a character the limit would split: half of one is no
        // UTF-8, and Windows could not take the name at all.
        std::size_t end = kNameMax - kSuffixLength;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
        name.resize(end);
    }

    for (int attempt = 0;; ++attempt) {
        temporary_path_ = folder + name + ".tmp-" + random_suffix();
        const std::filesystem::path native = os::native_path(temporary_path_);
        // Listed before it exists, so that no moment leaves it unlisted.
        slot_ = list_temporary(native);
        const int fd = open_new(native);
        if (fd >= 0) {
            stream_ = ::fdopen(fd, "wb");
            if (stream_ != nullptr) return;
            const int error = errno;
            ::close(fd);
            remove_file(native.c_str());
            unlist_temporary(slot_);
            fail(error);
        }
        const int error = errno;
        unlist_temporary(slot_);
        slot_ = -1;
        if (error != EEXIST || attempt == 100) fail(error);
    }
}

AtomicFile::~AtomicFile() {
    if (finished_) return;
    if (stream_ != nullptr) std::fclose(stream_);
    remove_file(os::native_path(temporary_path_).c_str());
    unlist_temporary(slot_);
}

void AtomicFile::write(const void* data, std::size_t size) {
    if (stream_ == nullptr) throw ToolError(path_ + ": cannot write: the file is closed");
    if (std::fwrite(data, 1, size, stream_) != size) fail(errno != 0 ? errno : EIO);
}

void AtomicFile::commit() {
    if (stream_ == nullptr) throw ToolError(path_ + ": cannot write: the file is closed");
    int error = 0;
    // Without the sync a crash soon after the rename could leave the final
    // name pointing at an empty file.
    if (std::fflush(stream_) != 0) error = errno;
    if (error == 0 && sync_to_disk(stream_) != 0) error = errno;
    if (std::fclose(stream_) != 0 && error == 0) error = errno;
    stream_ = nullptr;
    const std::filesystem::path temporary = os::native_path(temporary_path_);
    if (error == 0) error = replace_native(temporary, os::native_path(path_));
    // Committed, or given up: either way nothing is left to clean up.
    if (error != 0) remove_file(temporary.c_str());
    finished_ = true;
    unlist_temporary(slot_);
    slot_ = -1;
    if (error != 0) fail(error);
}

void AtomicFile::fail(int error_number) const {
    throw ToolError(path_ + ": cannot write: " + std::strerror(error_number));
}

void ensure_directory(const std::string& dir) {
    if (dir.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(os::native_path(dir), error);
    if (error) throw ToolError(dir + ": cannot create folder: " + error.message());
}

void remove_temporaries_on_signals() {
#ifdef _WIN32
    // No sigaction: signal() resets the handler to the default before calling
    // it, which is what the re-raise needs.
    for (const int signal_number : kSignals) {
        const auto previous = std::signal(signal_number, remove_temporaries_and_reraise);
        // A signal the caller chose to ignore stays ignored.
        if (previous == SIG_IGN) std::signal(signal_number, SIG_IGN);
    }
#else
    for (const int signal_number : kSignals) {
        struct sigaction previous {};
        if (::sigaction(signal_number, nullptr, &previous) != 0) continue;
        // A signal the caller chose to ignore (nohup) stays ignored.
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_temporaries_and_reraise;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal_number, &action, nullptr);
    }
#endif
}

}  // namespace korvane::render
