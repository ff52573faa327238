// korvane-render run as a command: renders that must agree with each other or
// with their input, and every kind of bad input ending in one clear line, a
// non-zero exit and no output file.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <fstream>
#include <thread>

#include "platform/os/os.h"
#include "render/image_file.h"
#include "render/output_lock.h"
#include "render_cli/run_tool.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using render::read_image;

std::string one_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

bool same_pixels(const sim::Image& a, const sim::Image& b) {
    if (a.width != b.width || a.height != b.height) return false;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        if (!(a.pixels[i] == b.pixels[i])) return false;
    }
    return true;
}

// A flat, untouched sheet is the layer itself: at every depth the frame file
// holds exactly the pixels that went in.
TEST(RenderCli, FlatFramesEqualTheInputAtEveryDepth) {
    TempFolder dir;
    const sim::Image layer = sample_layer(40, 28);
    render::write_png(dir / "in8.png", layer, 8);
    // 16-bit host buffers hold 32769 levels: a 16-bit PNG survives the trip
    // exactly when its values lie on that grid.
    sim::Image grid = layer;
    for (sim::Rgba& p : grid.pixels) {
        for (float* c : {&p.r, &p.g, &p.b, &p.a}) {
            const double k = std::round(*c * 32768.0);
            *c = static_cast<float>(std::round(k * 65535.0 / 32768.0) / 65535.0);
        }
    }
    render::write_png(dir / "in16.png", grid, 16);
    sim::Image wide = layer;
    wide.at(20, 14) = {1.75f, -0.25f, 0.5f, 1.0f};  // float keeps what 8 bits cannot
    render::write_exr(dir / "in32.exr", wide);

    const struct Case {
        std::string input, depth, output;
    } cases[] = {
        {"in8.png", "8", "out8/f_%02d.png"},     {"in8.png", "16", "out8_16/f_%02d.png"},
        {"in8.png", "32", "out8_32/f_%02d.png"}, {"in16.png", "16", "out16/f_%02d.png"},
        {"in32.exr", "32", "out32/f_%02d.exr"},
    };
    for (const Case& c : cases) {
        const ToolRun run =
            run_tool({c.input, "--depth", c.depth, "--set", "Unfold Progress=100", "--duration",
                      "1f", "--png-bits", c.input == "in16.png" ? "16" : "8", "-o", c.output, "-q"},
                     dir.path());
        ASSERT_EQ(run.exit_code, 0) << c.input << " " << c.depth << ": " << run.err;
        const sim::Image in = read_image(dir / c.input).image;
        const std::string frame = dir / (c.output.substr(0, c.output.find('%')) + "00" +
                                         c.output.substr(c.output.find('d') + 1));
        const render::LoadedImage out = read_image(frame);
        EXPECT_TRUE(same_pixels(out.image, in)) << c.input << " at depth " << c.depth;
    }
}

// A numbered sequence is read frame by frame: its length sets the
// composition's, and each flat frame shows its own input frame. At half
// resolution the frames come out half the size.
TEST(RenderCli, SequencesAndDownsampling) {
    TempFolder dir;
    fs::create_directories(dir.path() / "seq");
    for (int k = 0; k < 3; ++k) {
        sim::Image frame = sample_layer(40, 28);
        for (int x = 0; x < 40; ++x) frame.at(x, 10 + 4 * k) = {1, 1, 1, 1};
        render::write_png(dir / ("seq/plate_" + std::to_string(8 + k) + ".png"), frame, 8);
    }
    const ToolRun run = run_tool(
        {"seq/plate_%d.png", "--set", "Unfold Progress=100", "-o", "out/f_%d.png", "--log", "-q"},
        dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(files_in(dir.path() / "out"),
              (std::vector<std::string>{"contact_sheet.png", "f_0.png", "f_1.png", "f_2.png"}));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(read_image(dir / ("out/f_" + std::to_string(k) + ".png")).image.pixels,
                  read_image(dir / ("seq/plate_" + std::to_string(8 + k) + ".png")).image.pixels)
            << "frame " << k;
    }

    const ToolRun half =
        run_tool({"seq/plate_%d.png", "--downsample", "2", "--set", "Unfold Progress=50", "--range",
                  "1-1", "-o", "half/f_%d.png", "--log", "-q"},
                 dir.path());
    ASSERT_EQ(half.exit_code, 0) << half.err;
    const sim::Image small = read_image(dir / "half/f_1.png").image;
    EXPECT_EQ(small.width, 20);
    EXPECT_EQ(small.height, 14);
    // --log hands over the effect's own lines: a folded frame names its backend.
    EXPECT_NE(half.err.find("effect log: "), std::string::npos) << half.err;
    EXPECT_NE(half.err.find("render backend=CPU"), std::string::npos) << half.err;
}

