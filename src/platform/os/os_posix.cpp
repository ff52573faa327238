/*
 * Implements the operating-system services with POSIX calls: private temporary files, paths,
 * environment and locale queries, clocks and identifiers, and conversion to a legacy encoding
 * through iconv. Most functions are stateless wrappers. The exception is the legacy code page
 * name, shared process-wide under a mutex and read anew by each conversion.
 */
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/os/os.h"

namespace korvane::os {

namespace {

std::string with_separator(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir.push_back('/');
    return dir;
}

// A folder we own, not a link, not writable by anyone else.
bool is_private_dir(const std::string& dir) {
    struct stat st {};
    // lstat describes a link itself rather than its target, so a link to a directory fails the
    // S_ISDIR test.
    if (::lstat(dir.c_str(), &st) != 0) return false;
    // The mask covers all group and other bits: mode 0700 passes, 0750 does not.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::mutex g_code_page_mutex;
std::string g_code_page = "GB18030";

}  // namespace

std::string temp_directory() {
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] != '\0') {
        return with_separator(tmp);
    }
    const std::string dir =
        "/tmp/korvane-" + std::to_string(static_cast<unsigned long>(::geteuid()));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    // mkdir leaves an existing entry as it was, so its type, owner and mode must be checked before
    // use.
    if (!is_private_dir(dir)) return {};
    return with_separator(dir);
}

std::FILE* open_append_no_follow(const std::string& path) {
    // O_NOFOLLOW makes the open fail when the last path component is a link. The mode applies only
    // to a newly created file.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "ab");
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    if (file == nullptr) ::close(fd);
    return file;
}

std::filesystem::path native_path(std::string_view utf8) {
    return std::filesystem::path(std::string(utf8));
}

std::string utf8_path(const std::filesystem::path& path) {
    return path.string();
}

bool env_present(const char* name) {
    return std::getenv(name) != nullptr;
}

uint64_t tick_ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

unsigned long current_thread_id() {
#ifdef SYS_gettid
    return static_cast<unsigned long>(::syscall(SYS_gettid));
#else
    // Without the system call, all threads of the process report the same number.
    return static_cast<unsigned long>(::getpid());
#endif
}

int current_process_id() {
    return static_cast<int>(::getpid());
}

bool ui_language_is_chinese() {
    // POSIX locale precedence for messages: the first variable that is set
    // and not empty decides.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || value[0] == '\0') continue;
        // "zh_CN.UTF-8" gives true. With LC_ALL=C and LANG=zh_CN the answer is false, since LC_ALL
        // already decided. A one-letter value is fine: the second character read is its
        // terminator.
        return (value[0] == 'z' || value[0] == 'Z') && (value[1] == 'h' || value[1] == 'H');
    }
    return false;
}

void set_legacy_code_page(std::string name) {
    std::lock_guard lock(g_code_page_mutex);
    g_code_page = std::move(name);
}

std::string legacy_code_page() {
    std::lock_guard lock(g_code_page_mutex);
    return g_code_page;
}

std::optional<std::string> to_ansi_code_page(std::string_view utf8) {
    // Works on a copy, so the lock is not held during the conversion.
    const std::string code_page = legacy_code_page();
    const iconv_t cd = ::iconv_open(code_page.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;

    std::string in(utf8);
    // Four bytes per character is the most any legacy code page needs.
    std::string out(in.size() * 4 + 4, '\0');
    char* in_ptr = in.data();
    size_t in_left = in.size();
    char* out_ptr = out.data();
    size_t out_left = out.size();
    bool ok = ::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<size_t>(-1);
    // Flush any shift state of stateful encodings.
    ok = ok && ::iconv(cd, nullptr, nullptr, &out_ptr, &out_left) != static_cast<size_t>(-1);
    ::iconv_close(cd);
    // Nothing partial is returned: a failed step or leftover input discards the whole result.
    if (!ok || in_left != 0) return std::nullopt;
    // Cuts the unused tail. One Chinese character of 3 UTF-8 bytes gets a 16-byte buffer; if
    // GB18030 writes 2 bytes, 14 are left and the result has size 2.
    out.resize(out.size() - out_left);
    return out;
}

}  // namespace korvane::os
