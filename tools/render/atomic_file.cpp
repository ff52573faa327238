#include "render/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <climits>
#include <csignal>
#include <cstring>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>

#include "render/tool_error.h"

namespace korvane::render {
namespace {

// The temporaries currently open, in plain storage a signal handler can read.
// A slot is Free, being Filled or Cleared by its owner (skipped by the
// handler), or Listed.
enum SlotState : int { kFree, kBusy, kListed };
struct PendingTemporary {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};
constexpr int kSlots = 64;
PendingTemporary g_pending[kSlots];
static_assert(std::atomic<int>::is_always_lock_free);

// Returns the slot, or -1 when every slot is taken or the path is too long:
// that file is then only cleaned up by its destructor.
int list_temporary(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (g_pending[i].state.compare_exchange_strong(expected, kBusy)) {
            std::memcpy(g_pending[i].path, path.c_str(), path.size() + 1);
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
        if (pending.state.load(std::memory_order_acquire) == kListed) ::unlink(pending.path);
    }
    // SA_RESETHAND put the default action back: the signal, pending until
    // this handler returns, ends the process as it would have.
    ::raise(signal_number);
}

std::string random_suffix() {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 engine{
        std::random_device{}() ^ (static_cast<uint64_t>(::getpid()) << 32) ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
    std::string suffix(6, ' ');
    for (char& c : suffix) c = kLetters[pick(engine)];
    return suffix;
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
    const std::size_t slash = path_.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") throw ToolError(path_ + ": not a file name");
    // Keep the temporary's name within the file system's limit.
    constexpr std::size_t kSuffixLength = sizeof ".tmp-XXXXXX" - 1;
    if (name.size() + kSuffixLength > NAME_MAX) name.resize(NAME_MAX - kSuffixLength);

    for (int attempt = 0;; ++attempt) {
        temporary_path_ = folder + name + ".tmp-" + random_suffix();
        // Listed before it exists, so that no moment leaves it unlisted.
        slot_ = list_temporary(temporary_path_);
        // 0666: the umask decides, as for any file the user creates.
        const int fd =
            ::open(temporary_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            stream_ = ::fdopen(fd, "wb");
            if (stream_ != nullptr) return;
            const int error = errno;
            ::close(fd);
            ::unlink(temporary_path_.c_str());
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
    ::unlink(temporary_path_.c_str());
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
    // EINVAL: a file system that has nothing to sync.
    if (error == 0 && ::fsync(::fileno(stream_)) != 0 && errno != EINVAL) error = errno;
    if (std::fclose(stream_) != 0 && error == 0) error = errno;
    stream_ = nullptr;
    if (error == 0 && std::rename(temporary_path_.c_str(), path_.c_str()) != 0) error = errno;
    // Committed, or given up: either way nothing is left to clean up.
    if (error != 0) ::unlink(temporary_path_.c_str());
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
    std::filesystem::create_directories(dir, error);
    if (error) throw ToolError(dir + ": cannot create folder: " + error.message());
}

void remove_temporaries_on_signals() {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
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
}

}  // namespace korvane::render