// --background lays every frame over a colour: clear pixels take the colour,
// opaque ones keep theirs, half-covered ones blend (straight alpha, here an
// OpenEXR file declared straight).
TEST(RenderCli, ABackgroundFlattensTheFrames) {
    TempFolder dir;
    const sim::Image layer = sample_layer(40, 28);
    render::write_exr(dir / "in.exr", layer);
    const ToolRun run = run_tool(
        {"in.exr", "--layer-alpha", "straight", "--depth", "32", "--set", "Unfold Progress=100",
         "--duration", "1f", "--background", "#ff8000", "-o", "out/f_%d.exr", "-q"},
        dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const sim::Image out = read_image(dir / "out/f_0.exr").image;
    ASSERT_EQ(out.pixels.size(), layer.pixels.size());
    const sim::Rgba orange{1.0f, 128 / 255.0f, 0.0f, 1.0f};
    for (std::size_t i = 0; i < layer.pixels.size(); ++i) {
        const sim::Rgba& in = layer.pixels[i];
        const float rest = 1.0f - in.a;
        const sim::Rgba want{in.r * in.a + orange.r * rest, in.g * in.a + orange.g * rest,
                             in.b * in.a + orange.b * rest, 1.0f};
        ASSERT_EQ(out.pixels[i], want) << "pixel " << i << " alpha " << in.a;
    }
}

// A layer of any shape gets a contact sheet of cells no larger than the box:
// twelve frames of a 40 x 4000 strip once made a sheet 32016 pixels tall.
TEST(RenderCli, StripLayersGetASheetOfBoundedCells) {
    TempFolder dir;
    render::write_png(dir / "tall.png", sample_layer(40, 4000), 8);
    render::write_png(dir / "wide.png", sample_layer(4000, 40), 8);
    for (const char* layer : {"tall", "wide"}) {
        const ToolRun run =
            run_tool({std::string(layer) + ".png", "--duration", "12f", "--set",
                      "Unfold Progress=100", "-o", std::string(layer) + "/f_%02d.png", "-q"},
                     dir.path());
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const sim::Image sheet =
            read_image(dir / (std::string(layer) + "/contact_sheet.png")).image;
        // Twelve cells of at most 320 x 320 and at least 16 a side, 8 apart.
        EXPECT_LE(sheet.width, 12 * 328 + 8) << layer;
        EXPECT_LE(sheet.height, 12 * 328 + 8) << layer;
        EXPECT_LE(int64_t{sheet.width} * sheet.height, int64_t{1400} * 1400) << layer;
        EXPECT_GE(std::min(sheet.width, sheet.height), 16 + 2 * 8) << layer;
    }
}

// A premultiplied OpenEXR layer: colour ramps and soft alpha over many
// levels, every stored colour a float product of a straight colour and its
// alpha, as a compositor writes them.
sim::Image premultiplied_layer(int width, int height) {
    sim::Image image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float a = static_cast<float>(std::min(x, width - 1 - x)) / (width / 2.0f) *
                            static_cast<float>(y + 1) / static_cast<float>(height);
            const float r = static_cast<float>(x) / width, g = 0.3f + 0.01f * (y % 17),
                        b = 1.0f - static_cast<float>(y) / height;
            image.at(x, y) = {r * a, g * a, b * a, a};
        }
    }
    return image;
}

// OpenEXR holds premultiplied colour: read as such and written as such, an
// untouched frame gives back the very pixels that went in, and a folded one
// never has colour above its alpha (which a compositor shows as a bright
// fringe). A PNG frame of the same layer holds straight colour.
TEST(RenderCli, OpenExrLayersAndFramesArePremultiplied) {
    TempFolder dir;
    const sim::Image layer = premultiplied_layer(64, 48);
    render::write_exr(dir / "in.exr", layer);

    const ToolRun flat = run_tool({"in.exr", "--depth", "32", "--set", "Unfold Progress=100",
                                   "--duration", "1f", "-o", "flat/f_%d.exr", "-q"},
                                  dir.path());
    ASSERT_EQ(flat.exit_code, 0) << flat.err;
    EXPECT_TRUE(same_pixels(read_image(dir / "flat/f_0.exr").image, layer));

    const ToolRun folded = run_tool({"in.exr", "--depth", "32", "--set", "Unfold Progress=40",
                                     "--duration", "1f", "-o", "folded/f_%d.exr", "-q"},
                                    dir.path());
    ASSERT_EQ(folded.exit_code, 0) << folded.err;
    const sim::Image out = read_image(dir / "folded/f_0.exr").image;
    std::size_t soft = 0;
    for (const sim::Rgba& p : out.pixels) {
        if (p.a <= 0 || p.a >= 1) continue;
        ++soft;
        EXPECT_LE(std::max({p.r, p.g, p.b}), p.a * 1.0001f) << "alpha " << p.a;
    }
    EXPECT_GT(soft, 0u);

    // Straight in a PNG: colour divided back out of the alpha.
    const ToolRun png =
        run_tool({"in.exr", "--depth", "32", "--set", "Unfold Progress=100", "--duration", "1f",
                  "--png-bits", "16", "-o", "png/f_%d.png", "-q"},
                 dir.path());
    ASSERT_EQ(png.exit_code, 0) << png.err;
    const sim::Image straight = read_image(dir / "png/f_0.png").image;
    const sim::Rgba in = layer.at(16, 40), got = straight.at(16, 40);
    ASSERT_GT(in.a, 0.2f);
    EXPECT_NEAR(got.r, in.r / in.a, 1e-4);
    EXPECT_NEAR(got.b, in.b / in.a, 1e-4);

    // A file made wrongly (straight colour in an OpenEXR) can be declared so.
    const ToolRun declared =
        run_tool({"in.exr", "--layer-alpha", "straight", "--depth", "32", "--set",
                  "Unfold Progress=100", "--duration", "1f", "-o", "declared/f_%d.exr", "-q"},
                 dir.path());
    ASSERT_EQ(declared.exit_code, 0) << declared.err;
    const sim::Rgba twice = read_image(dir / "declared/f_0.exr").image.at(16, 40);
    EXPECT_FLOAT_EQ(twice.r, in.r * in.a);
    const ToolRun bad =
        run_tool({"in.exr", "--layer-alpha", "sideways", "-o", "bad/f_%d.exr"}, dir.path());
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.err.find("layer alpha 'sideways' is not auto, straight or premultiplied"),
              std::string::npos)
        << bad.err;
}

