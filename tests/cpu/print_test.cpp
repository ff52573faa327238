/*
 * Checks the halftone and wear steps of the print material, from the bottom up. The first tests
 * pin halftone_screens and dot_coverage on their own: angles, extreme tones, worked points, and
 * the mean over a cell. The PrintStep tests then drive print_step through one fixture and rebuild
 * the expected colour from dot_coverage, so they show how tones, inks, mix and wear are combined
 * and rely on the earlier tests for the dots themselves. Where a result could hold merely because
 * no sample met a dot edge, a counter makes sure that some did.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "cpu/material.h"
#include "detail/image.h"

namespace korvane {
namespace {

constexpr double kPi = 3.141592653589793;

// Compares exactly, with no tolerance, and includes alpha as well as the three colours.
void expect_rgb_eq(const Rgba& a, const Rgba& b, const char* what) {
    EXPECT_EQ(a.r, b.r) << what;
    EXPECT_EQ(a.g, b.g) << what;
    EXPECT_EQ(a.b, b.b) << what;
    EXPECT_EQ(a.a, b.a) << what;
}

// A grunge tile whose wear channel (1) holds one value everywhere.
std::shared_ptr<const Image> uniform_grunge(float wear) {
    // With the same wear in every pixel, the result cannot depend on where u and v land in the
    // tile, so a test can choose the pattern value directly.
    auto image = std::make_shared<Image>(256, 256);
    for (size_t i = 0; i < image->pixel_count(); ++i) {
        image->pixels[i * 4 + 1] = wear;
        image->pixels[i * 4 + 3] = 1;
    }
    return image;
}

// The screens turn by the float cosine and sine of their float angles, kept
// in doubles. GCC's straight-line vectoriser dropped that rounding where the
// four screens are made, in optimised builds only, so debug and release
// builds printed other dots.
TEST(HalftoneScreens, KeepTheFloatRoundingOfTheirTurns) {
    for (int degrees = -180; degrees <= 180; degrees += 5) {
        RenderSettings s;
        // The angle is rounded to float here, and the cosine and sine further down are taken of
        // this rounded angle, not of the exact number of degrees.
        s.dot_angle = static_cast<float>(degrees * kPi / 180.0);
        const HalftoneScreens screens = halftone_screens(s);
        for (const ScreenAngle& turn :
             {screens.black, screens.cyan, screens.magenta, screens.yellow}) {
            // A double survives the trip through float unchanged only if it already holds a float
            // value, so equality proves that the rounding took place.
            EXPECT_EQ(turn.c, static_cast<double>(static_cast<float>(turn.c))) << degrees;
            EXPECT_EQ(turn.s, static_cast<double>(static_cast<float>(turn.s))) << degrees;
        }
        // Guards against a turn that is rounded but wrong. Rounding a value of at most 1 to float
        // moves it by about 3e-8, which fits inside the 1e-7 allowed.
        EXPECT_NEAR(screens.black.c, std::cos(static_cast<double>(s.dot_angle)), 1e-7) << degrees;
        EXPECT_NEAR(screens.black.s, std::sin(static_cast<double>(s.dot_angle)), 1e-7) << degrees;
    }
}

TEST(DotCoverage, ExtremeTonesAreExact) {
    const double positions[][2] = {{0, 0}, {2.5, 2.5}, {3.1, -7.7}, {1000.25, 3.5}};
    for (const auto& p : positions) {
        for (const float theta : {0.0f, 0.785398f, 2.0f}) {
            // Exact equality matters at both ends: bare paper must carry no trace of ink and solid
            // ink no pinholes, wherever the pixel lies in its cell. Tones just inside the range,
            // 0.0001 and 0.9999, already count as the ends, tones outside it clamp, and a tone
            // that is not a number prints nothing.
            EXPECT_EQ(dot_coverage(p[0], p[1], 0.0f, theta, 6), 0.0f);
            EXPECT_EQ(dot_coverage(p[0], p[1], 0.0001f, theta, 6), 0.0f);
            EXPECT_EQ(dot_coverage(p[0], p[1], -3.0f, theta, 6), 0.0f);
            EXPECT_EQ(dot_coverage(p[0], p[1], 0.9999f, theta, 6), 1.0f);
            EXPECT_EQ(dot_coverage(p[0], p[1], 5.0f, theta, 6), 1.0f);
            EXPECT_EQ(dot_coverage(p[0], p[1], std::numeric_limits<float>::quiet_NaN(), theta, 6),
                      0.0f);
        }
    }
}

TEST(DotCoverage, MatchesWorkedPoints) {
    // Worked in python: cos and sin of the float angle rounded to float, the
    // rest in double.
    struct Case {
        // Pixel position, then the tone f from 0 to 1, the screen angle theta in radians and the
        // cell size z in pixels.
        double px, py;
        float f, theta, z;
        float expected;
    };
    const Case cases[] = {
        {0.25, 7.0, 0.5f, 0.3f, 10.0f, 0.898265f},
        {-1.0, -7.0, 0.5f, 0.3f, 10.0f, 0.0931589f},
        {10.0, -4.25, 0.3f, 0.785398f, 6.0f, 0.878983f},
        {-0.25, 1.5, 0.9f, 0.0f, 4.0f, 0.936821f},  // beyond pi/4: merging dots
        {-12.5, 2.0, 0.2f, 1.2f, 3.0f, 0.0553733f},
        {95.25, 37.5, 0.6f, 0.785398f, 8.0f, 0.283088f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(dot_coverage(c.px, c.py, c.f, c.theta, c.z), c.expected, 2e-6)
            << c.px << ", " << c.py << " f " << c.f << " theta " << c.theta;
    }
}

TEST(DotCoverage, CellCentreIsInkedAndCornerIsBare) {
    // Angle 0, 10-pixel cells: centres at (5 + 10i, 5 + 10j).
    EXPECT_EQ(dot_coverage(5, 5, 0.3f, 0, 10), 1.0f);
    // The cell i = -2, j = 2, so the grid must repeat across negative positions too.
    EXPECT_EQ(dot_coverage(-15, 25, 0.3f, 0, 10), 1.0f);
    // A cell corner lies about 7.07 pixels from the nearest centres, well outside the dot of tone
    // 0.3, whose radius is sqrt(0.3 / pi) * 10, about 3.09.
    EXPECT_EQ(dot_coverage(0, 0, 0.3f, 0, 10), 0.0f);
    // At the dot's radius the soft edge is halfway.
    const double r = std::sqrt(0.5 / kPi) * 10;
    // Here r is about 3.99: a disc of that radius fills 50 of the cell's 100 square pixels, which
    // is what tone 0.5 asks for.
    EXPECT_NEAR(dot_coverage(5 + r, 5, 0.5f, 0, 10), 0.5f, 1e-5);
    EXPECT_NEAR(dot_coverage(5, 5 - r, 0.5f, 0, 10), 0.5f, 1e-5);
}

TEST(DotCoverage, MeanOverACellIsTheTone) {
    // Large cells make the soft edge thin, so the inked area is close to the
    // tone while the dots stay round (tones up to pi/4).
    for (const float f : {0.05f, 0.2f, 0.5f, 0.75f}) {
        double sum = 0;
        const int n = 128;
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                // Samples the midpoints of a 128 by 128 grid, a quarter of a pixel apart, over
                // exactly one 32-pixel cell. A partial cell would bias the mean.
                sum += dot_coverage((i + 0.5) * 32.0 / n, (j + 0.5) * 32.0 / n, f, 0.0f, 32.0f);
            }
        }
        EXPECT_NEAR(sum / (n * n), f, 0.01) << f;
    }
}

// Starts every test with printing and wear both off, so a test switches on only the step it
// studies. The other settings keep their defaults unless a test changes them.
class PrintStep : public ::testing::Test {
protected:
    PrintStep() {
        s.print_mode = PrintMode::kOff;
        s.print_wear_strength = 0;
    }
    Rgba step(Rgba c, double u = 0.37, double v = 0.61, double distance = 100) const {
        // The screens are made anew on each call, so a test may change s between two steps. The
        // sheet is 80 by 50 pixels, which is why expected dots are taken at (u * 80, v * 50); the
        // default u and v give (29.6, 30.5).
        return print_step(s, halftone_screens(s), grunge.get(), c, u, v, distance, 80, 50);
    }
    RenderSettings s;
    // Null until a test assigns a tile. The fixture keeps the tile alive, since step() passes on
    // only the raw pointer.
    std::shared_ptr<const Image> grunge;
};

TEST_F(PrintStep, OffLeavesTheColourUntouched) {
    // Green lies above 1 on purpose: a step that does nothing must not clamp it either.
    const Rgba c{0.2f, 0.7f, 1.3f, 0.6f};
    expect_rgb_eq(step(c), c, "off");
    for (const PrintMode mode : {PrintMode::kBlackAndWhite, PrintMode::kColour}) {
        s.print_mode = mode;
        s.print_mix = 0;
        expect_rgb_eq(step(c), c, "mix 0");
    }
}

TEST_F(PrintStep, BlackAndWhiteGivesPaperForWhiteAndInkForBlack) {
    s.print_mode = PrintMode::kBlackAndWhite;
    s.print_mix = 1;
    const double uv[][2] = {{0, 0}, {0.5, 0.5}, {0.13, 0.77}, {0.99, 0.01}};
    // Solid tones must not depend on the place in the dot grid, hence several positions.
    for (const auto& p : uv) {
        const Rgba white = step({1, 1, 1, 1}, p[0], p[1]);
        expect_rgb_eq(white, s.print_paper_color, "white");
        const Rgba black = step({0, 0, 0, 1}, p[0], p[1]);
        expect_rgb_eq(black, s.dot_ink_color, "black");
        // Beyond white and black, the tones clamp.
        expect_rgb_eq(step({2, 3, 1.5f, 1}, p[0], p[1]), s.print_paper_color, "over white");
        expect_rgb_eq(step({-1, -2, 0, 1}, p[0], p[1]), s.dot_ink_color, "under black");
    }
}

TEST_F(PrintStep, BlackAndWhiteScreensTheLuminance) {
    s.print_mode = PrintMode::kBlackAndWhite;
    s.print_mix = 0.75f;
    s.dot_size = 7;
    s.dot_angle = 0.4f;
    const Rgba c{0.8f, 0.3f, 0.55f, 1};
    for (const double u : {0.1, 0.33, 0.5, 0.8}) {
        const double v = 1 - u;
        const float lum = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
        // Dark colours need more ink, so the tone is one minus the luminance: about 0.424 here,
        // giving a tone of 0.576. No contrast term appears, so this relies on the default
        // print_contrast leaving tones as they are.
        const float ink = dot_coverage(u * 80, v * 50, 1 - lum, 0.4f, 7);
        const Rgba out = step(c, u, v);
        const float printed_r =
            s.print_paper_color.r + (s.dot_ink_color.r - s.print_paper_color.r) * ink;
        // With a mix of 0.75, a quarter of the unprinted colour stays.
        EXPECT_NEAR(out.r, c.r + (printed_r - c.r) * 0.75f, 1e-6) << u;
        EXPECT_EQ(out.a, 1.0f);
    }
}

TEST_F(PrintStep, ColourHalftonePutsNeutralGreyIntoBlack) {
    s.print_mode = PrintMode::kColour;
    s.print_mix = 1;
    s.dot_size = 5;
    int partial = 0;
    for (const float grey : {0.2f, 0.5f, 0.8f}) {
        for (const double u : {0.05, 0.21, 0.43, 0.66, 0.9}) {
            const double v = 0.3 + u / 2;
            const Rgba out = step({grey, grey, grey, 1}, u, v);
            // Contrast scales the grey about 0.5 before it is turned into ink. Equal C, M and Y
            // make K equal to all three, which leaves nothing over for the colour screens.
            const float tone = 1 - ((grey - 0.5f) * s.print_contrast + 0.5f);
            const float kc = dot_coverage(u * 80, v * 50, tone, s.dot_angle, 5);
            // The three colour screens print nothing: every channel is the
            // paper darkened by the black screen alone.
            EXPECT_FLOAT_EQ(out.r, s.print_paper_color.r * (1 - kc)) << grey << " " << u;
            EXPECT_FLOAT_EQ(out.g, s.print_paper_color.g * (1 - kc)) << grey << " " << u;
            EXPECT_FLOAT_EQ(out.b, s.print_paper_color.b * (1 - kc)) << grey << " " << u;
            if (kc > 0 && kc < 1) ++partial;
        }
    }
    EXPECT_GT(partial, 0) << "no sample fell on a dot edge";
}

TEST_F(PrintStep, ColourHalftonePrintsPrimariesOnTheirOwnScreen) {
    s.print_mode = PrintMode::kColour;
    s.print_mix = 1;
    const Rgba& paper = s.print_paper_color;
    // Cyan ink removes red only; white is bare paper; black is solid key.
    const Rgba cyan = step({0, 1, 1, 1});
    // C = 1 with M = Y = 0 gives K = 0, so the cyan screen is solid and red is exactly 0 at any
    // position.
    EXPECT_EQ(cyan.r, 0.0f);
    EXPECT_FLOAT_EQ(cyan.g, paper.g);
    EXPECT_FLOAT_EQ(cyan.b, paper.b);
    const Rgba white = step({1, 1, 1, 1});
    EXPECT_FLOAT_EQ(white.r, paper.r);
    EXPECT_FLOAT_EQ(white.g, paper.g);
    EXPECT_FLOAT_EQ(white.b, paper.b);
    const Rgba black = step({0, 0, 0, 1});
    // With K = 1 the colour share (C - K) / (1 - K) would be 0 / 0; the solid black screen must
    // still bring every channel to exactly 0.
    EXPECT_EQ(black.r, 0.0f);
    EXPECT_EQ(black.g, 0.0f);
    EXPECT_EQ(black.b, 0.0f);
}

TEST_F(PrintStep, ColourScreensUseTheirOwnAngles) {
    // Cyan at the dot angle less 30 degrees, magenta plus 30, yellow less 45,
    // each carrying its ink above the grey part, which black prints.
    s.print_mode = PrintMode::kColour;
    s.print_mix = 1;
    s.dot_size = 9;
    s.dot_angle = 0.35f;
    const float theta = s.dot_angle, z = s.dot_size;
    const float sixth = static_cast<float>(kPi / 6), quarter = static_cast<float>(kPi / 4);
    const Rgba& paper = s.print_paper_color;
    int partial = 0;
    // The first colour gives K = 0.5 and shares of 0.6 cyan, 0 magenta and 0.4 yellow; the second
    // K = 0.4 with about 0.17, 0.67 and 0. Between them every colour screen prints.
    for (const Rgba& c : {Rgba{0.2f, 0.5f, 0.3f, 1}, Rgba{0.5f, 0.2f, 0.6f, 1}}) {
        const float C = 1 - c.r, M = 1 - c.g, Y = 1 - c.b;
        const float K = std::min({C, M, Y});
        for (int i = 0; i < 12; ++i) {
            const double u = 0.07 * i + 0.02, v = 0.9 - 0.05 * i;
            const double px = u * 80, py = v * 50;
            const float kc = dot_coverage(px, py, K, theta, z);
            const float cc = dot_coverage(px, py, (C - K) / (1 - K), theta - sixth, z);
            const float mc = dot_coverage(px, py, (M - K) / (1 - K), theta + sixth, z);
            const float yc = dot_coverage(px, py, (Y - K) / (1 - K), theta - quarter, z);
            const Rgba out = step(c, u, v);
            EXPECT_NEAR(out.r, (1 - cc) * paper.r * (1 - kc), 1e-5) << i;
            EXPECT_NEAR(out.g, (1 - mc) * paper.g * (1 - kc), 1e-5) << i;
            EXPECT_NEAR(out.b, (1 - yc) * paper.b * (1 - kc), 1e-5) << i;
            // Counts only the colour screens, and only well inside a soft edge: a coverage of 0 or
            // 1 would say little about the angle.
            for (const float k : {cc, mc, yc}) partial += k > 0.05f && k < 0.95f;
        }
    }
    EXPECT_GT(partial, 3) << "too few samples on dot edges";
}

TEST_F(PrintStep, DotSizeBelowHalfAPixelActsAsHalf) {
    s.print_mode = PrintMode::kBlackAndWhite;
    s.print_mix = 1;
    const Rgba c{0.5f, 0.4f, 0.6f, 1};
    int differs = 0;
    for (int i = 0; i < 40; ++i) {
        const double u = 0.013 * i, v = 0.007 * i + 0.1;
        s.dot_size = 0.5f;
        const Rgba half = step(c, u, v);
        // Zero and negative sizes must give the same dots as 0.5, bit for bit.
        for (const float tiny : {0.1f, 0.0f, -2.0f}) {
            s.dot_size = tiny;
            expect_rgb_eq(step(c, u, v), half, "tiny dot");
        }
        s.dot_size = 1.0f;
        // Without a size that does change the picture, the equalities above would also hold if
        // dot_size were ignored.
        if (step(c, u, v).r != half.r) ++differs;
    }
    EXPECT_GT(differs, 0);
}

TEST_F(PrintStep, ContrastZeroTurnsEveryColourIntoMidTone) {
    s.print_mode = PrintMode::kBlackAndWhite;
    s.print_mix = 1;
    s.print_contrast = 0;
    const Rgba grey = step({0.5f, 0.5f, 0.5f, 1});
    // Contrast 0 multiplies each tone's distance from 0.5 by zero, so black, white and a strong
    // colour must all print exactly like mid grey.
    for (const Rgba& c : {Rgba{0, 0, 0, 1}, Rgba{1, 1, 1, 1}, Rgba{1, 0, 0.3f, 1}}) {
        expect_rgb_eq(step(c), grey, "contrast 0");
    }
    // Contrast 1 keeps the tone: the same screen as the plain luminance.
    s.print_contrast = 1;
    const Rgba c{0.9f, 0.1f, 0.4f, 1};
    const float lum = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
    const float ink = dot_coverage(0.37 * 80, 0.61 * 50, 1 - lum, s.dot_angle, s.dot_size);
    EXPECT_FLOAT_EQ(step(c).g,
                    s.print_paper_color.g + (s.dot_ink_color.g - s.print_paper_color.g) * ink);
}

TEST_F(PrintStep, WearIsStrongestAtTheEdgeAndGoneBeyondTheRange) {
    s.print_wear_strength = 1;
    // The fade begins half a pixel from the edge, so a range of 10 ends it at 10.5.
    s.print_wear_range = 10;
    grunge = uniform_grunge(0.7f);  // full wear pattern
    const Rgba c{0.1f, 0.2f, 0.9f, 0.8f};
    const Rgba& wear = s.print_wear_color;
    struct Case {
        double distance;
        float weight;
    };
    // e = (distance - 0.5) / range, weight = 1 - e^2 (3 - 2e).
    const Case cases[] = {{0, 1},    {0.5, 1}, {3, 0.84375f}, {5.5, 0.5f},
                          {10.5, 0}, {11, 0},  {1e6, 0}};
    for (const Case& k : cases) {
        // At distance 3, e = 0.25 and the weight is 1 - 0.0625 * 2.5 = 0.84375. Distances below
        // 0.5 or above 10.5 are held at full wear or none.
        const Rgba out = step(c, 0.3, 0.3, k.distance);
        EXPECT_NEAR(out.r, c.r + (wear.r - c.r) * k.weight, 1e-6) << k.distance;
        EXPECT_NEAR(out.b, c.b + (wear.b - c.b) * k.weight, 1e-6) << k.distance;
        // Wear recolours the sheet but must not change how opaque it is.
        EXPECT_EQ(out.a, c.a);
    }
    expect_rgb_eq(step(c, 0.3, 0.3, 0.5), {wear.r, wear.g, wear.b, c.a}, "at the edge");
    expect_rgb_eq(step(c, 0.3, 0.3, 10.5), c, "beyond the range");
}

TEST_F(PrintStep, WearFollowsTheGrungePattern) {
    // GoogleTest builds a new fixture for each test, so grunge is null again here, even with wear
    // switched on.
    s.print_wear_strength = 0.8f;
    const Rgba c{0.1f, 0.2f, 0.9f, 1};
    // No grunge map, or a pattern at or below 0.3, wears nothing.
    expect_rgb_eq(step(c, 0.5, 0.5, 0), c, "no grunge");
    grunge = uniform_grunge(0.3f);
    expect_rgb_eq(step(c, 0.5, 0.5, 0), c, "pattern 0.3");
    // Pattern 0.5: g = 0.5, eased 0.5; weight 0.8 * 0.5 at the edge.
    grunge = uniform_grunge(0.5f);
    // The pattern counts from 0.3 and is full at 0.7, so 0.5 lies halfway: (0.5 - 0.3) / 0.4 =
    // 0.5, which the easing leaves at 0.5.
    EXPECT_NEAR(step(c, 0.5, 0.5, 0).g, c.g + (s.print_wear_color.g - c.g) * 0.4f, 1e-6);
}

}  // namespace
}  // namespace korvane
