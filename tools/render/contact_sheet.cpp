/*
 * Lays frames of one size out as a grid on an opaque image, and picks evenly spread frame numbers
 * from a range. The sheet is built in a fixed order: options and frames are checked, then cell
 * size, column count and sheet size follow, each needing the one before. Resampling weights are
 * worked out once per axis and shared by all cells, which is possible only because the frames have
 * one size. Each cell is filled completely before its label is drawn on top. The number picking
 * stands apart and uses integers alone.
 */
#include "render/contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "render/image_file.h"
#include "render/tool_error.h"

namespace korvane::render {
namespace {

[[noreturn]] void fail(const std::string& what) {
    throw ToolError("contact sheet: " + what);
}

std::string size_text(int64_t width, int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// The source samples one output sample averages, and how much each counts.
struct Taps {
    // weights[i] belongs to source sample first + i. Once box_taps has filled it, the weights add
    // up to 1 within rounding.
    int first = 0;
    std::vector<double> weights;
};

// Output sample o covers source [o * in / out, (o + 1) * in / out); each
// source sample counts by the part of it inside. Shrinking averages the whole
// area; enlarging repeats samples, blending where a boundary falls inside.
std::vector<Taps> box_taps(int in, int out) {
    std::vector<Taps> taps(static_cast<std::size_t>(out));
    for (int o = 0; o < out; ++o) {
        // Exact for whole-number boundaries, so a 1:1 or 2:1 scale mixes in
        // no neighbour.
        const double start = static_cast<double>(int64_t{o} * in) / out;
        const double end = static_cast<double>(int64_t{o + 1} * in) / out;
        // With 5 samples shrunk to 2, output 0 covers [0, 2.5): samples 0 to 2 with overlaps 1, 1
        // and 0.5, which become 0.4, 0.4 and 0.2. Output 1 covers [2.5, 5) and shares sample 2.
        const int first = static_cast<int>(std::floor(start));
        // One past the last sample touched; the cap at in keeps the final output sample inside the
        // source.
        const int last = std::min(in, static_cast<int>(std::ceil(end)));
        Taps& tap = taps[static_cast<std::size_t>(o)];
        tap.first = first;
        double total = 0;
        for (int s = first; s < last; ++s) {
            // Length of the overlap between [s, s + 1) and [start, end).
            const double weight = std::min(end, s + 1.0) - std::max(start, double(s));
            tap.weights.push_back(weight);
            total += weight;
        }
        // Dividing by the sum actually collected, not by in / out, keeps a flat area at its own
        // brightness in spite of rounding.
        for (double& weight : tap.weights) weight /= total;
    }
    return taps;
}

// Straight alpha over the opaque background. Alpha outside 0..1 is clamped
// and non-finite values count as 0, so that one odd pixel of an OpenEXR frame
// cannot spread over its cell.
sim::Rgba over_background(const sim::Rgba& pixel, const sim::Rgba& background) {
    // A NaN alpha fails the first comparison and becomes 0, so the pixel shows plain background.
    const float alpha = pixel.a > 0 ? (pixel.a < 1 ? pixel.a : 1) : 0;
    auto channel = [&](float value, float under) {
        // The value is replaced before the multiplication, because infinity or NaN times an alpha
        // of 0 would still be NaN.
        return (std::isfinite(value) ? value : 0.0f) * alpha + under * (1 - alpha);
    };
    return {channel(pixel.r, background.r), channel(pixel.g, background.g),
            channel(pixel.b, background.b), 1};
}

struct Cell {
    int x = 0, y = 0, width = 0, height = 0;
};

// Scales one frame into its cell in two one-dimensional passes. The result is the full area
// average, since a box's weight for a pixel is its column weight times its row weight. across
// needs cell.width entries and down cell.height, both built for this frame's size. The caller
// keeps scratch so that its storage can serve one cell after another.
void draw_frame(sim::Image& sheet, const Cell& cell, const sim::Image& frame,
                const std::vector<Taps>& across, const std::vector<Taps>& down,
                const sim::Rgba& background, std::vector<sim::Rgba>& scratch) {
    // Across first: every source row to the cell's width.
    scratch.assign(static_cast<std::size_t>(cell.width) * frame.height, sim::Rgba{});
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < cell.width; ++x) {
            const Taps& tap = across[static_cast<std::size_t>(x)];
            double r = 0, g = 0, b = 0;
            for (std::size_t i = 0; i < tap.weights.size(); ++i) {
                // Laid over the background before averaging, so that the colour stored in a
                // transparent pixel has no influence on its neighbours.
                const sim::Rgba c =
                    over_background(frame.at(tap.first + static_cast<int>(i), y), background);
                r += c.r * tap.weights[i];
                g += c.g * tap.weights[i];
                b += c.b * tap.weights[i];
            }
            // scratch is as wide as the cell but as tall as the source frame; the second pass must
            // use the same row stride.
            scratch[static_cast<std::size_t>(y) * cell.width + x] = {
                static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 1};
        }
    }
    // Then down, into the sheet.
    for (int y = 0; y < cell.height; ++y) {
        const Taps& tap = down[static_cast<std::size_t>(y)];
        for (int x = 0; x < cell.width; ++x) {
            double r = 0, g = 0, b = 0;
            for (std::size_t i = 0; i < tap.weights.size(); ++i) {
                const sim::Rgba& c =
                    scratch[static_cast<std::size_t>(tap.first + static_cast<int>(i)) * cell.width +
                            x];
                r += c.r * tap.weights[i];
                g += c.g * tap.weights[i];
                b += c.b * tap.weights[i];
            }
            sheet.at(cell.x + x, cell.y + y) = {static_cast<float>(r), static_cast<float>(g),
                                                static_cast<float>(b), 1};
        }
    }
}

// 5x7 digits and a minus sign; bit 4 is the leftmost column.
constexpr uint8_t kGlyphs[11][7] = {
    {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e},  // 0
    {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e},  // 1
    {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f},  // 2
    {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e},  // 3
    {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02},  // 4
    {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e},  // 5
    {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e},  // 6
    {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e},  // 8
    {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c},  // 9
    {0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00},  // -
};
constexpr sim::Rgba kLabelBox{0.05f, 0.05f, 0.05f, 1};
constexpr sim::Rgba kLabelText{0.92f, 0.92f, 0.92f, 1};

// The number in a dark box in the cell's lower left corner, cut to the cell
// when the cell is smaller than the label.
void draw_label(sim::Image& sheet, const Cell& cell, int64_t frame) {
    const std::string text = std::to_string(frame);
    // Pixels per glyph dot, from the cell's shorter side: 1 below 320, 2 from 320, 3 from 480 and
    // 4 from 640 up.
    const int scale = std::clamp(std::min(cell.width, cell.height) / 160, 1, 4);
    const int pad = 2 * scale;
    // Each character takes five dots and a blank one, and the last blank is dropped. At scale 1
    // the text -12 is 3 * 6 - 1 = 17 wide, in a box of 21 x 11.
    const int text_width = static_cast<int>(text.size()) * 6 * scale - scale;
    const int box_width = std::min(cell.width, text_width + 2 * pad);
    const int box_height = std::min(cell.height, 7 * scale + 2 * pad);
    const int box_x = cell.x;
    const int box_y = cell.y + cell.height - box_height;
    for (int y = box_y; y < box_y + box_height; ++y) {
        for (int x = box_x; x < box_x + box_width; ++x) sheet.at(x, y) = kLabelBox;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // std::to_string of an integer gives only digits and a minus sign, so the index stays
        // within the eleven glyphs.
        const uint8_t* glyph = kGlyphs[text[i] == '-' ? 10 : text[i] - '0'];
        const int glyph_x = box_x + pad + static_cast<int>(i) * 6 * scale;
        for (int row = 0; row < 7; ++row) {
            for (int column = 0; column < 5; ++column) {
                if (!(glyph[row] & (0x10 >> column))) continue;
                for (int dy = 0; dy < scale; ++dy) {
                    for (int dx = 0; dx < scale; ++dx) {
                        const int x = glyph_x + column * scale + dx;
                        const int y = box_y + pad + row * scale + dy;
                        // The box is already cut to the cell, so clipping dots to the box also
                        // keeps a long number out of the neighbouring cell.
                        if (x < box_x + box_width && y < box_y + box_height) {
                            sheet.at(x, y) = kLabelText;
                        }
                    }
                }
            }
        }
    }
}

// The column count whose sheet is closest to square; the fewer columns on a tie.
int near_square_columns(int count, int64_t cell_width, int64_t cell_height, int gap) {
    // Six 320 x 180 cells with a gap of 8 give 336 x 1136 in one column, 664 x 572 in two and 992
    // x 384 in three, so two columns win.
    int best = 1;
    double best_score = std::numeric_limits<double>::infinity();
    for (int columns = 1; columns <= count; ++columns) {
        const int rows = (count + columns - 1) / columns;
        const double width = double(columns) * cell_width + double(columns + 1) * gap;
        const double height = double(rows) * cell_height + double(rows + 1) * gap;
        // The logarithm makes twice as wide and twice as tall equally bad; 0 is an exact square.
        const double score = std::abs(std::log(width / height));
        // The margin stops rounding noise from passing as an improvement, so on a tie the smaller
        // count found earlier stays.
        if (score < best_score - 1e-12) {
            best = columns;
            best_score = score;
        }
    }
    return best;
}

// The cell for a width x height frame: as wide as the box when the frame is
// at least as wide for its height as the box, else as tall; the other side
// keeps the frame's proportions, rounded, then kept between the least side
// and the box.
std::pair<int64_t, int64_t> cell_size(int width, int height, const ContactSheetOptions& options) {
    const int64_t box_width = options.cell_width;
    const int64_t box_height = options.cell_height > 0 ? options.cell_height : box_width;
    int64_t cell_width = box_width, cell_height = box_height;
    // Compares the proportions by cross-multiplying in 64 bits, without a division. A 1920 x 1080
    // frame in a 320 x 320 box takes the full width and a height of 320 * 1080 / 1920 = 180.
    if (int64_t{width} * box_height >= int64_t{height} * box_width) {
        cell_height = std::llround(static_cast<double>(box_width) * height / width);
    } else {
        cell_width = std::llround(static_cast<double>(box_height) * width / height);
    }
    const auto keep = [&](int64_t side, int64_t box) {
        // A box smaller than the least side wins, which also keeps the lower bound from exceeding
        // the upper one, as std::clamp requires. A 4000 x 10 frame in a 320 box rounds to a height
        // of 1 and is raised to 16.
        return std::clamp<int64_t>(side, std::min<int64_t>(options.min_cell_side, box), box);
    };
    return {keep(cell_width, box_width), keep(cell_height, box_height)};
}

}  // namespace