// A sequence's numbers are its time: a missing number holds the frame before
// it (said once, naming the numbers) rather than shifting every later frame.
// Frames of another size stop the run before the first frame is written.
TEST(RenderCli, SequenceGapsHoldAndSizesAreCheckedFirst) {
    TempFolder dir;
    fs::create_directories(dir.path() / "seq");
    const auto plate = [](int k, int width) {
        sim::Image frame = sample_layer(width, 28);
        for (int x = 0; x < width; ++x)
            frame.at(x, 2 + 2 * k) = {1, 1, 1, 1};  // k up to 9: rows 2..20
        return frame;
    };
    for (int k : {0, 1, 2, 4, 5, 9}) {
        render::write_png(dir / ("seq/p_" + std::to_string(k) + ".png"), plate(k, 40), 8);
    }
    const ToolRun run = run_tool({"seq/p_%d.png", "--set", "Unfold Progress=100", "-o",
                                  "out/f_%d.png", "--no-contact-sheet"},
                                 dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string note =
        "seq/p_%d.png: 4 numbers are missing (3, 6-8); the frame before "
        "each gap is held in its place";
    EXPECT_NE(run.err.find(note), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(note), run.err.rfind(note)) << "said more than once: " << run.err;
    const int shows[] = {0, 1, 2, 2, 4, 5, 5, 5, 5, 9};
    ASSERT_EQ(files_in(dir.path() / "out").size(), 10u);
    for (int frame = 0; frame < 10; ++frame) {
        EXPECT_TRUE(
            same_pixels(read_image(dir / ("out/f_" + std::to_string(frame) + ".png")).image,
                        read_image(dir / ("seq/p_" + std::to_string(shows[frame]) + ".png")).image))
            << "frame " << frame;
    }

    render::write_png(dir / "seq/p_7.png", plate(7, 44), 8);
    const ToolRun mixed = run_tool({"seq/p_%d.png", "-o", "mixed/f_%d.png"}, dir.path());
    EXPECT_EQ(mixed.exit_code, 1);
    EXPECT_NE(one_line(mixed.err).find("seq/p_7.png: 44x28 differs from the sequence's first "
                                       "frame seq/p_0.png (40x28)"),
              std::string::npos)
        << mixed.err;
    EXPECT_FALSE(fs::exists(dir.path() / "mixed") && !fs::is_empty(dir.path() / "mixed"));
}

// One run writes into a folder at a time. The lock is the system's, so a run
// that ended without letting go (its file still there) holds nothing; and
// frames an earlier run left outside this run's range are reported.
TEST(RenderCli, OneRunWritesIntoAFolderAtATime) {
    TempFolder dir;
    render::write_png(dir / "in.png", sample_layer(32, 24), 8);
    const std::vector<std::string> args = {
        "in.png", "--duration", "6f", "--set", "Unfold Progress=100", "-o", "out/f_%d.png"};
    {
        fs::create_directories(dir.path() / "out");
        const render::OutputLock other_run(dir / "out");
        const ToolRun second = run_tool(args, dir.path());
        EXPECT_EQ(second.exit_code, 1);
        EXPECT_NE(one_line(second.err)
                      .find("out: another korvane-render (process " +
                            std::to_string(os::current_process_id()) +
                            ") is writing frames into this folder"),
                  std::string::npos)
            << second.err;
        EXPECT_EQ(files_in(dir.path() / "out"), (std::vector<std::string>{render::kLockFileName}));
    }
    // A lock file whose holder is gone.
    std::ofstream(dir / ("out/" + std::string(render::kLockFileName))) << "999999\n";
    const ToolRun all = run_tool(args, dir.path());
    ASSERT_EQ(all.exit_code, 0) << all.err;
    EXPECT_EQ(files_in(dir.path() / "out").size(), 7u) << "the lock file is gone afterwards";

    std::vector<std::string> part = args;
    part.insert(part.end(), {"--range", "1-2"});
    const ToolRun again = run_tool(part, dir.path());
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_NE(again.err.find("note: out holds 4 frames of out/f_%d.png from an earlier run "
                             "outside this render's frames 1-2 (0, 3-5); they are left as they "
                             "are"),
              std::string::npos)
        << again.err;
}

// Two renders started together into one folder: one renders, the other stops
// at once with the reason, and the folder holds one run's frames.
TEST(RenderCli, ConcurrentRunsIntoOneFolderLeaveOneRunsFrames) {
    TempFolder dir;
    render::write_png(dir / "in.png", sample_layer(96, 64), 8);
    const auto args = [](const char* size) {
        return std::vector<std::string>{"in.png", "--size",         size, "--duration", "24f",
                                        "-o",     "out/f_%02d.png", "-q", "-j",         "1"};
    };
    ToolRun a, b;
    {
        std::jthread first([&] { a = run_tool(args("96x64"), dir.path()); });
        std::jthread second([&] { b = run_tool(args("120x80"), dir.path()); });
    }
    EXPECT_EQ((a.exit_code == 0) + (b.exit_code == 0), 1) << a.err << "\n" << b.err;
    const ToolRun& refused = a.exit_code == 0 ? b : a;
    EXPECT_NE(refused.err.find("is writing frames into this folder"), std::string::npos)
        << refused.err;
    const int width = a.exit_code == 0 ? 96 : 120;
    for (int frame = 0; frame < 24; frame += 23) {
        EXPECT_EQ(read_image(dir / ("out/f_" + std::string(frame < 10 ? "0" : "") +
                                    std::to_string(frame) + ".png"))
                      .image.width,
                  width);
    }
}

// An effect that runs out of memory is reported as that, with what to try,
// not as an error number. The layer needs far more than the limit for a
// folded frame, but reading it fits.
TEST(RenderCli, RunningOutOfMemorySaysWhatToTry) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers reserve more address space than the limit";
#elif defined(_WIN32)
    GTEST_SKIP() << "no address-space limit (RLIMIT_AS) to set on a child on Windows; its "
                    "counterpart would be a job object's memory limit";
#else
    TempFolder dir;
    render::write_png(dir / "in.png", sample_layer(2000, 2000), 8);
    // Quiet, so that a frame finished before the other ran out adds no
    // progress line.
    const ToolRun run = run_tool_in_memory({"in.png", "--set", "Unfold Progress=30", "--duration",
                                            "2f", "-j", "2", "-q", "-o", "out/f_%d.png"},
                                           dir.path(), int64_t{300} << 20);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find("memory ran out (each frame in flight needs about"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("try -j 1, or --downsample 2"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
#endif
}

TEST(RenderCli, OneOrFourThreadsGiveTheSameFrames) {
    TempFolder dir;
    render::write_png(dir / "in.png", sample_layer(72, 48), 8);
    const std::vector<std::string> common = {
        "in.png", "--duration", "6f", "--set", "Drop Shadow Strength=40", "-q"};
    for (const char* jobs : {"1", "4"}) {
        std::vector<std::string> args = common;
        for (const char* a : {"-j", jobs, "-o"}) args.emplace_back(a);
        args.push_back(std::string("j") + jobs + "/f_%02d.png");
        const ToolRun run = run_tool(args, dir.path());
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    const std::vector<std::string> one = files_in(dir.path() / "j1");
    ASSERT_EQ(one.size(), 7u);  // six frames and the contact sheet
    EXPECT_EQ(files_in(dir.path() / "j4"), one);
    for (const std::string& name : one) {
        EXPECT_EQ(file_bytes(dir.path() / "j1" / name), file_bytes(dir.path() / "j4" / name))
            << name;
    }
    // The folds really moved the sheet: the middle frame differs from the first.
    EXPECT_NE(file_bytes(dir.path() / "j1/f_00.png"), file_bytes(dir.path() / "j1/f_03.png"));
}

TEST(RenderCli, ASavedProjectRendersTheSameFrames) {
    TempFolder dir;
    render::write_png(dir / "in.png", sample_layer(64, 40), 8);
    render::write_png(dir / "back.png", sample_layer(64, 40), 8);
    const ToolRun first = run_tool({"in.png",
                                    "--back",
                                    "back.png",
                                    "--preset",
                                    "Old Letter",
                                    "--size",
                                    "80x56",
                                    "--fps",
                                    "12",
                                    "--duration",
                                    "1s",
                                    "--range",
                                    "2-5",
                                    "--depth",
                                    "16",
                                    "--set",
                                    "Unfold Progress=100@0s,20@1s",
                                    "--set",
                                    "Folded Form=Irregular",
                                    "--set",
                                    "Paper Back Color=#c0a080",
                                    "--set",
                                    "Focus Position=40%,60%",
                                    "--save-project",
                                    "saved/p.json",
                                    "-o",
                                    "a/f_%02d.png",
                                    "-q"},
                                   dir.path());
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_TRUE(fs::exists(dir.path() / "saved/p.json"));
    const ToolRun again =
        run_tool({"--project", "saved/p.json", "-o", "b/f_%02d.png", "-q"}, dir.path());
    ASSERT_EQ(again.exit_code, 0) << again.err;
    const std::vector<std::string> frames = files_in(dir.path() / "a");
    ASSERT_EQ(frames.size(), 5u);  // frames 2-5 and the contact sheet
    EXPECT_EQ(files_in(dir.path() / "b"), frames);
    for (const std::string& name : frames) {
        EXPECT_EQ(file_bytes(dir.path() / "a" / name), file_bytes(dir.path() / "b" / name)) << name;
    }
    // The composition size and the 16-bit default for PNGs made it through.
    const render::LoadedImage f = read_image(dir / "b/f_02.png");
    EXPECT_EQ(f.image.width, 80);
    EXPECT_EQ(f.bits, 16);
}

TEST(RenderCli, BadInputEndsInOneLineAndWritesNothing) {
    TempFolder dir;
    render::write_png(dir / "good.png", sample_layer(32, 24), 8);
    const std::string png = file_bytes(dir.path() / "good.png");
    std::ofstream(dir / "truncated.png", std::ios::binary) << png.substr(0, png.size() / 2);
    std::ofstream(dir / "notes.png") << "these are not pixels\n";
    std::ofstream(dir / "blocker") << "a file where a folder should be\n";
    const struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"missing.png"}, "missing.png"},
        {{"truncated.png"}, "truncated.png"},
        {{"notes.png"}, "notes.png: not a PNG or OpenEXR image"},
        {{"good.png", "--set", "Unfold Speed=5"}, "unknown control 'Unfold Speed'"},
        {{"good.png", "--set", "Unfold Progress=150"},
         "'Unfold Progress': 150 is outside the range 0..100"},
        {{"good.png", "--set", "Folded Form=Round"}, "'Round' is not one of its items"},
        {{"good.png", "--set", "Unfold Progress=0@0s,100"}, "malformed keyframe '100'"},
        {{"good.png", "--set", "Unfold Progress=0@2s,100@1s"}, "keyframe times must increase"},
        {{"good.png", "--set", "Unfold Progress"}, "write Name=value"},
        {{"good.png", "-o", "blocker/frames/f_%02d.png"}, "blocker"},
        {{"good.png", "--range", "100-130"},
         "frame range 100-130 lies outside the composition (frames 0-119)"},
        {{"good.png", "--depth", "12"}, "bit depth 12 is not 8, 16 or 32"},
        {{"good.png", "--preset", "Glossy"}, "preset 'Glossy'"},
        {{"good.png", "-o", "out/f_%02x.png"}, "f_%02x.png"},
        {{"good.png", "-o", "out/single.png"}, "frame number"},
        {{"good.png", "--video", "out/clip.avi"}, "must end in .mp4 or .gif"},
        {{"--project", "notes.png"}, "notes.png: not a valid project file"},
        {{"good.png", "--frobnicate"}, "--frobnicate"},
        // Popup values are items' texts; a bare number is not a position.
        {{"good.png", "--set", "Folding Steps=9"},
         "'Folding Steps': '9' is not one of its items (8, 10, 12; or an item's position, #1..#3)"},
        {{"good.png", "--set", "Folding Steps=2"}, "'2' is not one of its items (8, 10, 12"},
        // Slips in names get the nearest names.
        {{"good.png", "--set", "Fold Sed=3"}, "unknown control 'Fold Sed'"},
        {{"good.png", "--set", "Fold Sed=3"}, "did you mean 'Fold Seed'"},
        {{"good.png", "--sise", "10x10"}, "unknown option '--sise'; did you mean '--size'?"},
        {{"good.png", "--contact-frame=4"}, "did you mean '--contact-frames'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        if (std::find(args.begin(), args.end(), "-o") == args.end()) {
            args.insert(args.end(), {"-o", "out/f_%03d.png"});
        }
        const ToolRun run = run_tool(args, dir.path());
        std::string what;
        for (const std::string& a : c.args) what += a + " ";
        EXPECT_NE(run.exit_code, 0) << what;
        EXPECT_EQ(run.err.rfind("korvane-render: error: ", 0), 0u) << what << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << what << ": " << run.err;
        EXPECT_NE(one_line(run.err).find(c.says), std::string::npos) << what << ": " << run.err;
        EXPECT_FALSE(fs::exists(dir.path() / "out") && !fs::is_empty(dir.path() / "out"))
            << what << " left files in out/";
    }
}

