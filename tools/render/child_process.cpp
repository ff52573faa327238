/*
 * Starts one program without a shell, waits for it and turns its end into a single int, once for
 * Windows and once for POSIX. Both versions first build the argument and environment forms the
 * system call takes, then point standard input at the null device and the outputs at files, then
 * start and wait. Windows takes one string instead of a list, so there the arguments pass through
 * windows_command_line first. A failure to start becomes a ToolError that names args[0], so args
 * must hold at least the program.
 */
#include "render/child_process.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/os/os.h"
#include "render/tool_error.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace korvane::render {

std::string windows_command_line(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) {
        if (!line.empty()) line += ' ';
        if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += arg;
            continue;
        }
        line += '"';
        std::size_t backslashes = 0;
        for (const char c : arg) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // Backslashes count only before a quote: there each stands for
            // half of a pair, and the quote needs one more.
            line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
            backslashes = 0;
            line += c;
        }
        // Before the closing quote, too.
        line.append(backslashes * 2, '\\');
        line += '"';
    }
    return line;
}

#ifdef _WIN32

namespace {

// Closes its handle however run_child is left, so a throw while opening the second file does not
// leak the first. A copy would close the same handle twice.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE && h != nullptr) ::CloseHandle(h);
    }
};

[[noreturn]] void cannot_run(const ChildRun& run, DWORD error) {
    throw ToolError(run.args[0] +
                    ": cannot run: " + std::system_category().message(static_cast<int>(error)));
}

// An inheritable handle for the child's standard input or output.
HANDLE open_inherited(const ChildRun& run, const std::wstring& path, bool write) {
    // TRUE makes the handle inheritable; without it the values put in STARTUPINFOW would mean
    // nothing in the child.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE h =
        ::CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                      write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) cannot_run(run, ::GetLastError());
    return h;
}

// Our environment with PATH replaced, as CreateProcessW takes it: entries
// ending in a zero, the block in another.
std::wstring environment_with_path(const ChildRun& run, const std::wstring& path) {
    std::wstring block;
    wchar_t* const strings = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; entry != nullptr && *entry != L'\0';
         entry += std::wcslen(entry) + 1) {
        // Names are case-insensitive on Windows.
        if (::_wcsnicmp(entry, L"PATH=", 5) == 0) continue;
        block.append(entry).push_back(L'\0');
    }
    if (strings != nullptr) ::FreeEnvironmentStringsW(strings);
    // run_child passes an empty path when the conversion to UTF-16 fails, so empty here with a
    // non-empty path_env means unconvertible text. A PATH set empty on purpose gets through.
    if (path.empty() && !run.path_env->empty()) cannot_run(run, ERROR_NO_UNICODE_TRANSLATION);
    block.append(L"PATH=").append(path).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

}  // namespace

int run_child(const ChildRun& run) {
    const std::optional<std::wstring> line = os::utf16_text(windows_command_line(run.args));
    const std::filesystem::path program = os::native_path(run.args[0]);
    if (!line || program.empty()) cannot_run(run, ERROR_NO_UNICODE_TRANSLATION);
    Handle in, out, err;
    in.h = open_inherited(run, L"NUL", false);
    out.h = open_inherited(run, os::native_path(run.stdout_path).native(), true);
    if (run.stderr_path == run.stdout_path) {
        // Opening the same path a second time would truncate it again and give each stream its own
        // position, so they would overwrite each other. A duplicate shares one position.
        if (!::DuplicateHandle(::GetCurrentProcess(), out.h, ::GetCurrentProcess(), &err.h, 0, TRUE,
                               DUPLICATE_SAME_ACCESS)) {
            cannot_run(run, ::GetLastError());
        }
    } else {
        err.h = open_inherited(run, os::native_path(run.stderr_path).native(), true);
    }
    // Stays empty without path_env, and the child then gets a null block, which means our own
    // environment.
    std::wstring environment;
    if (run.path_env) {
        environment = environment_with_path(run, os::utf16_text(*run.path_env).value_or(L""));
    }
    const std::filesystem::path folder =
        run.folder.empty() ? std::filesystem::path() : os::native_path(run.folder);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.h;
    startup.hStdOutput = out.h;
    startup.hStdError = err.h;
    PROCESS_INFORMATION process{};
    std::wstring mutable_line = *line;  // CreateProcessW may write into it
    if (!::CreateProcessW(program.c_str(), mutable_line.data(), nullptr, nullptr, TRUE,
                          CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                          environment.empty() ? nullptr : environment.data(),
                          folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        cannot_run(run, ::GetLastError());
    }
    ::CloseHandle(process.hThread);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const bool known = ::GetExitCodeProcess(process.hProcess, &code) != 0;
    ::CloseHandle(process.hProcess);
    return known ? static_cast<int>(code) : -1;
}

#else

int run_child(const ChildRun& run) {
    std::vector<std::string> env_storage;
    if (run.path_env) {
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "PATH=", 5) != 0) env_storage.emplace_back(*e);
        }
        env_storage.push_back("PATH=" + *run.path_env);
    }
    std::vector<char*> envp;
    // Pointers are taken only once env_storage is complete, since growing it later could move the
    // strings and leave envp dangling.
    for (std::string& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const std::string& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, run.stdout_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (run.stderr_path == run.stdout_path) {
        // Copies descriptor 1, so it has to come after the open of 1.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, run.stderr_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    // File actions run in the order added: the output files are opened before the folder changes,
    // so their relative paths resolve against our folder.
    if (!run.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.folder.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, run.args[0].c_str(), &actions, nullptr, argv.data(),
                                    run.path_env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw ToolError(run.args[0] + ": cannot run: " + std::strerror(spawned));
    int status = 0;
    // A signal handled in this process can interrupt the wait with EINTR while the child still
    // runs, so the wait is repeated.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL, signal 9, gives 137, as a shell reports it.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

#endif

}  // namespace korvane::render