sim::Image contact_sheet(const std::vector<std::pair<int64_t, const sim::Image*>>& frames,
                         const ContactSheetOptions& options) {
    if (frames.empty()) fail("no frames");
    if (options.cell_width < 1) {
        fail("cell width must be at least 1, not " + std::to_string(options.cell_width));
    }
    if (options.cell_height < 0) {
        fail("cell height must not be negative, not " + std::to_string(options.cell_height));
    }
    if (options.min_cell_side < 1) {
        fail("least cell side must be at least 1, not " + std::to_string(options.min_cell_side));
    }
    if (options.gap < 0) fail("gap must not be negative, not " + std::to_string(options.gap));
    if (options.columns < 0) {
        fail("columns must not be negative, not " + std::to_string(options.columns));
    }
    const sim::Image* first = frames.front().second;
    // The first frame goes through the loop too, so its null check comes before anything is read
    // through first.
    for (const auto& [number, frame] : frames) {
        if (frame == nullptr) fail("frame " + std::to_string(number) + " has no image");
        // The pixel count must match the stated size because drawing reads every position of width
        // x height.
        if (frame->width < 1 || frame->height < 1 ||
            frame->pixels.size() != static_cast<std::size_t>(frame->width) * frame->height) {
            fail("frame " + std::to_string(number) + " is an empty or broken image (" +
                 size_text(frame->width, frame->height) + ")");
        }
        if (frame->width != first->width || frame->height != first->height) {
            fail("frame " + std::to_string(number) + " is " +
                 size_text(frame->width, frame->height) + ", the first frame " +
                 size_text(first->width, first->height) + "; a sheet takes frames of one size");
        }
    }

    // Bounds the count before it is narrowed to int.
    if (frames.size() > static_cast<std::size_t>(kMaxImagePixels)) fail("too many frames");
    const int count = static_cast<int>(frames.size());
    const auto [cell_width, cell_height] = cell_size(first->width, first->height, options);
    const int columns = options.columns > 0
                            ? std::min(options.columns, count)
                            : near_square_columns(count, cell_width, cell_height, options.gap);
    // Rounded up: 7 frames in 3 columns need 3 rows, and the two cells left over stay background.
    const int rows = (count + columns - 1) / columns;
    // There is one gap more than there are columns, as the outer edges have one too: 4 cells of
    // 320 with a gap of 8 make 1280 + 40 = 1320.
    const int64_t width = columns * cell_width + int64_t{columns + 1} * options.gap;
    const int64_t height = rows * cell_height + int64_t{rows + 1} * options.gap;
    // The sides are tested first, so the product is only formed from two sides within the limit.
    if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
        fail(size_text(width, height) +
             " pixels is too large (at most 65536 on a side and 268435456 in all); use fewer "
             "frames, fewer columns or smaller cells");
    }

    sim::Rgba background = options.background;
    // Gaps and unused cells show this colour directly, so its alpha decides whether the sheet is
    // opaque there.
    background.a = 1;
    sim::Image sheet(static_cast<int>(width), static_cast<int>(height), background);
    const std::vector<Taps> across = box_taps(first->width, static_cast<int>(cell_width));
    const std::vector<Taps> down = box_taps(first->height, static_cast<int>(cell_height));
    std::vector<sim::Rgba> scratch;
    for (int i = 0; i < count; ++i) {
        Cell cell;
        cell.width = static_cast<int>(cell_width);
        cell.height = static_cast<int>(cell_height);
        cell.x = options.gap + (i % columns) * (cell.width + options.gap);
        cell.y = options.gap + (i / columns) * (cell.height + options.gap);
        const auto& [number, frame] = frames[static_cast<std::size_t>(i)];
        draw_frame(sheet, cell, *frame, across, down, background, scratch);
        // Has to follow draw_frame, which overwrites the whole cell.
        if (options.labels) draw_label(sheet, cell, number);
    }
    return sheet;
}

