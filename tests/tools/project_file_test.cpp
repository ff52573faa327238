// Project files: what a saved project holds comes back the same, paths stay
// right relative to the file, and mistakes in a hand-written file are named.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "render/project_file.h"
#include "render/tool_error.h"

namespace korvane::render {
namespace {

namespace fs = std::filesystem;

// Shared by the round-trip and file-system tests. Give a field added to Project a value here that
// differs from its default, because a field left at its default would compare equal even if saving
// dropped it.
Project full_project() {
    Project p;
    p.input = "shots/plate_%04d.exr";
    p.front = "art/front.png";
    p.back = "art/back.png";
    p.texture = "art/paper.png";
    p.width = 1280;
    p.height = 720;
    p.fps = 29.97;
    p.duration = "120f";
    p.range = FrameRange{10, 99};
    p.downsample = 2;
    p.depth = 16;
    p.language = "zh";
    p.preset = "旧信纸";
    // "Unfold Progress" appears twice with other controls between, so the list has to come back
    // with its order and its duplicates. Storage keyed by name would merge the two entries.
    p.controls = {{"Unfold Progress", "100@0s,0@2s:hold,100@4s"},
                  {"#3", "12"},
                  {"Paper Back Color", "235,224,195"},
                  {"Unfold Progress", "50"}};
    // Two equal "add" entries in a row: the edits form a sequence, and neither repeats nor order
    // may be lost.
    p.creases = {"add", "add", "delete 1", "unsync 2"};
    p.frames = "renders/f_####.exr";
    p.png_bits = 16;
    p.contact_sheet = "none";
    p.contact_frames = 6;
    p.video = "renders/clip.gif";
    p.background = "#102030";
    return p;
}

TEST(ProjectFile, ARoundTripKeepsEverything) {
    const Project p = full_project();
    // Saved in the current folder, so stored paths equal the given ones.
    const std::string json = project_json(p, "");
    // The second argument is the folder that stored paths are relative to, and it must match the
    // one given to project_json. The third is only the name that error messages begin with.
    EXPECT_EQ(project_from_json(json, "", "p.json"), p) << json;
}

// Paths in a Project are relative to the process's folder, those in the JSON to the project
// file's. From projects/a the way to assets/photo.png is two levels up, hence
// ../../assets/photo.png. Reading joins that to projects/a again and reduces it to
// assets/photo.png.
TEST(ProjectFile, PathsAreStoredRelativeToTheFile) {
    Project p;
    p.input = "assets/photo.png";
    p.frames = "out/f_%04d.png";
    p.video = fs::absolute("elsewhere/clip.mp4").string();
    const std::string json = project_json(p, "projects/a");
    // The quotes are part of the search, so the whole stored string has to match and not just its
    // tail.
    EXPECT_NE(json.find("\"../../assets/photo.png\""), std::string::npos) << json;
    const Project back = project_from_json(json, "projects/a", "projects/a/p.json");
    EXPECT_EQ(back.input, "assets/photo.png");
    EXPECT_EQ(back.frames, "out/f_%04d.png");
    // An absolute path is stored relative too; it still names the same file.
    EXPECT_EQ(fs::absolute(back.video).lexically_normal().string(), p.video);
}

// Controls may also be an object of name and value. Values become the text a user would type: 42
// turns into "42" without a decimal part, true into "on", and strings stay as they are.
TEST(ProjectFile, HandWrittenControlsMayBeAnObject) {
    const Project p = project_from_json(
        R"({"korvane-render": 1, "controls": {"Fold Seed": 42, "Focus": true,
            "Unfold Progress": "0@0s,100@1s"}})",
        "", "p.json");
    // ASSERT rather than EXPECT, since the lines below index the list and must not run on a
    // shorter one.
    ASSERT_EQ(p.controls.size(), 3u);
    // The order is the written one. Sorted by name, "Focus" would come before "Fold Seed".
    EXPECT_EQ(p.controls[0], (ControlSetting{"Fold Seed", "42"}));
    EXPECT_EQ(p.controls[1], (ControlSetting{"Focus", "on"}));
    EXPECT_EQ(p.controls[2], (ControlSetting{"Unfold Progress", "0@0s,100@1s"}));
    EXPECT_EQ(p.fps, 30);  // untouched defaults
}

// Each text holds one mistake. The later ones carry a valid version mark so that reading gets past
// that check and reaches the mistake meant, and nested keys are reported with their full path, as
// in composition.fsp.
TEST(ProjectFile, MistakesAreNamed) {
    const struct Case {
        std::string json, says;
    } cases[] = {
        {"{", "p.json: not a valid project file"},
        {"[]", "p.json: the file must be an object"},
        {R"({"layers": {}})", "not a korvane-render project"},
        {R"({"korvane-render": 2})", "version 2 is not supported"},
        {R"({"korvane-render": 1, "composition": {"fsp": 30}})", "unknown key 'composition.fsp'"},
        {R"({"korvane-render": 1, "colour": 1})", "unknown key 'colour'"},
        {R"({"korvane-render": 1, "composition": {"fps": "fast"}})",
         "composition.fps must be a number"},
        {R"({"korvane-render": 1, "composition": {"depth": 8.5}})",
         "composition.depth must be a whole number"},
        {R"({"korvane-render": 1, "composition": {"range": [3]}})", "composition.range must be"},
        {R"({"korvane-render": 1, "layers": {"input": 5}})", "layers.input must be a string"},
        {R"({"korvane-render": 1, "controls": {"Fold Seed": null}})", "controls.Fold Seed must be"},
        {R"({"korvane-render": 1, "controls": [["Fold Seed"]]})", "entries must be"},
        {R"({"korvane-render": 1, "creases": "add"})", "creases must be a list"},
        {R"({"korvane-render": 1, "creases": [2]})", "entries must be texts"},
    };
    for (const Case& c : cases) {
        try {
            // Reaching the line after this call means the text was accepted. An exception other
            // than ToolError is not caught here and fails the test as well.
            project_from_json(c.json, "", "p.json");
            ADD_FAILURE() << c.json << " was accepted";
        } catch (const ToolError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                << c.json << ": " << e.what();
        }
    }
}

TEST(ProjectFile, SaveAndLoadThroughTheFileSystem) {
    const fs::path dir = fs::path(::testing::TempDir()) / "korvane_project_file";
    // The folder's name is fixed, so files left by an interrupted run would upset the count of
    // entries at the end.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const Project p = full_project();
    const std::string path = (dir / "saved.json").string();
    save_project(path, p);
    Project back = load_project(path);
    // Loaded paths are as the process sees them: the same files.
    for (auto [a, b] : {std::pair{&p.input, &back.input},
                        {&p.front, &back.front},
                        {&p.frames, &back.frames},
                        {&p.video, &back.video}}) {
        // The spelling may change on the way through the temporary folder, so both sides are made
        // absolute and normalized before they are compared.
        EXPECT_EQ(fs::absolute(*a).lexically_normal(), fs::absolute(*b).lexically_normal());
    }
    EXPECT_EQ(back.controls, p.controls);
    EXPECT_EQ(back.range, p.range);
    // A missing file is an error, not a project made of defaults.
    EXPECT_THROW(load_project((dir / "missing.json").string()), ToolError);
    // Nothing but the project itself was left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace korvane::render
