/*
 * Turns a project into a ready Session, checking and loading in a fixed order. open_session
 * settles depth, rate, layer size and frame range, then builds the host, adds the layers and
 * writes the controls: preset, then settings, then crease edits. Layers come from read_layer,
 * which gives a still outright or a function that reads sequence files on demand. Settings pass
 * through apply_setting, which finds the control, parses the text against its definition and hands
 * the host a value or keyframes. Remarks for the user gather in Session::notes.
 */
#include "render/render_session.h"

#include <algorithm>
#include <cmath>

#include "params/param_ids.h"
#include "render/alpha_convention.h"
#include "render/crease_edits.h"
#include "render/frame_pattern.h"
#include "render/image_file.h"
#include "render/setting_text.h"
#include "render/text_util.h"
#include "render/tool_error.h"
#include "render/value_text.h"
#include "sim/sim_error.h"

namespace korvane::render {

namespace {

// Default length of a still layer's render: long enough to see the sheet fold
// up and open again.
constexpr const char* kDefaultDuration = "4s";
constexpr int kMaxDownsample = 16;

// `frames` counts numbers, not files: files 1, 2 and 5 span 5 frames. For the input layer,
// open_session takes it as the composition's length when no duration is given.
struct LayerSource {
    sim::Layer layer;
    int64_t frames = 1;  // numbers a sequence spans, 1 for a still
    std::vector<std::string> notes;
};

// The host takes straight colour: a file that holds premultiplied colour (by
// its format, or as the user says) is unpremultiplied as it is read.
sim::Image straight_image(LoadedImage loaded, std::optional<AlphaConvention> alpha) {
    // The user's choice wins; the file format decides only when none was given.
    if (alpha.value_or(stored_alpha(loaded.format)) == AlphaConvention::Premultiplied) {
        unpremultiply(loaded.image);
    }
    // The move is spelled out because a member of a parameter is not moved implicitly; without it
    // the return would ask for a copy of the image.
    return std::move(loaded.image);
}

std::string size_text(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// A still is read once; a sequence is read frame by frame as the host asks,
// so a long sequence never sits in memory whole. Layer frame k shows the
// file numbered first + k, so time stays with the numbers: a missing number
// holds the file before it, and past its end a sequence holds its last file.
// Every file's size is checked before anything renders.
LayerSource read_layer(const std::string& role, const std::string& path,
                       std::optional<AlphaConvention> alpha) {
    if (!has_frame_field(path)) {
        return {sim::Layer::still(role, straight_image(read_image(path), alpha)), 1, {}};
    }
    // The frame function below outlives this call, so it shares ownership of the list. The code
    // relies on find_sequence giving at least one file, in rising number order: front() and the
    // upper_bound search depend on it.
    auto files =
        std::make_shared<std::vector<std::pair<int64_t, std::string>>>(find_sequence(path));
    // Only the first file is decoded here, to set the size the others must match; its pixels are
    // dropped and read again when a frame needs them.
    const LoadedImage first = read_image(files->front().second);
    const int width = first.image.width, height = first.image.height;
    std::vector<int64_t> missing;
    for (std::size_t k = 1; k < files->size(); ++k) {
        const auto& [number, file] = (*files)[k];
        const auto [w, h] = read_image_size(file);
        if (w != width || h != height) {
            throw ToolError(file + ": " + size_text(w, h) + " differs from the sequence's first " +
                            "frame " + files->front().second + " (" + size_text(width, height) +
                            "); every frame of a sequence must be one size");
        }
        // With files 2 and 5 next to each other this adds 3 and 4; consecutive numbers add
        // nothing.
        for (int64_t gap = (*files)[k - 1].first + 1; gap < number; ++gap) missing.push_back(gap);
    }
    const int64_t first_number = files->front().first;
    const int64_t span = files->back().first - first_number + 1;
    LayerSource source{sim::Layer::still(role, sim::Image(1, 1)), span, {}};
    if (!missing.empty()) {
        source.notes.push_back(path + ": " + std::to_string(missing.size()) + " number" +
                               (missing.size() == 1 ? " is" : "s are") + " missing (" +
                               number_runs_text(missing) +
                               "); the frame before each gap is held in its place");
    }
    sim::FrameFunction frame = [files, first_number, width, height, alpha](int64_t index) {
        // The last file numbered at or before first + index.
        const int64_t number = first_number + std::max<int64_t>(index, 0);
        // upper_bound finds the first file numbered above the wanted one, and the file before it
        // is shown. With files 1, 2 and 5, index 2 asks for number 3 and gets file 2; index 9 asks
        // for 10 and gets file 5. A negative index counts as 0, so the number is never below the
        // first file's and std::prev never steps before begin().
        const auto after = std::upper_bound(
            files->begin(), files->end(), number,
            [](int64_t n, const std::pair<int64_t, std::string>& f) { return n < f.first; });
        const std::string& file = std::prev(after)->second;
        LoadedImage loaded = read_image(file);
        // Checked again because the earlier pass read only the size, and this read may come much
        // later, when the file can have changed.
        if (loaded.image.width != width || loaded.image.height != height) {
            throw ToolError(file + ": " + size_text(loaded.image.width, loaded.image.height) +
                            " differs from the sequence's first frame (" +
                            size_text(width, height) + ")");
        }
        return straight_image(std::move(loaded), alpha);
    };
    source.layer = sim::Layer::generated(role, width, height, std::move(frame));
    return source;
}

sim::PixelFormat depth_format(int depth) {
    switch (depth) {
        case 8:
            return sim::PixelFormat::Argb8;
        case 16:
            return sim::PixelFormat::Argb16;
        case 32:
            return sim::PixelFormat::Float32;
        default:
            throw ToolError("bit depth " + std::to_string(depth) + " is not 8, 16 or 32");
    }
}

// "#12" or "12" name a control by ParamId; anything else is a name.
sim::ParamRef control_ref(const std::string& control) {
    std::string digits = control;
    if (!digits.empty() && digits[0] == '#') digits = digits.substr(1);
    // A plain count that fits 32 bits is taken as an id, so a control named only with digits
    // cannot be reached by its name. "#abc" fails parse_count and is looked up as a name, '#'
    // included.
    if (const std::optional<long long> id = parse_count(digits); id && *id <= INT32_MAX) {
        return sim::Id{static_cast<A_long>(*id)};
    }
    return sim::ParamRef(control);
}

int find_control(const sim::Host& host, const std::string& control) {
    try {
        const int index = host.index_of(control_ref(control));
        // This ToolError is not a sim::Error, so it passes the catch below and keeps its own text.
        if (index == 0)
            throw ToolError("'" + control + "' is the input layer; give it with --input");
        return index;
    } catch (const sim::Error&) {
        std::vector<std::string> names;
        const std::vector<sim::ParamDefinition> defs = host.definitions();
        // Starts at 1 to leave out the input layer. A control's other name goes in as well, so a
        // slip in either can be matched.
        for (int i = 1; i < static_cast<int>(defs.size()); ++i) {
            if (!defs[static_cast<std::size_t>(i)].has_value()) continue;
            names.push_back(defs[static_cast<std::size_t>(i)].name());
            const std::string other = host.other_name(sim::Index{i});
            if (!other.empty()) names.push_back(other);
        }
        throw ToolError("unknown control '" + control +
                        "' (korvane-render --list-controls lists them)" +
                        did_you_mean(nearest_names(control, names)));
    }
}

// Borrows the host and the rate, so it must not outlive them. Names in `layers` must be
// lower-case, since the lookup lowers only the name the user wrote.
struct SettingContext {
    sim::Host* host;
    const FrameRate* rate;
    int layer_width, layer_height;
    std::vector<std::pair<std::string, sim::LayerRef>> layers;
};

// Returns the host index of the control it set.
int apply_setting(const ControlSetting& setting, const SettingContext& c) {
    const int index = find_control(*c.host, setting.control);
    const sim::Index at{index};
    const sim::ParamDefinition def = c.host->definition(at);
    ValueContext vc;
    vc.definition = &def;
    vc.other_items = c.host->other_popup_items(at);
    vc.layer_width = c.layer_width;
    vc.layer_height = c.layer_height;
    vc.layer_named = [&c](const std::string& name) {
        for (const auto& [known, ref] : c.layers) {
            if (lower(name) == known) return ref;
        }
        std::string list;
        for (const auto& [known, ref] : c.layers) list += (list.empty() ? "" : ", ") + known;
        throw ToolError("no layer is named '" + name +
                        "' (loaded: " + (list.empty() ? "none" : list) + ")");
    };
    const std::string where = "'" + setting.control + "'";
    // find_control ran outside this block because its errors already name the control; errors from
    // here on get the name put in front.
    try {
        const SettingText text = split_setting(setting.value);
        if (text.keys.empty()) {
            c.host->set_value(at, parse_value(text.value, vc));
            return index;
        }
        // All keyframes are parsed before the host gets them, so a bad one late in the list leaves
        // the control unchanged.
        std::vector<sim::Keyframe> keys;
        for (const KeyText& k : text.keys) {
            sim::Keyframe key;
            key.value = parse_value(k.value, vc);
            key.time = parse_time(k.time, *c.rate);
            key.interp = k.interp;
            // Equal times are refused too: at 30 fps, "1s" and "30f" both come to 30 units.
            // keys.size() is the index of the current key, so one less gives the previous key's
            // text.
            if (!keys.empty() && key.time <= keys.back().time) {
                throw ToolError("keyframe times must increase ('" + k.time + "' comes after '" +
                                text.keys[keys.size() - 1].time + "')");
            }
            keys.push_back(key);
        }
        c.host->set_keyframes(at, std::move(keys));
        return index;
    } catch (const ToolError& e) {
        throw ToolError(where + ": " + e.what());
    } catch (const sim::Error& e) {
        throw ToolError(where + ": " + e.what());
    }
}

void apply_preset(sim::Host& host, const std::string& preset) {
    const sim::Id at{pid::kPaperPreset};
    const sim::ParamDefinition def = host.definition(at);
    ValueContext vc;
    vc.definition = &def;
    vc.other_items = host.other_popup_items(at);
    double item = 0;
    try {
        item = std::get<double>(parse_value(preset, vc));
    } catch (const ToolError& e) {
        throw ToolError("preset '" + preset + "': " + e.what());
    }
    host.set_current_time(0);
    host.set(at, item);
    // The item is already stored when the effect is told of the change. An error it returns stops
    // the session from opening, with its message if it gave one.
    const sim::CommandResult r = host.user_changed_param(at);
    if (r.err != PF_Err_NONE) {
        throw ToolError("preset '" + preset + "': the effect refused it (error " +
                        std::to_string(r.err) + (r.message.empty() ? "" : ": " + r.message) + ")");
    }
}

}  // namespace

std::string language_tag(const std::string& language) {
    // Lowering first is why the accepted forms are written in lower case: "en_US" arrives as
    // "en_us". "en-US" with a hyphen is refused.
    const std::string l = lower(trim(language));
    if (l == "en" || l == "en_us" || l == "english") return "en_US";
    if (l == "zh" || l == "zh_cn" || l == "chinese" || l == "中文") return "zh_CN";
    throw ToolError("language '" + language + "' is not en or zh");
}

std::unique_ptr<sim::Host> load_host(const std::string& plugin_path, const std::string& language) {
    sim::HostOptions options;
    options.language = language_tag(language);
    return std::make_unique<sim::Host>(plugin_path, options);
}

Session open_session(const Project& p, const SessionOptions& options) {
    Session s;
    if (p.input.empty())
        throw ToolError("no input layer (give a PNG or OpenEXR file with --input)");
    s.depth = depth_format(p.depth);
    if (p.downsample < 1 || p.downsample > kMaxDownsample) {
        throw ToolError("downsample " + std::to_string(p.downsample) + " is outside 1.." +
                        std::to_string(kMaxDownsample));
    }
    s.downsample = p.downsample;
    s.rate = frame_rate(p.fps);

    std::optional<AlphaConvention> alpha;
    try {
        alpha = alpha_convention_named(p.layer_alpha);
    } catch (const ToolError& e) {
        throw ToolError("layer " + std::string(e.what()));
    }
    // Read before the host is built, so a bad input file is reported without loading the plug-in.
    LayerSource input = read_layer("input", p.input, alpha);
    s.notes.insert(s.notes.end(), input.notes.begin(), input.notes.end());
    s.layer_width = input.layer.width();
    s.layer_height = input.layer.height();
    if (p.width < 0 || p.height < 0 || p.width > 16384 || p.height > 16384) {
        throw ToolError("composition size " + std::to_string(p.width) + "x" +
                        std::to_string(p.height) + " is outside 1..16384");
    }
    // Zero means not given, and each side falls back on its own: 1920x0 over an 800x600 layer
    // makes 1920x600.
    s.comp_width = p.width > 0 ? p.width : s.layer_width;
    s.comp_height = p.height > 0 ? p.height : s.layer_height;

    // A given duration wins, then a sequence's span, then the default, which is 120 frames at 30
    // fps. A sequence that spans one number counts as a still here.
    if (!p.duration.empty()) {
        s.frame_count = parse_frame_count(p.duration, s.rate);
    } else if (input.frames > 1) {
        s.frame_count = input.frames;
    } else {
        s.frame_count = parse_frame_count(kDefaultDuration, s.rate);
    }
    // Both ends are included and count from 0, so 120 frames run 0-119.
    s.range = p.range.value_or(FrameRange{0, s.frame_count - 1});
    if (s.range.first < 0 || s.range.last >= s.frame_count || s.range.first > s.range.last) {
        throw ToolError("frame range " + std::to_string(s.range.first) + "-" +
                        std::to_string(s.range.last) + " lies outside the composition (frames 0-" +
                        std::to_string(s.frame_count - 1) + ")");
    }

    sim::HostOptions host_options;
    host_options.language = language_tag(p.language);
    // The host gets the same clock that parse_time uses, so a keyframe's units mean the same to
    // both.
    host_options.time_scale = s.rate.time_scale;
    host_options.time_step = s.rate.time_step;
    host_options.project_depth = s.depth;
    host_options.log_directory = options.log_directory;
    // Frames only: the host's check that the effect leaves its input alone is
    // for the tests.
    host_options.check_input_writes = false;
    s.host = std::make_unique<sim::Host>(options.plugin_path, host_options);
    sim::Host& host = *s.host;
    host.set_input(host.add_layer(std::move(input.layer)));

    SettingContext context{&host, &s.rate, s.layer_width, s.layer_height, {}};
    context.layers.emplace_back("input", host.input());
    const struct {
        const std::string* path;
        const char* role;
        A_long control;
    } content[] = {{&p.front, "front", pid::kFrontContent},
                   {&p.back, "back", pid::kBackContent},
                   {&p.texture, "texture", pid::kTextureSource}};
    for (const auto& c : content) {
        if (c.path->empty()) continue;
        LayerSource source = read_layer(c.role, *c.path, alpha);
        s.notes.insert(s.notes.end(), source.notes.begin(), source.notes.end());
        const sim::LayerRef ref = host.add_layer(std::move(source.layer));
        host.set(sim::Id{c.control}, ref);
        context.layers.emplace_back(c.role, ref);
    }

    // The preset goes first so that the settings and crease edits after it have the last word.
    if (!p.preset.empty()) apply_preset(host, p.preset);
    bool progress_set = false;
    // Comparing host indices catches the control however it was written, by name or as "#id".
    const int progress_index = host.index_of(sim::Id{pid::kUnfoldProgress});
    for (const ControlSetting& setting : p.controls) {
        // apply_setting stands on the left of || so that it always runs; the other way round, the
        // settings after one for Unfold Progress would be skipped.
        progress_set = apply_setting(setting, context) == progress_index || progress_set;
    }
    for (const std::string& edit : p.creases) apply_crease_edit(host, edit);
    // Only p.controls count here: a progress value that came with the preset is replaced.
    if (!progress_set) {
        // A render with nothing animated would show one still frame over and
        // over: fold the sheet up and open it again across the composition.
        const A_long end = host.frame_time(s.frame_count - 1);
        const A_long middle = host.frame_time((s.frame_count - 1) / 2);
        // 120 frames put the keys at frames 0, 59 and 119. With one or two frames the middle falls
        // on frame 0, so no keys are set and no note is added.
        if (middle > 0 && middle < end) {
            host.set_keyframes(sim::Id{pid::kUnfoldProgress},
                               {{0, 100.0}, {middle, 0.0}, {end, 100.0}});
            s.notes.push_back(
                "Unfold Progress is not set: it runs 100 -> 0 -> 100 over the composition");
        }
    }
    return s;
}

}  // namespace korvane::render
