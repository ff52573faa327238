// The host's text: glyphs from FreeType with DejaVu Sans for Latin text and
// symbols and WenQuanYi Micro Hei for Chinese (Debian's fonts-dejavu-core and
// fonts-wqy-microhei). Where FreeType is not built in (the Windows
// cross-build: Debian has no FreeType for mingw-w64) every character is a
// box of a fixed advance, so layout, cutting and colours still work.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "sim/custom_ui.h"
#include "sim/host_impl.h"

#ifdef KORVANE_SIM_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace korvane::sim {

namespace {

constexpr char32_t kEllipsis = 0x2026;

// Gives one element per code point, so that cutting text by elements cannot split a surrogate
// pair.
std::u32string code_points(const std::string& utf8) {
    const std::u16string wide = to_utf16(utf8);
    std::u32string out;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}

std::string utf8_of(const std::u32string& text) {
    std::u16string wide;
    for (char32_t c : text) {
        if (c >= 0x10000) {
            // The reverse of code_points: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D
            // give D83D and whose low ten bits 0x200 give DE00.
            c -= 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(c));
        }
    }
    return to_utf8(wide);
}

void blend(Image& canvas, int x, int y, Rgba color, float coverage) {
    // Pixels outside the canvas are dropped here, so glyphs may hang over an edge without a check
    // in the drawing loops.
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height || coverage <= 0) return;
    // Coverage scales the colour's alpha: 0.5 of an alpha of 0.5 gives 0.25, so a canvas channel
    // keeps 0.75 of its value.
    const float a = std::min(1.0f, coverage) * color.a;
    Rgba& p = canvas.at(x, y);
    p.r = color.r * a + p.r * (1 - a);
    p.g = color.g * a + p.g * (1 - a);
    p.b = color.b * a + p.b * (1 - a);
    p.a = a + p.a * (1 - a);
}

#ifdef KORVANE_SIM_FREETYPE

// FreeType faces are not safe to use from several threads at once.
std::mutex g_font_mutex;

// A failed library start leaves `faces` empty and a font file that does not open is left out, so
// the functions below must cope with zero, one or two faces.
struct Fonts {
    FT_Library library = nullptr;
    std::vector<FT_Face> faces;  // tried in order for each character

    Fonts() {
        if (FT_Init_FreeType(&library) != 0) return;
        const char* files[] = {
            "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
            "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
        };
        for (const char* file : files) {
            FT_Face face = nullptr;
            if (FT_New_Face(library, file, 0, &face) == 0) faces.push_back(face);
        }
    }
};

// Loads the fonts on first use. Callers hold g_font_mutex, which also protects the faces
// afterwards.
Fonts& fonts() {
    static Fonts f;
    return f;
}

// Picks the first face that has the character, or the first face of all when none has it. The size
// is set on each call because the faces are shared by texts of different sizes; it is rounded to
// whole pixels.
FT_Face face_for(char32_t c, float size) {
    Fonts& f = fonts();
    for (FT_Face face : f.faces) {
        if (FT_Get_Char_Index(face, c) != 0) {
            FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::lround(size)));
            return face;
        }
    }
    if (f.faces.empty()) return nullptr;
    FT_Set_Pixel_Sizes(f.faces[0], 0, static_cast<FT_UInt>(std::lround(size)));
    return f.faces[0];
}

float advance(char32_t c, float size) {
    FT_Face face = face_for(c, size);
    if (face == nullptr || FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) return size * 0.6f;
    // FreeType gives the advance in 64ths of a pixel: 448 is 7 pixels.
    return static_cast<float>(face->glyph->advance.x) / 64.0f;
}

