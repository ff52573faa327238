/*
 * Turns a Project into JSON text and back, and stores that text in a file. Saving runs from
 * save_project through project_json, loading from load_project through project_from_json. Both
 * pass along the project file's folder as the base for paths: stored_path makes paths relative to
 * it and loaded_path joins them to it again. Reading starts from a default Project and overwrites
 * it with the keys present, while Reader checks names and types and throws ToolError at the first
 * mismatch, so a half-read project is not returned.
 */
#include "render/project_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/os/os.h"
#include "render/atomic_file.h"
#include "render/tool_error.h"

namespace korvane::render {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Written by project_json and compared for equality in project_from_json, so raising it shuts out
// files saved with the old number. The error text there spells out version 1 and has to change
// with it.
constexpr int kVersion = 1;
constexpr const char* kVersionKey = "korvane-render";

// `path` in UTF-8 with '/' between its parts, as projects store paths on
// every system.
std::string generic_utf8(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// A path as the project stores it: relative to the project's folder.
std::string stored_path(const std::string& path, const std::string& project_dir) {
    if (path.empty() || path == "none") return path;
    const fs::path absolute = fs::absolute(os::native_path(path)).lexically_normal();
    const fs::path base =
        fs::absolute(os::native_path(project_dir.empty() ? "." : project_dir)).lexically_normal();
    // Both sides are made absolute and normalised first, because lexically_relative compares path
    // parts as text only. With base /work/job, /work/job/in/a.png becomes in/a.png and /work/b.png
    // becomes ../b.png. The result is empty when no relative path exists, as between two Windows
    // drives; the absolute path is stored then.
    const fs::path relative = absolute.lexically_relative(base);
    return generic_utf8(relative.empty() ? absolute : relative);
}

// A stored path as the process sees it: joined to the project's folder.
std::string loaded_path(const std::string& path, const std::string& project_dir) {
    // These three cases pass through unjoined: the two markers that stored_path also leaves alone,
    // and the absolute paths it falls back to.
    if (path.empty() || path == "none" || os::native_path(path).is_absolute()) return path;
    return generic_utf8(
        (os::native_path(project_dir.empty() ? "." : project_dir) / os::native_path(path))
            .lexically_normal());
}

// Carries the source name so that errors tell which file is wrong. The getters share one rule: an
// absent key leaves `out` untouched, so the default already in the Project stands, and a present
// key of the wrong type throws.
class Reader {
public:
    explicit Reader(std::string source) : source_(std::move(source)) {}

    [[noreturn]] void fail(const std::string& key, const std::string& why) const {
        throw ToolError(source_ + ": " + key + " " + why);
    }

    void only_keys(const Json& object, const std::string& where,
                   std::initializer_list<const char*> keys) const {
        if (!object.is_object()) fail(where.empty() ? "the file" : where, "must be an object");
        for (const auto& [key, value] : object.items()) {
            bool known = false;
            for (const char* k : keys) known = known || key == k;
            if (!known) {
                throw ToolError(source_ + ": unknown key '" + (where.empty() ? "" : where + ".") +
                                key + "'");
            }
        }
    }

    void text(const Json& object, const char* key, const std::string& where,
              std::string& out) const {
        if (!object.contains(key)) return;
        const Json& v = object.at(key);
        // null differs from a missing key: "frames": null clears the default pattern, while
        // leaving the key out keeps it. number and whole have no such case and reject null.
        if (v.is_null()) {
            out.clear();
            return;
        }
        if (!v.is_string()) fail(where + "." + key, "must be a string");
        out = v.get<std::string>();
    }

    void number(const Json& object, const char* key, const std::string& where, double& out) const {
        if (!object.contains(key)) return;
        const Json& v = object.at(key);
        if (!v.is_number()) fail(where + "." + key, "must be a number");
        out = v.get<double>();
    }

    void whole(const Json& object, const char* key, const std::string& where, int& out) const {
        if (!object.contains(key)) return;
        const Json& v = object.at(key);
        // A number written with a decimal point is a float to the parser, so 1920.0 is refused
        // where 1920 passes. The limits are compared as long long because get<int>() narrows
        // silently; 3000000000 fails here instead of wrapping.
        if (!v.is_number_integer() || v.get<long long>() < INT32_MIN ||
            v.get<long long>() > INT32_MAX) {
            fail(where + "." + key, "must be a whole number");
        }
        out = v.get<int>();
    }

private:
    std::string source_;
};

// Brings a value to the text a ControlSetting holds: 12 becomes "12" and true becomes "on". Empty
// text marks an unusable value. null, arrays and objects give it, and so does an empty string, so
// both callers treat an empty result as an error.
std::string setting_value_text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "on" : "off";
    if (v.is_number()) {
        std::ostringstream s;
        s << v;
        return s.str();
    }
    return {};
}

}  // namespace