std::vector<int64_t> evenly_spaced(int64_t first, int64_t last, int count) {
    if (count < 1)
        throw ToolError("evenly spaced frames: count must be at least 1, not " +
                        std::to_string(count));
    if (first > last) {
        throw ToolError("evenly spaced frames: first frame " + std::to_string(first) +
                        " is after last frame " + std::to_string(last));
    }
    // All in unsigned 64-bit arithmetic: the span of the whole int64 range
    // still fits, and i * span / (count - 1) is split so nothing overflows.
    const uint64_t span = static_cast<uint64_t>(last) - static_cast<uint64_t>(first);
    // Must return before the divisions below, where a count of 1 would make intervals 0.
    if (count == 1) return {first};
    // The range holds span + 1 numbers, fewer than count here. Past this point whole is at least
    // 1, so no number comes out twice.
    if (span < static_cast<uint64_t>(count) - 1) {
        std::vector<int64_t> all;
        // Counting steps instead of frame numbers lets the loop end even when last is the largest
        // int64 value.
        for (uint64_t step = 0; step <= span; ++step) {
            all.push_back(static_cast<int64_t>(static_cast<uint64_t>(first) + step));
        }
        return all;
    }
    const uint64_t intervals = static_cast<uint64_t>(count) - 1;
    const uint64_t whole = span / intervals;
    const uint64_t rest = span % intervals;
    std::vector<int64_t> frames;
    for (uint64_t i = 0; i <= intervals; ++i) {
        // i * span / intervals = i * whole + i * rest / intervals, rounded
        // half up; i * rest < count^2 fits.
        uint64_t offset = i * whole + (i * rest) / intervals;
        // Rounds up when the remainder is at least half an interval. For 0 to 10 with a count of
        // 4, whole is 3 and rest 1: the offsets are 0, 3, 6 raised to 7, and 10.
        if (2 * ((i * rest) % intervals) >= intervals) ++offset;
        frames.push_back(static_cast<int64_t>(static_cast<uint64_t>(first) + offset));
    }
    return frames;
}

}  // namespace korvane::render
