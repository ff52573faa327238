/*
 * Turns argv into a CommandLine in two stages. CLI11 first fills local variables; then a starting
 * project is chosen (the project file, the demo or a default one) and the options that were given
 * are laid over it. That order lets one option change a single value of a project file and leave
 * the rest alone. Bad usage leaves as a ToolError, CLI11's own parse errors included, while --help
 * and --version print at once and return early.
 */
#include "render/command_line.h"

#include <thread>

#include <CLI/CLI.hpp>

#include "render/demo_project.h"
#include "render/project_file.h"
#include "render/setting_text.h"
#include "render/text_util.h"
#include "render/tool_error.h"

namespace korvane::render {

namespace {

constexpr const char* kDescription =
    "korvane-render: renders a layer as a sheet of paper folding up and opening again, through "
    "the korvane effect loaded into a simulated host. Without an input it renders the demo "
    "into out/demo/.";

constexpr const char* kFooter = R"(
Examples:
  korvane-render                                   the demo, into out/demo/
  korvane-render photo.png -o out/f_%04d.png --set "Unfold Progress=100@0s,0@2s,100@4s"
  korvane-render photo.png --preset "Old Letter" --set "Fold Seed=42" --video out/fold.mp4
  korvane-render shot_%04d.exr --depth 32 -o out/%04d.exr --range 0-47 -j 2
  korvane-render --project fold.json --save-project copy.json
  korvane-render --list-controls --language zh
  korvane-render photo.png --crease add --crease add --crease "delete 1" --list-controls

Values: numbers; popup items by name ("Irregular", "10") or position ("#2"); on/off;
colours #rrggbb or r,g,b; points x,y in pixels or x%,y%; layers input/front/back/texture/none.
Keyframes: VALUE@TIME[:hold],... with times in seconds (2s) or frames (48f).)";

// Without a dash both ends come from the same text, so "12" gives 12 to 12, while "0-47" splits
// into 0 and 47. The search starts at index 1, so a leading dash stays with the first number
// instead of splitting off an empty one. Equal ends pass the order check.
FrameRange parse_range(const std::string& text) {
    const std::string t = trim(text);
    const std::size_t dash = t.find('-', 1);
    const std::string a = trim(dash == std::string::npos ? t : t.substr(0, dash));
    const std::string b = trim(dash == std::string::npos ? t : t.substr(dash + 1));
    const std::optional<long long> first = parse_count(a), last = parse_count(b);
    if (!first || !last) {
        throw ToolError("--range '" + text + "': write FIRST-LAST frame numbers, e.g. 0-47");
    }
    if (*first > *last)
        throw ToolError("--range '" + text + "': the first frame comes after the last");
    return {*first, *last};
}

// Lowercasing first lets "1920X1080" through as well. A missing x, a side that does not parse and
// a side outside 1..16384 all fall through to the same error. The limits are checked on the long
// long values, before the casts to int, so a huge number is refused rather than wrapped.
std::pair<int, int> parse_size(const std::string& text) {
    const std::string t = lower(trim(text));
    const std::size_t x = t.find('x');
    if (x != std::string::npos) {
        const std::optional<long long> w = parse_count(t.substr(0, x)),
                                       h = parse_count(t.substr(x + 1));
        if (w && h && *w >= 1 && *h >= 1 && *w <= 16384 && *h <= 16384) {
            return {static_cast<int>(*w), static_cast<int>(*h)};
        }
    }
    throw ToolError("--size '" + text +
                    "': write WIDTHxHEIGHT with sides 1..16384, e.g. 1920x1080");
}

// Needs a non-empty app.remaining() and reports its first entry alone. A lone "-" is treated as a
// plain argument; anything longer that starts with a dash is taken for a misspelled option and
// gets suggestions.
std::string unexpected_arguments(const CLI::App& app) {
    std::vector<std::string> options;
    for (const CLI::Option* option : app.get_options()) {
        // CLI11 keeps long names without their dashes. They are put back so that the candidates
        // have the same form as what the user typed.
        for (const std::string& name : option->get_lnames()) options.push_back("--" + name);
    }
    const std::string first = app.remaining().front();
    std::string text = "unexpected argument '" + first + "'";
    if (first.size() > 1 && first[0] == '-') {
        text = "unknown option '" + first + "'";
        // Drops an attached value, so "--siz=10x10" is compared as "--siz". Without an equals sign
        // find gives npos and substr keeps the whole text.
        const std::string name = first.substr(0, first.find('='));
        text += did_you_mean(nearest_names(name, options));
    }
    return text + " (korvane-render --help shows the options)";
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
    CommandLine cl;

    CLI::App app(kDescription, "korvane-render");
    app.footer(kFooter);
    app.set_version_flag("--version", "korvane-render 1.1");
    // Optionals tell an option that was not given from one given with its default value; the
    // former must not overwrite what the project file says.
    std::optional<std::string> input, front, back, texture, layer_alpha, size, duration, range,
        language, preset, output, contact_sheet, video, background, project_file;
    std::optional<double> fps;
    std::optional<int> downsample, depth, png_bits, contact_frames;
    std::vector<std::string> sets;
    std::vector<std::string> creases;
    int jobs = 0;
    bool no_contact_sheet = false;

    app.add_option(
        "input", input,
        "Input layer: PNG or OpenEXR file, or a numbered sequence (shot_%04d.png, shot_####.png)");
    app.add_option("-i,--input", input, "Same as the positional input");
    app.add_option("--front", front, "Front Content layer (image or sequence)");
    app.add_option("--back", back, "Back Content layer (image or sequence)");
    app.add_option("--texture", texture, "Texture Source layer (image or sequence)");
    app.add_option("--layer-alpha", layer_alpha,
                   "How the layer files hold alpha: straight or premultiplied (default: PNG "
                   "straight, OpenEXR premultiplied)");
    app.add_option("--project", project_file, "Read a project file; other options override it");
    // Options bound straight to cl skip the override stage below and keep the struct's defaults
    // when absent.
    app.add_option("--save-project", cl.save_project,
                   "Write the project this command describes to FILE, then render");
    app.add_flag("--demo", cl.demo,
                 "Start from the built-in demo (the default when no input is given)");
    app.add_option("--size", size, "Composition size WIDTHxHEIGHT (default: the input's)");
    app.add_option("--fps", fps, "Frame rate (default 30)");
    app.add_option("--duration", duration,
                   "Composition length: 4s or 120f (default 4s, or the sequence's length)");
    app.add_option("--range", range, "Frames to render, FIRST-LAST (default: all)");
    app.add_option("--downsample", downsample,
                   "Render at 1/N resolution, as a host's preview does");
    app.add_option("--depth", depth, "Bits per channel the effect renders in: 8, 16 or 32");
    // A vector option in CLI11 goes on taking the words after its first value. Holding each --set
    // to one value means that in "--set A=1 photo.png" the file still reaches the positional
    // input.
    app.add_option("--set", sets,
                   "Set a control: \"Name=value\" or \"Name=v@0s,v@2s\" (repeatable)")
        ->allow_extra_args(false);
    app.add_option("--crease", creases,
                   "Edit the creases as in the panel, in order: add, delete N, unsync N "
                   "(repeatable)")
        ->allow_extra_args(false);
    app.add_option("--preset", preset,
                   "Apply a Paper Preset item first, as picking it in the effect does");
    app.add_option("--language", language, "Host language: en or zh (control names, popup items)");
    app.add_flag("--list-controls", cl.list_controls,
                 "Print the controls with their ranges and defaults, then stop");
    app.add_option("-o,--output", output, "Frame files, by pattern: out/frame_%04d.png or .exr");
    app.add_option("--png-bits", png_bits,
                   "PNG bits per channel: 8 or 16 (default: 8 for 8-bit renders, else 16)");
    app.add_option("--contact-sheet", contact_sheet,
                   "Contact sheet PNG (default: contact_sheet.png beside the frames)");
    app.add_flag("--no-contact-sheet", no_contact_sheet, "Make no contact sheet");
    app.add_option("--contact-frames", contact_frames, "Frames on the contact sheet (default 12)");
    app.add_option("--video", video, "Also make an .mp4 or .gif (needs ffmpeg)");
    app.add_option("--background", background,
                   "Flatten frames onto this colour (#rrggbb); default: keep alpha");
    app.add_option(
        "-j,--jobs", jobs,
        "Frames rendered at once (default: the processor count, fewer when memory is short)");
    std::string backend = "auto";
    app.add_option("--backend", backend,
                   "auto: the GPU when the machine has a usable adapter, else the CPU; gpu: the "
                   "GPU on any adapter, software ones included; cpu: the CPU only (default auto)");
    app.add_option("--compare-backends", cl.compare_backends,
                   "Render the frames on the CPU and on the GPU into DIR/cpu and DIR/gpu, with "
                   "difference images in DIR/diff and the figures in DIR/figures.txt");
    app.add_flag("--log", cl.run.log, "Print the effect's native log lines for the run");
    app.add_flag("-q,--quiet", cl.run.quiet, "No progress output");
    app.add_option("--plugin", cl.run.plugin_path,
                   "The effect library (default: the one built with this tool)");

    // Unknown arguments are collected rather than refused by CLI11, so that a
    // misspelled option can be answered with the options it is close to.
    app.allow_extras(true);
    // CallForHelp and CallForVersion derive from ParseError, so their handlers must stay ahead of
    // it; otherwise --help would end as a ToolError.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // Written with fputs because the text holds patterns such as %04d, which printf would take
        // for conversions.
        std::fputs(app.help().c_str(), stdout);
        // Nothing has been copied into cl.project at this point, so a caller has to look at
        // help_shown before using the rest.
        cl.help_shown = true;
        return cl;
    } catch (const CLI::CallForVersion&) {
        // The same text is given to set_version_flag above; change both together.
        std::puts("korvane-render 1.1");
        cl.help_shown = true;
        return cl;
    } catch (const CLI::ParseError& e) {
        throw ToolError(std::string(e.what()) + " (korvane-render --help shows the options)");
    }