// Keys come out in the order they are set here, since ordered_json keeps insertion order. An unset
// range and an empty crease list are left out, which project_from_json reads back as the same
// state.
std::string project_json(const Project& p, const std::string& dir) {
    Json j;
    j[kVersionKey] = kVersion;
    j["layers"] = {{"input", stored_path(p.input, dir)},
                   {"front", stored_path(p.front, dir)},
                   {"back", stored_path(p.back, dir)},
                   {"texture", stored_path(p.texture, dir)},
                   {"alpha", p.layer_alpha}};
    Json comp = {
        {"width", p.width}, {"height", p.height}, {"fps", p.fps}, {"duration", p.duration}};
    if (p.range) comp["range"] = {p.range->first, p.range->last};
    comp["downsample"] = p.downsample;
    comp["depth"] = p.depth;
    j["composition"] = comp;
    j["language"] = p.language;
    j["preset"] = p.preset;
    Json controls = Json::array();
    // Each entry becomes a two-element array such as ["Fold Seed", "12"]; the value is saved as
    // text even if it was read as a number.
    for (const ControlSetting& c : p.controls) controls.push_back({c.control, c.value});
    j["controls"] = controls;
    if (!p.creases.empty()) j["creases"] = p.creases;
    j["output"] = {{"frames", stored_path(p.frames, dir)},
                   {"png_bits", p.png_bits},
                   {"contact_sheet", stored_path(p.contact_sheet, dir)},
                   {"contact_frames", p.contact_frames},
                   {"video", stored_path(p.video, dir)},
                   {"background", p.background}};
    return j.dump(2) + "\n";
}