float draw_glyph(Image& canvas, char32_t c, float x, float y, float size, Rgba color) {
    FT_Face face = face_for(c, size);
    if (face == nullptr || FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) return size * 0.6f;
    const FT_GlyphSlot g = face->glyph;
    const int left = static_cast<int>(std::lround(x)) + g->bitmap_left;
    // `y` is the baseline and bitmap_top the height of the glyph's top row above it: with 20 and 9
    // the first row lands at 11.
    const int top = static_cast<int>(std::lround(y)) - g->bitmap_top;
    for (unsigned row = 0; row < g->bitmap.rows; ++row) {
        for (unsigned col = 0; col < g->bitmap.width; ++col) {
            // Rows are `pitch` bytes apart, which can be more than the glyph's width.
            const unsigned char v = g->bitmap.buffer[row * g->bitmap.pitch + col];
            blend(canvas, left + static_cast<int>(col), top + static_cast<int>(row), color,
                  v / 255.0f);
        }
    }
    return static_cast<float>(g->advance.x) / 64.0f;
}

#else

// The functions shared by both builds lock this mutex, so it must exist here too.
std::mutex g_font_mutex;

bool wide_char(char32_t c) {
    return c >= 0x2E80;
}

float advance(char32_t c, float size) {
    // At size 15 a wide character takes 15 pixels and another one 9.
    return std::round(size * (wide_char(c) ? 1.0f : 0.6f));
}

// A box filling most of the character's cell from the baseline up.
float draw_glyph(Image& canvas, char32_t c, float x, float y, float size, Rgba color) {
    const float w = advance(c, size);
    if (c == U' ') return w;
    // The pixel left free at each side separates neighbouring boxes. At x 10, y 30 and size 20 the
    // advance is 12, so the box covers columns 11 to 20 and rows 16 to 29.
    const int x0 = static_cast<int>(std::lround(x)) + 1;
    const int x1 = static_cast<int>(std::lround(x + w)) - 1;
    const int y1 = static_cast<int>(std::lround(y));
    const int y0 = y1 - static_cast<int>(std::lround(size * 0.7f));
    for (int py = y0; py < y1; ++py) {
        for (int px = x0; px < x1; ++px) blend(canvas, px, py, color, 1.0f);
    }
    return w;
}

#endif

float width_locked(const std::u32string& text, float size) {
    float w = 0;
    for (char32_t c : text) w += advance(c, size);
    return w;
}

// The longest start of `text` that fits `max_width` with an ellipsis after it.
std::u32string cut_locked(const std::u32string& text, float size, float max_width) {
    // A negative max_width means no limit.
    if (max_width < 0 || width_locked(text, size) <= max_width) return text;
    std::u32string kept = text;
    // Drops one character at a time and measures again with the ellipsis. In the box build at size
    // 10 each Latin character and the ellipsis take 6, so "abcdef" cut to 24 keeps "abc" and the
    // ellipsis.
    while (!kept.empty()) {
        kept.pop_back();
        std::u32string candidate = kept;
        candidate.push_back(kEllipsis);
        if (width_locked(candidate, size) <= max_width) return candidate;
    }
    const std::u32string alone(1, kEllipsis);
    return width_locked(alone, size) <= max_width ? alone : std::u32string();
}

}  // namespace

bool real_glyphs() {
#ifdef KORVANE_SIM_FREETYPE
    std::lock_guard<std::mutex> lock(g_font_mutex);
    // Both faces must have loaded; with just one the answer is false.
    return fonts().faces.size() == 2;
#else
    return false;
#endif
}

float text_width(const std::string& utf8, float size) {
    std::lock_guard<std::mutex> lock(g_font_mutex);
    return width_locked(code_points(utf8), size);
}

std::string cut_text(const std::string& utf8, float size, float max_width) {
    std::lock_guard<std::mutex> lock(g_font_mutex);
    return utf8_of(cut_locked(code_points(utf8), size, max_width));
}

// Draws from the baseline `y` and returns the width of what was drawn, after any cut. The lock is
// held from measuring to the last glyph, so this calls cut_locked: cut_text would lock the same
// mutex again.
float draw_text(Image& canvas, const std::string& utf8, float x, float y, float size, Rgba color,
                float max_width) {
    std::lock_guard<std::mutex> lock(g_font_mutex);
    const std::u32string shown = cut_locked(code_points(utf8), size, max_width);
    float pen = x;
    for (char32_t c : shown) pen += draw_glyph(canvas, c, pen, y, size, color);
    return pen - x;
}

}  // namespace korvane::sim