    // Comes before the project file is read, so a mistyped option is reported ahead of any trouble
    // in that file.
    if (!app.remaining().empty()) throw ToolError(unexpected_arguments(app));
    cl.backend = parse_backend(backend);

    // Three starting points: the file, the demo, or, when an input or --list-controls is given
    // alone, a default Project. Naming only --front still starts from the demo and then replaces
    // its front layer.
    if (project_file) {
        if (cl.demo) throw ToolError("--project and --demo cannot be used together");
        cl.project = load_project(*project_file);
    } else if (cl.demo || (!input && !cl.list_controls)) {
        // Nothing to render was named: the demo, with whatever else was given.
        cl.demo = true;
        cl.project = demo_project();
    }
    Project& p = cl.project;
    if (input) p.input = *input;
    if (front) p.front = *front;
    if (back) p.back = *back;
    if (texture) p.texture = *texture;
    if (layer_alpha) p.layer_alpha = *layer_alpha;
    if (size) std::tie(p.width, p.height) = parse_size(*size);
    if (fps) p.fps = *fps;
    if (duration) p.duration = *duration;
    if (range) p.range = parse_range(*range);
    if (downsample) p.downsample = *downsample;
    if (depth) p.depth = *depth;
    if (language) p.language = *language;
    if (preset) p.preset = *preset;
    // Appended behind the controls the project already has, in command-line order; earlier entries
    // of the same name are kept in the list.
    for (const std::string& s : sets) {
        const auto [name, value] = split_assignment(s);
        p.controls.push_back({name, value});
    }
    // Crease edits are steps and not settings, so their order counts: the project's own come
    // first, then these as typed. "delete 1" after two adds has to stay the third step.
    p.creases.insert(p.creases.end(), creases.begin(), creases.end());
    if (output) p.frames = *output;
    if (png_bits) p.png_bits = *png_bits;
    if (contact_sheet) p.contact_sheet = *contact_sheet;
    // Comes after --contact-sheet, so "none" wins when both are given.
    if (no_contact_sheet) p.contact_sheet = "none";
    if (contact_frames) p.contact_frames = *contact_frames;
    if (video) p.video = *video;
    if (background) p.background = *background;
    // Still 0 when -j was not given.
    cl.run.jobs = jobs;
    return cl;
}

}  // namespace korvane::render