Project project_from_json(const std::string& text, const std::string& dir,
                          const std::string& source) {
    Json j;
    try {
        j = Json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw ToolError(source + ": not a valid project file: " + e.what());
    }
    const Reader r(source);
    // Has to come before the lookups below: it also rejects a top level that is not an object, on
    // which at() would throw the library's own exception.
    r.only_keys(j, "",
                {kVersionKey, "layers", "composition", "language", "preset", "controls", "creases",
                 "output"});
    if (!j.contains(kVersionKey)) {
        throw ToolError(source + ": not a korvane-render project (no \"" + kVersionKey + "\" key)");
    }
    if (!j.at(kVersionKey).is_number_integer() || j.at(kVersionKey).get<long long>() != kVersion) {
        throw ToolError(source + ": project version " + j.at(kVersionKey).dump() +
                        " is not supported (this korvane-render reads version 1)");
    }

    Project p;
    if (j.contains("layers")) {
        const Json& l = j.at("layers");
        r.only_keys(l, "layers", {"input", "front", "back", "texture", "alpha"});
        r.text(l, "input", "layers", p.input);
        r.text(l, "front", "layers", p.front);
        r.text(l, "back", "layers", p.back);
        r.text(l, "texture", "layers", p.texture);
        r.text(l, "alpha", "layers", p.layer_alpha);
    }
    if (j.contains("composition")) {
        const Json& c = j.at("composition");
        r.only_keys(c, "composition",
                    {"width", "height", "fps", "duration", "range", "downsample", "depth"});
        r.whole(c, "width", "composition", p.width);
        r.whole(c, "height", "composition", p.height);
        r.number(c, "fps", "composition", p.fps);
        r.text(c, "duration", "composition", p.duration);
        if (c.contains("range") && !c.at("range").is_null()) {
            const Json& range = c.at("range");
            // The size test must stay ahead of range[0] and range[1], because indexing a const
            // Json array past its end is undefined. The control pairs below rely on the same
            // order.
            if (!range.is_array() || range.size() != 2 || !range[0].is_number_integer() ||
                !range[1].is_number_integer()) {
                r.fail("composition.range", "must be [first, last] frame numbers");
            }
            p.range = FrameRange{range[0].get<int64_t>(), range[1].get<int64_t>()};
        }
        r.whole(c, "downsample", "composition", p.downsample);
        r.whole(c, "depth", "composition", p.depth);
    }
    r.text(j, "language", "", p.language);
    r.text(j, "preset", "", p.preset);
    if (j.contains("controls")) {
        const Json& controls = j.at("controls");
        // An object reads best by hand; the saved form is a list of pairs so a
        // control may be set twice (the later setting wins, as on the command line).
        if (controls.is_object()) {
            for (const auto& [name, value] : controls.items()) {
                const std::string v = setting_value_text(value);
                if (v.empty()) r.fail("controls." + name, "must be a string, number or true/false");
                p.controls.push_back({name, v});
            }
        } else if (controls.is_array()) {
            for (const Json& pair : controls) {
                if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() ||
                    setting_value_text(pair[1]).empty()) {
                    r.fail("controls", "entries must be [\"Control Name\", value]");
                }
                p.controls.push_back({pair[0].get<std::string>(), setting_value_text(pair[1])});
            }
        } else {
            r.fail("controls", "must be an object or a list");
        }
    }
    if (j.contains("creases")) {
        const Json& creases = j.at("creases");
        if (!creases.is_array()) r.fail("creases", "must be a list of edits such as \"add\"");
        for (const Json& edit : creases) {
            if (!edit.is_string()) r.fail("creases", "entries must be texts such as \"delete 2\"");
            p.creases.push_back(edit.get<std::string>());
        }
    }
    if (j.contains("output")) {
        const Json& o = j.at("output");
        r.only_keys(
            o, "output",
            {"frames", "png_bits", "contact_sheet", "contact_frames", "video", "background"});
        r.text(o, "frames", "output", p.frames);
        r.whole(o, "png_bits", "output", p.png_bits);
        r.text(o, "contact_sheet", "output", p.contact_sheet);
        r.whole(o, "contact_frames", "output", p.contact_frames);
        r.text(o, "video", "output", p.video);
        r.text(o, "background", "output", p.background);
    }
    // Runs after the keys are read, so defaults are joined too: a project without "output" writes
    // to out/ beside the project file, not under the current folder. The list must match the
    // fields project_json sends through stored_path, or a path would point elsewhere after a save
    // and a load.
    for (std::string* path :
         {&p.input, &p.front, &p.back, &p.texture, &p.frames, &p.contact_sheet, &p.video}) {
        *path = loaded_path(*path, dir);
    }
    return p;
}

Project load_project(const std::string& path) {
    std::ifstream in(os::native_path(path), std::ios::binary);
    if (!in) throw ToolError(path + ": cannot open the project file");
    std::ostringstream s;
    s << in.rdbuf();
    // An empty file does not end here: copying no characters sets failbit on `s`, not badbit on
    // `in`. The parser then gets empty text and reports it as invalid.
    if (in.bad()) throw ToolError(path + ": cannot read the project file");
    return project_from_json(s.str(), os::utf8_path(os::native_path(path).parent_path()), path);
}

void save_project(const std::string& path, const Project& project) {
    const std::string dir = os::utf8_path(os::native_path(path).parent_path());
    // The text is complete before the folder or file is touched, so an exception while building it
    // leaves an earlier project file as it was.
    const std::string text = project_json(project, dir);
    if (!dir.empty()) ensure_directory(dir);
    AtomicFile file(path);
    file.write(text.data(), text.size());
    file.commit();
}

}  // namespace korvane::render
