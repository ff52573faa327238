// korvane-render: the command-line renderer. Every failure ends in one line
// on stderr naming what was wrong, and a non-zero exit.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "render/atomic_file.h"
#include "render/command_line.h"
#include "render/compare_backends.h"
#include "render/control_list.h"
#include "render/image_file.h"
#include "render/panel_picture.h"
#include "render/project_file.h"
#include "render/render_run.h"
#include "render/render_session.h"
#include "render/tool_paths.h"

namespace {

#ifdef _WIN32
// Lines end in '\n' alone, as on every other system: the control list and
// the messages are the same bytes wherever they are read.
void binary_output() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

bool stderr_is_terminal() {
    return ::_isatty(::_fileno(stderr)) != 0;
}

void set_default_env(const char* name, const char* value) {
    if (std::getenv(name) == nullptr) ::_putenv_s(name, value);
}

// The arguments in UTF-8: main's own are in the ANSI code page, which loses
// a file name outside it (a Chinese folder on a Western system).
std::vector<std::string> utf8_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return {argv, argv + argc};
    for (int i = 0; i < count; ++i) {
        args.push_back(korvane::os::utf8_path(std::filesystem::path(wide[i])));
    }
    ::LocalFree(wide);
    return args;
}
#else
void binary_output() {}

bool stderr_is_terminal() {
    return ::isatty(STDERR_FILENO) != 0;
}

void set_default_env(const char* name, const char* value) {
    ::setenv(name, value, 0);
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return {argv, argv + argc};
}
#endif

using namespace korvane::render;

int run(int argc, char** argv) {
    CommandLine cl = parse_command_line(argc, argv);
    if (cl.help_shown) return 0;
    cl.run.plugin_path = plugin_path(cl.run.plugin_path);
    if (cl.list_controls) {
        // With an input the settings and crease edits apply first, so the
        // list shows the panel as those settings leave it.
        std::unique_ptr<korvane::sim::Host> host;
        if (cl.project.input.empty()) {
            host = load_host(cl.run.plugin_path, cl.project.language);
        } else {
            host = open_session(cl.project, SessionOptions{cl.run.plugin_path, {}}).host;
        }
        host->update_params_ui();
        std::fputs(control_list(*host).c_str(), stdout);
        return 0;
    }
    if (!cl.panel.empty()) {
        // Without an input the panel is shown for the demo layer.
        if (cl.project.input.empty()) cl.project.input = demo_layer_path();
        const Session session = open_session(cl.project, SessionOptions{cl.run.plugin_path, {}});
        session.host->update_params_ui();
        write_png(cl.panel, panel_picture(*session.host), 8);
        if (!cl.run.quiet) std::fprintf(stderr, "korvane-render: panel %s\n", cl.panel.c_str());
        return 0;
    }
    if (!cl.save_project.empty()) {
        save_project(cl.save_project, cl.project);
        if (!cl.run.quiet)
            std::fprintf(stderr, "korvane-render: saved %s\n", cl.save_project.c_str());
    }
    cl.run.terminal = stderr_is_terminal();
    if (cl.demo && !cl.run.quiet) {
        std::fprintf(stderr,
                     "korvane-render: rendering the demo (korvane-render --help for more)\n");
    }
    if (!cl.compare_backends.empty()) {
        const CompareReport c = compare_backends(cl.project, cl.run, cl.compare_backends);
        if (!cl.run.quiet) {
            std::fprintf(stderr, "korvane-render: cpu frames: backend %s\n", c.cpu_backend.c_str());
            std::fprintf(stderr, "korvane-render: gpu frames: backend %s\n", c.gpu_backend.c_str());
            std::fprintf(stderr,
                         "korvane-render: %zu frames compared: max %.3f/255, mean %.5f/255, "
                         "share of pixels > 2/255 %.6f; figures %s\n",
                         c.frames.size(), c.total.max, c.total.mean, c.total.share,
                         c.figures.c_str());
        }
        return 0;
    }
    apply_backend(cl.backend);
    const RunReport report = run_render(cl.project, cl.run);
    if (!cl.run.quiet) {
        std::fprintf(stderr,
                     "korvane-render: %lld frames in %.1f s (%.2f fps, -j %d, backend %s)\n",
                     static_cast<long long>(report.frames), report.seconds, report.fps, report.jobs,
                     report.backend.c_str());
        std::fprintf(stderr, "korvane-render: frames %s .. %s\n", report.first_frame.c_str(),
                     report.last_frame.c_str());
        if (!report.contact_sheet.empty()) {
            std::fprintf(stderr, "korvane-render: contact sheet %s\n",
                         report.contact_sheet.c_str());
        }
        if (!report.video.empty()) {
            std::fprintf(stderr, "korvane-render: video %s\n", report.video.c_str());
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    binary_output();
    remove_temporaries_on_signals();
    // The effect may try the GPU through Mesa, whose loader writes warnings
    // to standard error (a missing driver, an address-space limit) that say
    // nothing the effect's own fallback log does not: keep them out of the
    // tool's messages unless the user asks for them.
    set_default_env("EGL_LOG_LEVEL", "fatal");
    try {
        std::vector<std::string> args = utf8_arguments(argc, argv);
        std::vector<char*> pointers;
        for (std::string& a : args) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        return run(static_cast<int>(args.size()), pointers.data());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvane-render: error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "korvane-render: error: unexpected failure\n");
    }
    return 1;
}