TEST(RenderCli, ListsControlsInEitherLanguage) {
    TempFolder dir;
    const ToolRun en = run_tool({"--list-controls"}, dir.path());
    ASSERT_EQ(en.exit_code, 0) << en.err;
    EXPECT_NE(en.out.find("#1  Unfold Progress  [展开进度]  float slider  0..100  default 100"),
              std::string::npos)
        << en.out.substr(0, 2000);
    EXPECT_NE(en.out.find("Folded Form"), std::string::npos);
    const ToolRun zh = run_tool({"--list-controls", "--language", "zh"}, dir.path());
    ASSERT_EQ(zh.exit_code, 0) << zh.err;
    EXPECT_NE(zh.out.find("#1  展开进度  [Unfold Progress]"), std::string::npos)
        << zh.out.substr(0, 2000);
}

// Crease edits are panel presses in the order given; the list then shows the
// panel they leave: live creases numbered from 1, the rest hidden, and the
// controls greyed out that their master control switches off.
TEST(RenderCli, CreaseEditsShapeThePanelTheListShows) {
    TempFolder dir;
    render::write_png(dir / "in.png", sample_layer(48, 32), 8);
    const ToolRun run = run_tool({"in.png", "--crease", "add", "--crease", "add", "--crease",
                                  "delete 2", "--set", "Texture Strength=10", "--list-controls"},
                                 dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("== Crease 2 [折痕 2]\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("== Crease 3 [折痕 3]  (hidden)\n"), std::string::npos) << run.out;
    // The first crease starts at strength 0, which greys out its line.
    EXPECT_NE(run.out.find("default 25%,20%  (greyed out)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("#11  Texture Scale  [纸纹大小]  float slider  25..400  default 100\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("#23  Wrinkle Scale"), std::string::npos);
    EXPECT_EQ(
        run.out.find("#23  Wrinkle Scale  [细褶皱大小]  float slider  25..400  default 100\n"),
        std::string::npos)
        << "Wrinkle Scale stays greyed out";

    const struct {
        const char* edit;
        const char* says;
    } mistakes[] = {
        {"delete 3", "there is 1 crease"},
        {"unsync 1", "the first crease follows no other"},
        {"remove 1", "write add, delete N or unsync N"},
    };
    for (const auto& m : mistakes) {
        const ToolRun bad = run_tool({"in.png", "--crease", m.edit, "--list-controls"}, dir.path());
        EXPECT_NE(bad.exit_code, 0) << m.edit;
        EXPECT_NE(bad.err.find(m.says), std::string::npos) << m.edit << ": " << bad.err;
    }
}

TEST(RenderCli, ControlsAndPresetsByChineseNameMatchTheEnglishOnes) {
    TempFolder dir;
    render::write_png(dir / "in.png", sample_layer(48, 32), 8);
    const ToolRun en =
        run_tool({"in.png", "--preset", "Kraft Paper", "--set", "Unfold Progress=60", "--set",
                  "Folded Form=Irregular", "--duration", "1f", "-o", "en/f_%d.png", "-q"},
                 dir.path());
    // (The input after a --set stays the input: each --set takes one value.)
    const ToolRun zh = run_tool({"--preset", "牛皮纸", "--set", "展开进度=60", "in.png", "--set",
                                 "#288=不规则", "--duration", "1f", "-o", "zh/f_%d.png", "-q"},
                                dir.path());
    ASSERT_EQ(en.exit_code, 0) << en.err;
    ASSERT_EQ(zh.exit_code, 0) << zh.err;
    EXPECT_EQ(file_bytes(dir.path() / "en/f_0.png"), file_bytes(dir.path() / "zh/f_0.png"));
}

// Names outside the ANSI code page (Chinese on a Western Windows) reach every
// file the tool opens: the input, frames in both formats, the contact sheet
// and a project, given relative to the working folder and in full.
TEST(RenderCli, FilesInAChineseFolderAreReadAndWritten) {
    TempFolder dir;
    const std::string root = os::utf8_path(dir.path());
    const std::string folder = "纸张 折叠";  // a space too: quoted on a Windows command line
    fs::create_directories(os::native_path(root + "/" + folder));
    render::write_png(root + "/" + folder + "/输入.png", sample_layer(32, 24), 8);
    for (const std::string& base : {folder, root + "/" + folder}) {
        for (const char* ext : {"png", "exr"}) {
            SCOPED_TRACE(base + " " + ext);
            const std::string frames = base + "/帧_" + ext;
            const ToolRun run = run_tool(
                {base + "/输入.png", "--duration", "2f", "--set", "Unfold Progress=40", "-o",
                 frames + "/f_%d." + ext, "--save-project", base + "/项目.json", "-q"},
                dir.path());
            ASSERT_EQ(run.exit_code, 0) << run.err;
            const std::string first = root + "/" + folder + "/帧_" + ext + "/f_0." + ext;
            EXPECT_EQ(read_image(first).image.width, 32);
            EXPECT_TRUE(fs::exists(
                os::native_path(root + "/" + folder + "/帧_" + ext + "/contact_sheet.png")));
            // The saved project renders the same frame again.
            const ToolRun rerun =
                run_tool({"--project", base + "/项目.json", "--range", "0-0", "-o",
                          folder + "/again_%d.png", "--no-contact-sheet", "-q"},
                         dir.path());
            ASSERT_EQ(rerun.exit_code, 0) << rerun.err;
            if (std::string(ext) == "png") {
                EXPECT_EQ(file_bytes(os::native_path(first)),
                          file_bytes(os::native_path(root + "/" + folder + "/again_0.png")));
            }
        }
    }
}

TEST(RenderCli, VideosGoThroughFfmpegOrAreSkippedWithANote) {
#ifdef _WIN32
    GTEST_SKIP() << "the stand-ins for ffmpeg are shell scripts; Windows runs only a program "
                    "file (ffmpeg.exe) from PATH";
#else
    TempFolder dir;
    render::write_png(dir / "in.png", sample_layer(32, 24), 8);
    // Stand-ins for ffmpeg: one writes how many frames it was given into its
    // output (the last argument), one fails the way a build without the
    // encoder does.
    const auto fake = [&](const std::string& folder, const std::string& body) {
        fs::create_directories(dir.path() / folder);
        const fs::path program = dir.path() / folder / "ffmpeg";
        std::ofstream(program) << "#!/bin/sh\n" << body;
        fs::permissions(program, fs::perms::owner_all);
    };
    fake("bin",
         "prev=''; for a; do [ \"$prev\" = -i ] && input=\"$a\"; prev=\"$a\"; last=\"$a\"; done\n"
         "ls \"$(dirname \"$input\")\" | grep -c '[.]png$' > \"$last\"\n");
    fake("badbin", "echo \"Unknown encoder 'libx264'\" >&2; exit 1\n");
    const std::string with = (dir.path() / "bin").string() + ":/usr/bin:/bin";
    const std::vector<std::string> args = {"in.png",       "--duration", "3f",           "-o",
                                           "out/f_%d.png", "--video",    "out/clip.mp4", "-q"};

    const ToolRun made = run_tool(args, dir.path(), with);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(file_bytes(dir.path() / "out/clip.mp4"), "3\n");  // saw all three frames
    EXPECT_EQ(files_in(dir.path() / "out"),
              (std::vector<std::string>{"clip.mp4", "contact_sheet.png", "f_0.png", "f_1.png",
                                        "f_2.png"}));

    const ToolRun without = run_tool(
        {"in.png", "--duration", "3f", "-o", "plain/f_%d.png", "--video", "plain/clip.mp4"},
        dir.path(), "/nonexistent");
    ASSERT_EQ(without.exit_code, 0) << without.err;
    EXPECT_NE(without.err.find("ffmpeg is not installed"), std::string::npos) << without.err;
    EXPECT_FALSE(fs::exists(dir.path() / "plain/clip.mp4"));
    EXPECT_TRUE(fs::exists(dir.path() / "plain/f_2.png"));

    const ToolRun failed =
        run_tool({"in.png", "--duration", "3f", "-o", "bad/f_%d.png", "--video", "bad/clip.gif"},
                 dir.path(), (dir.path() / "badbin").string() + ":/usr/bin:/bin");
    EXPECT_NE(failed.exit_code, 0);
    EXPECT_NE(failed.err.find("bad/clip.gif: ffmpeg failed (exit 1): Unknown encoder 'libx264'"),
              std::string::npos)
        << failed.err;
    // No video, partial or whole, and no scratch frames left behind.
    EXPECT_EQ(files_in(dir.path() / "bad"),
              (std::vector<std::string>{"contact_sheet.png", "f_0.png", "f_1.png", "f_2.png"}));
#endif
}

TEST(RenderCli, TheDemoRendersFromItsAsset) {
    TempFolder dir;
    const ToolRun run = run_tool({"--demo", "--range", "40-41", "-o", "demo/f_%04d.png", "--video",
                                  "", "--contact-sheet", "demo/sheet.png", "-q"},
                                 dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(files_in(dir.path() / "demo"),
              (std::vector<std::string>{"f_0040.png", "f_0041.png", "sheet.png"}));
    const render::LoadedImage frame = read_image(dir / "demo/f_0040.png");
    EXPECT_EQ(frame.image.width, 1040);
    EXPECT_EQ(frame.image.height, 720);
    // Mid-fold: the bundle covers much less than the flat sheet.
    std::size_t covered = 0;
    for (const sim::Rgba& p : frame.image.pixels) covered += p.a > 0.5f;
    EXPECT_GT(covered, 1000u);
    EXPECT_LT(covered, 960u * 640u / 2);
}

// The panel picture: the effect paints its own controls into it, the rows
// follow the settings, and the language changes the text but not the rows.
TEST(RenderCli, PanelPictureShowsTheEffectDrawnControlsAndTheRowsTheSettingsLeave) {
    TempFolder dir;
    const struct Case {
        std::string file;
        std::vector<std::string> extra;
    } cases[] = {
        {"en.png", {"--language", "en"}},
        {"zh.png", {"--language", "zh"}},
        {"creases.png", {"--language", "en", "--crease", "add", "--crease", "add"}},
    };
    std::vector<sim::Image> pictures;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-q", "--panel", c.file};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun run = run_tool(args, dir.path());
        ASSERT_EQ(run.exit_code, 0) << run.err;
        pictures.push_back(read_image(dir / c.file).image);
    }
    const sim::Image& en = pictures[0];
    const sim::Image& zh = pictures[1];
    const sim::Image& creases = pictures[2];
    EXPECT_EQ(en.width, zh.width);
    EXPECT_EQ(en.height, zh.height);
    EXPECT_FALSE(same_pixels(en, zh));
    // Two more creases: their group rows, buttons and fields appear.
    EXPECT_GE(creases.height, en.height + 2 * 3 * 20);

    // The first row is Language, an effect-drawn popup: its enabled face
    // (0.24, 0.25, 0.27) fills the box in the value column.
    const sim::Rgba face = en.at(330, 30);
    EXPECT_NEAR(face.r, 0.24f, 1.0f / 255);
    EXPECT_NEAR(face.g, 0.25f, 1.0f / 255);
    EXPECT_NEAR(face.b, 0.27f, 1.0f / 255);

    // A setting the effect cannot take ends with one line and no picture.
    const ToolRun bad =
        run_tool({"-q", "--panel", "bad.png", "--set", "Print Mode=Sepia"}, dir.path());
    EXPECT_NE(bad.exit_code, 0);
    EXPECT_FALSE(fs::exists(dir / "bad.png"));
}

// The summary's backend: "CPU", "D3D11 on <adapter>", ...
std::string summary_backend(const std::string& err) {
    const std::string key = ", backend ";
    const std::size_t at = err.rfind(key);
    if (at == std::string::npos) return {};
    const std::size_t end = err.find(")\n", at);
    return err.substr(at + key.size(), end - at - key.size());
}

TEST(RenderCli, TheBackendOptionChoosesTheRendererAndComparesThem) {
    TempFolder dir;
    render::write_png(dir / "in.png", sample_layer(72, 48), 8);
    const std::vector<std::string> common = {"in.png", "--duration",         "2f",
                                             "--set",  "Unfold Progress=50", "--no-contact-sheet"};
    const auto run_with = [&](const std::string& backend) {
        std::vector<std::string> args = common;
        for (const std::string& a :
             {std::string("--backend"), backend, std::string("-o"), backend + "/f_%02d.png"})
            args.push_back(a);
        return run_tool(args, dir.path());
    };
    const ToolRun cpu = run_with("cpu");
    ASSERT_EQ(cpu.exit_code, 0) << cpu.err;
    EXPECT_EQ(summary_backend(cpu.err), "CPU") << cpu.err;
    const ToolRun gpu = run_with("gpu");
    ASSERT_EQ(gpu.exit_code, 0) << gpu.err;
    const std::string backend = summary_backend(gpu.err);
    const ToolRun bad = run_with("fast");
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(one_line(bad.err),
              "korvane-render: error: --backend must be auto, gpu or cpu, not 'fast'");
    if (backend.rfind("D3D11 on ", 0) != 0) {
        GTEST_SKIP() << "no device here that renders GPU frames: " << backend;
    }

    std::vector<std::string> args = common;
    for (const char* a : {"--compare-backends", "both", "-q"}) args.emplace_back(a);
    const ToolRun compared = run_tool(args, dir.path());
    ASSERT_EQ(compared.exit_code, 0) << compared.err;
    EXPECT_EQ(files_in(dir.path() / "both"),
              (std::vector<std::string>{"cpu/frame_0000.exr", "cpu/frame_0001.exr",
                                        "diff/diff_0000.png", "diff/diff_0001.png", "figures.txt",
                                        "gpu/frame_0000.exr", "gpu/frame_0001.exr"}));
    const std::string figures = file_bytes(dir.path() / "both/figures.txt");
    EXPECT_NE(figures.find("cpu: CPU\n"), std::string::npos) << figures;
    EXPECT_NE(figures.find("gpu: " + backend + "\n"), std::string::npos) << figures;
    EXPECT_NE(figures.find("\nall "), std::string::npos) << figures;
    // The two renderers' frames are not the same file, and the difference
    // image shows where they part.
    EXPECT_NE(file_bytes(dir.path() / "both/cpu/frame_0000.exr"),
              file_bytes(dir.path() / "both/gpu/frame_0000.exr"));
}

}  // namespace
}  // namespace korvane::test
