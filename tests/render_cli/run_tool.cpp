/*
 * Starts the command-line renderer as a child process, sends its two output streams to files in
 * the working folder, and hands back the exit code with the bytes of both. One runner goes through
 * render::run_child; the other, for POSIX, forks by itself so that it can cap the child's address
 * space before exec. Both delete the capture files once read, so these do not turn up in a later
 * files_in listing. The rest makes fixtures: a temporary folder tied to its object's lifetime,
 * whole-file reads and a synthetic layer image.
 */
#include "render_cli/run_tool.h"

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/os/os.h"
#include "render/child_process.h"

namespace korvane::test {

namespace fs = std::filesystem;

ToolRun run_tool(const std::vector<std::string>& args, const fs::path& folder,
                 const std::string& path_env) {
    // Names of their own for each run: Windows removes a file only once the
    // last handle to it is closed, and a new file under the name of one still
    // on its way out would go with it.
    static std::atomic<int> runs{0};
    // The increment is one atomic step, so runs on different threads also get different numbers:
    // the first writes .tool_stdout0, the next .tool_stdout1.
    const std::string n = std::to_string(runs++);
    const fs::path out = folder / (".tool_stdout" + n), err = folder / (".tool_stderr" + n);
    render::ChildRun child;
    child.args = {kRenderTool};
    child.args.insert(child.args.end(), args.begin(), args.end());
    child.stdout_path = os::utf8_path(out);
    child.stderr_path = os::utf8_path(err);
    child.folder = os::utf8_path(folder);
    if (!path_env.empty()) child.path_env = path_env;
    ToolRun run;
    run.exit_code = render::run_child(child);
    run.out = file_bytes(out);
    run.err = file_bytes(err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

#ifndef _WIN32
ToolRun run_tool_in_memory(const std::vector<std::string>& args, const fs::path& folder,
                           int64_t bytes) {
    // These names are fixed, so two such runs must not share a folder at the same time.
    const fs::path out = folder / ".tool_stdout", err = folder / ".tool_stderr";
    std::vector<std::string> full = {kRenderTool};
    full.insert(full.end(), args.begin(), args.end());
    // Built before the fork because the child may not allocate. The pointers refer into full,
    // which must stay unchanged until exec, and execve needs the null entry to find the end.
    std::vector<char*> argv;
    for (std::string& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Only calls a child of a threaded process may make between fork and exec.
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("cannot run korvane-render");
    if (pid == 0) {
        // Soft and hard limit are equal, so the tool cannot simply raise its own limit again.
        const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The files are opened before chdir, since a relative folder would otherwise be looked up
        // inside itself. The memory limit comes last and survives exec. Exit code 126 marks failed
        // setup and 127 a failed exec, as in a shell.
        if (out_fd < 0 || err_fd < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0 ||
            ::chdir(folder.c_str()) != 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) {
            ::_exit(126);
        }
        ::execve(kRenderTool, argv.data(), environ);
        ::_exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ToolRun run;
    // A child killed by a signal has no exit code, so it gets the shell's form: signal 9 gives
    // 137.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = file_bytes(out);
    run.err = file_bytes(err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

#endif

TempFolder::TempFolder() {
#ifdef _WIN32
    // No mkdtemp: a random name, taken only when this call creates it.
    std::random_device random;
    for (int attempt = 0; path_.empty(); ++attempt) {
        if (attempt == 100) throw std::runtime_error("cannot make a test folder");
        const fs::path candidate =
            fs::temp_directory_path() / ("korvane-cli-" + std::to_string(random()));
        // create_directory returns false when the name already exists, which leaves path_ empty
        // and makes the loop draw another name.
        if (fs::create_directory(candidate)) path_ = candidate;
    }
#else
    std::string pattern = (fs::temp_directory_path() / "korvane-cli-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable string, which then holds
    // the real path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
}

TempFolder::~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).string());
    }
    // Directory iteration has no defined order, so tests can compare the list only once it is
    // sorted.
    std::sort(names.begin(), names.end());
    return names;
}

std::string file_bytes(const fs::path& path) {
    // Binary mode keeps Windows from translating line ends. A file that cannot be opened yields an
    // empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

sim::Image sample_layer(int width, int height) {
    sim::Image image(width, height);
    // A width of 64 gives a margin of 4; a width of 16 would give 1 and is raised to 2.
    const int margin = std::max(2, width / 16);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Distance to the nearest edge. With a margin of 2, distances 0 and 1 are transparent,
            // 2 is half covered and 3 onwards is opaque.
            const int d = std::min({x, y, width - 1 - x, height - 1 - y});
            float a = d < margin ? 0.0f : d == margin ? 0.5f : 1.0f;
            // Three rows out of every twelve: 0 to 2, 12 to 14, and so on.
            const bool stripe = (y / 3) % 4 == 0;
            sim::Rgba& p = image.at(x, y);
            if (a == 0) continue;
            p = {static_cast<float>(x) / width, static_cast<float>(y) / height,
                 stripe ? 0.2f : 0.8f, a};
        }
    }
    return image;
}

}  // namespace korvane::test
