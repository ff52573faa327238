// Our math functions against glibc's long double library (about 11 bits
// more than double, so it measures the error of a double to a small fraction
// of an ulp) over dense sweeps and the hard places, and against values worked
// out exactly. The sweeps need glibc: mingw-w64's long double sinl uses the
// x87 instruction, whose 66-bit pi is worse than what it would measure.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "math/portable_math.h"

namespace korvane::pm {
namespace {

// Checks the double functions of korvane::pm in two ways: bit for bit against tables of worked
// inputs, and to within one ulp of glibc's long double functions over generated inputs. The sweeps
// draw inputs from seeded generators, turn each result into an error through ulp_error and keep
// the largest error with its input, so a failure names one point. Calls such as sin are
// unqualified, so lookup tries korvane::pm before the global C functions, while library helpers
// are written with std::. The float overloads have their own test, which accounts for each result
// that is not correctly rounded.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Hexfloat shows the exact bits and ignores the precision. 17 significant digits are enough to
// tell any two doubles apart. The switch to defaultfloat is needed because hexfloat stays set on
// the stream.
std::string hex(double v) {
    std::ostringstream s;
    s << std::hexfloat << v << " (" << std::setprecision(17) << std::defaultfloat << v << ")";
    return s.str();
}

// Same bits, or both NaN.
::testing::AssertionResult same(double got, double want) {
    // NaNs match whatever their sign or payload. Everything else is compared as bits because ==
    // would accept 0.0 for -0.0, and the tables test the sign of zero.
    if ((std::isnan(got) && std::isnan(want)) ||
        std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << hex(got) << ", want " << hex(want);
}

struct Unary {
    const char* name;
    // The pointer type picks the double overload when a table row names just sin or exp, which
    // also have float overloads.
    double (*f)(double);
    double x;
    double want;
};

TEST(PortableMath, WorkedValuesAndSpecialValues) {
    const double min_sub = std::numeric_limits<double>::denorm_min();
    // The double for pi/2 is exactly half the double for pi, so its distance from the true value
    // is halved too: cos there has the digits of the sin(pi) row with exponent -54 instead of -53.
    // sin(2^-600) is its own argument because the next term, x^3/6, is near 2^-1802. exp(-746) is
    // about 0.21 of the smallest subnormal, less than half, so it goes to zero, while 0.57 rounds
    // up.
    const Unary cases[] = {
        {"sin", sin, 0.0, 0.0},
        {"sin", sin, -0.0, -0.0},
        {"sin", sin, 0x1p-600, 0x1p-600},
        // sin of the double nearest pi is pi minus that double.
        {"sin", sin, 0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53},
        {"sin", sin, 0x1.921fb54442d18p+0, 1.0},
        // The classic hard reduction (Ng): sin(10^22).
        {"sin", sin, 1e22, -0.85220084976718880177},
        {"sin", sin, kInf, kNaN},
        {"sin", sin, -kInf, kNaN},
        {"sin", sin, kNaN, kNaN},
        {"cos", cos, 0.0, 1.0},
        {"cos", cos, -0.0, 1.0},
        {"cos", cos, 0x1.921fb54442d18p+1, -1.0},
        {"cos", cos, 0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54},
        {"cos", cos, kInf, kNaN},
        {"exp", exp, 0.0, 1.0},
        {"exp", exp, 1.0, 0x1.5bf0a8b145769p+1},
        {"exp", exp, -kInf, 0.0},
        {"exp", exp, kInf, kInf},
        {"exp", exp, kNaN, kNaN},
        {"exp", exp, 710.0, kInf},
        {"exp", exp, -746.0, 0.0},
        // exp(-745) is 0.57 of the smallest subnormal.
        {"exp", exp, -745.0, min_sub},
        {"log", log, 1.0, 0.0},
        {"log", log, 0x1.5bf0a8b145769p+1, 1.0},
        {"log", log, 0.0, -kInf},
        {"log", log, -0.0, -kInf},
        {"log", log, -1.0, kNaN},
        {"log", log, kInf, kInf},
        {"log", log, kNaN, kNaN},
        {"log2", log2, 1024.0, 10.0},
        {"log2", log2, 0.125, -3.0},
        {"log2", log2, min_sub, -1074.0},
        {"log2", log2, 0x1p-1022, -1022.0},
        {"log2", log2, 0x1p1023, 1023.0},
        {"log2", log2, 0.0, -kInf},
        {"log2", log2, -2.0, kNaN},
    };
    for (const Unary& c : cases) {
        // No ulp of slack here, unlike the sweeps: a result one bit away from the table fails.
        EXPECT_TRUE(same(c.f(c.x), c.want)) << c.name << "(" << hex(c.x) << ")";
    }
}

// The arguments are passed in the order a, b, so in atan2 rows a is y and b is x.
struct Binary {
    const char* name;
    double (*f)(double, double);
    double a;
    double b;
    double want;
};

TEST(PortableMath, WorkedValuesAndSpecialValuesOfTwoArguments) {
    // The three constants share one significand and differ in the exponent alone, so pio2 and pio4
    // are exact halvings of pi.
    const double pi = 0x1.921fb54442d18p+1;
    const double pio2 = 0x1.921fb54442d18p+0;
    const double pio4 = 0x1.921fb54442d18p-1;
    // pow(0.5, 1075) is 2^-1075, halfway between zero and the smallest subnormal, and the tie goes
    // to even, which is zero. For 1 + 2^-52 raised to 2^70 the logarithm is about 2^18, far past
    // the overflow point near 709.8. The hypot rows at 3e300 and 3e-310 have squares that overflow
    // or vanish in double, though the results themselves fit.
    const Binary cases[] = {
        {"pow", pow, 2.0, 10.0, 1024.0},
        {"pow", pow, 2.0, 0.5, 0x1.6a09e667f3bcdp+0},
        {"pow", pow, 10.0, -2.0, 0.01},
        {"pow", pow, -2.0, 3.0, -8.0},
        {"pow", pow, -2.0, 2.0, 4.0},
        {"pow", pow, -8.0, 1.0 / 3.0, kNaN},
        {"pow", pow, 2.0, -1074.0, std::numeric_limits<double>::denorm_min()},
        {"pow", pow, 2.0, 1023.0, 0x1p1023},
        {"pow", pow, 2.0, 1024.0, kInf},
        {"pow", pow, -2.0, 1025.0, -kInf},
        {"pow", pow, 0.5, 1075.0, 0.0},
        {"pow", pow, kNaN, 0.0, 1.0},
        {"pow", pow, 1.0, kNaN, 1.0},
        {"pow", pow, 0.0, 3.0, 0.0},
        {"pow", pow, -0.0, 3.0, -0.0},
        {"pow", pow, -0.0, 2.0, 0.0},
        {"pow", pow, 0.0, 0.5, 0.0},
        {"pow", pow, 0.0, -2.0, kInf},
        {"pow", pow, -0.0, -3.0, -kInf},
        {"pow", pow, -1.0, kInf, 1.0},
        {"pow", pow, 0.5, kInf, 0.0},
        {"pow", pow, 0.5, -kInf, kInf},
        {"pow", pow, kInf, -1.0, 0.0},
        {"pow", pow, -kInf, 3.0, -kInf},
        {"pow", pow, -kInf, -3.0, -0.0},
        {"pow", pow, 2.0, kNaN, kNaN},
        {"pow", pow, 0x1.0000000000001p+0, 0x1p70, kInf},
        {"atan2", atan2, 1.0, 1.0, pio4},
        {"atan2", atan2, 1.0, 0.0, pio2},
        {"atan2", atan2, -1.0, -0.0, -pio2},
        {"atan2", atan2, 0.0, 0.0, 0.0},
        {"atan2", atan2, -0.0, 0.0, -0.0},
        {"atan2", atan2, 0.0, -0.0, pi},
        {"atan2", atan2, -0.0, -0.0, -pi},
        {"atan2", atan2, -0.0, -1.0, -pi},
        {"atan2", atan2, 0.0, 1.0, 0.0},
        {"atan2", atan2, kInf, -kInf, 0x1.2d97c7f3321d2p+1},
        {"atan2", atan2, -kInf, kInf, -pio4},
        {"atan2", atan2, 1.0, -kInf, pi},
        {"atan2", atan2, -1.0, kInf, -0.0},
        {"atan2", atan2, kInf, 1.0, pio2},
        {"atan2", atan2, kNaN, 1.0, kNaN},
        {"atan2", atan2, 1e-300, 1e300, 0.0},
        {"atan2", atan2, 1e-300, -1e300, pi},
        {"atan2", atan2, 1e300, 1e-300, pio2},
        {"hypot", hypot, 3.0, 4.0, 5.0},
        {"hypot", hypot, -3.0, 4.0, 5.0},
        {"hypot", hypot, 0.0, -7.5, 7.5},
        {"hypot", hypot, 3e300, 4e300, 5e300},
        {"hypot", hypot, 3e-310, 4e-310, 5e-310},
        {"hypot", hypot, kInf, kNaN, kInf},
        {"hypot", hypot, kNaN, -kInf, kInf},
        {"hypot", hypot, kNaN, 1.0, kNaN},
        {"hypot", hypot, 0x1p1023, 0x1p1023, 0x1.6a09e667f3bcdp+1023},  // sqrt(2) 2^1023
    };
    for (const Binary& c : cases) {
        EXPECT_TRUE(same(c.f(c.a, c.b), c.want))
            << c.name << "(" << hex(c.a) << ", " << hex(c.b) << ")";
    }
}

// ---- against the long double library --------------------------------------

#if defined(__GLIBC__)

// Error of `got` in ulps of the double nearest `want`.
double ulp_error(double got, long double want) {
    // A reference beyond the double range turns infinite in this cast, and the result must then be
    // the same infinity. A mismatch scores kInf, which no bound accepts.
    const auto w = static_cast<double>(want);
    if (std::isnan(w) || std::isinf(w) || std::isnan(got) || std::isinf(got)) {
        return same(got, w) ? 0.0 : kInf;
    }
    int e = 0;
    std::frexp(w, &e);
    // frexp returns a fraction in [0.5, 1), so the last of 53 bits is worth 2^(e-53): for 1.0, e
    // is 1 and the ulp is 2^-52. Subnormals all share the spacing 2^-1074, hence the floor.
    const double ulp = std::ldexp(1.0, std::max(e - 53, -1074));
    // The difference is taken against the unrounded reference in long double, so even a correctly
    // rounded result can score up to 0.5.
    return static_cast<double>(std::fabs(static_cast<long double>(got) - want) / ulp);
}

// splitmix64: a seeded stream independent of the standard library.
struct Random {
    // The seed, then the running state. Each draw advances it, so adding or removing a draw in a
    // test changes all the inputs generated after it.
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform(double a, double b) {
        // The top 53 bits convert to double exactly and give a fraction in [0, 1).
        return a + (b - a) * static_cast<double>(next() >> 11) * 0x1p-53;
    }
    // Random sign and significand, exponent uniform in [lo, hi].
    double any(int lo, int hi, bool negative_too = true) {
        // One draw supplies both parts: the upper 52 bits make a significand in [1, 2) and bit 0,
        // which the shift drops, makes the sign.
        const uint64_t bits = next();
        const double m = 1.0 + static_cast<double>(bits >> 12) * 0x1p-52;
        // The + 1 makes hi reachable: any(-30, 20) chooses among 51 exponents.
        const int e = lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1));
        // Below exponent -1022 ldexp rounds to the subnormal grid. At -1074 the result is one or
        // two times the smallest subnormal, so it is never zero.
        const double v = std::ldexp(m, e);
        return negative_too && (bits & 1) ? -v : v;
    }
};

std::vector<double> sweep(double a, double b, int n) {
    std::vector<double> v;
    // Gives n + 1 points. Each is computed from i rather than by adding a step, so rounding errors
    // do not build up along the range.
    for (int i = 0; i <= n; ++i) v.push_back(a + (b - a) * i / n);
    return v;
}

// Doubles nearest k pi/2 (and their neighbours), where sin or cos is tiny.
std::vector<double> near_quarter_turns() {
    std::vector<double> v;
    const long double pio2 = 1.5707963267948966192313216916397514L;
    Random r{7};
    std::vector<long double> ks;
    for (int k = 1; k <= 2000; ++k) ks.push_back(k);
    // The shift leaves 24-bit multiples, which long double holds exactly.
    for (int i = 0; i < 2000; ++i) ks.push_back(static_cast<long double>(r.next() >> 40));
    for (long double k : ks) {
        // The product carries 64 bits, so the cast lands on the nearest double or right beside it,
        // and the neighbours pushed below cover the difference.
        const auto x = static_cast<double>(k * pio2);
        v.push_back(x);
        v.push_back(-x);
        v.push_back(std::nextafter(x, kInf));
        v.push_back(std::nextafter(x, 0.0));
    }
    // Known hard cases for reduction: the closest doubles to a multiple of pi/2.
    v.push_back(std::ldexp(6381956970095103.0, 797));
    v.push_back(std::ldexp(5232560863914503.0, 122));
    v.push_back(1e22);
    v.push_back(std::numeric_limits<double>::max());
    return v;
}

struct Worst {
    double error = 0;
    double at = 0;
};

Worst worst_of(const std::vector<double>& xs, const std::function<double(double)>& ours,
               const std::function<long double(long double)>& ref) {
    Worst w;
    for (double x : xs) {
        const double e = ulp_error(ours(x), ref(x));
        // A tie keeps the earlier input, so the reported point is the first to reach the worst
        // error.
        if (!(e <= w.error)) w = {e, x};
    }
    return w;
}

struct UnarySweep {
    const char* name;
    std::function<double(double)> ours;
    std::function<long double(long double)> ref;
    std::vector<double> inputs;
};

TEST(PortableMath, UnaryFunctionsStayWithinOneUlp) {
    Random r{20261216};
    auto random_in = [&](int n, auto&& draw) {
        std::vector<double> v;
        for (int i = 0; i < n; ++i) v.push_back(draw());
        return v;
    };
    // Covers ordinary angles, huge ones whose reduction needs many more bits of pi, subnormals,
    // and the points where a result is close to zero and a small absolute error is many ulps.
    const std::vector<double> trig_inputs = [&] {
        std::vector<double> v = sweep(-10.0, 10.0, 200000);
        for (double x : random_in(50000, [&] { return r.any(-30, 20); })) v.push_back(x);
        for (double x : random_in(20000, [&] { return r.any(20, 1023); })) v.push_back(x);
        for (double x : random_in(2000, [&] { return r.any(-1074, -1022); })) v.push_back(x);
        for (double x : near_quarter_turns()) v.push_back(x);
        return v;
    }();
    // Both ends lie just past the limits of exp, near -745.13 and 709.78, so results of zero and
    // infinity are included.
    std::vector<double> exp_inputs = sweep(-745.2, 709.8, 200000);
    for (double x : random_in(50000, [&] { return r.any(-60, 9); })) exp_inputs.push_back(x);
    for (double x : sweep(-745.14, -700.0, 20000)) exp_inputs.push_back(x);  // subnormal results
    for (double x : sweep(709.7, 709.79, 2000)) exp_inputs.push_back(x);     // near overflow
    std::vector<double> log_inputs = sweep(0.5, 2.0, 200000);
    // The false argument keeps the inputs positive, since the log of a negative number is NaN.
    for (double x : random_in(100000, [&] { return r.any(-1022, 1023, false); })) {
        log_inputs.push_back(x);
    }
    for (double x : random_in(20000, [&] { return r.any(-1074, -1023, false); })) {
        log_inputs.push_back(x);
    }
    // Doubles are 2^-52 apart just above 1 and 2^-53 apart just below, so this visits consecutive
    // doubles on both sides. The log is near zero there, which makes its ulp very small.
    for (int i = 1; i < 20000; ++i) {
        log_inputs.push_back(1.0 + i * 0x1p-52);
        log_inputs.push_back(1.0 - i * 0x1p-53);
    }

    const UnarySweep sweeps[] = {
        {"sin", [](double x) { return sin(x); }, [](long double x) { return sinl(x); },
         trig_inputs},
        {"cos", [](double x) { return cos(x); }, [](long double x) { return cosl(x); },
         trig_inputs},
        {"exp", [](double x) { return exp(x); }, [](long double x) { return expl(x); }, exp_inputs},
        {"log", [](double x) { return log(x); }, [](long double x) { return logl(x); }, log_inputs},
        {"log2", [](double x) { return log2(x); }, [](long double x) { return log2l(x); },
         log_inputs},
    };
    for (const UnarySweep& s : sweeps) {
        const Worst w = worst_of(s.inputs, s.ours, s.ref);
        EXPECT_LE(w.error, 1.0) << s.name << " at " << hex(w.at);
        // Recorded on success too, so the test report shows how much of the bound is used.
        RecordProperty(std::string(s.name) + "_max_ulp", std::to_string(w.error));
    }
}

struct BinarySweep {
    const char* name;
    std::function<double(double, double)> ours;
    std::function<long double(long double, long double)> ref;
    std::vector<std::pair<double, double>> inputs;
};

TEST(PortableMath, FunctionsOfTwoArgumentsStayWithinOneUlp) {
    Random r{4242};
    std::vector<std::pair<double, double>> pow_inputs;
    for (int i = 0; i < 100000; ++i) pow_inputs.emplace_back(r.uniform(0, 10), r.uniform(-50, 50));
    for (int i = 0; i < 50000; ++i) {
        // Results over the whole range, overflow and underflow included.
        const double x = r.any(-20, 20, false);
        // Dividing by log(x) makes x^y equal to e^t with t uniform in ±760. For x = 2 and t = 710,
        // y is about 1024.3 and the power overflows.
        const double y = r.uniform(-760.0, 760.0) / std::log(x);
        pow_inputs.emplace_back(x, y);
    }
    for (int i = 0; i < 20000; ++i) {
        // With the base this close to 1 and exponents up to 1e8, y multiplies any error in the
        // logarithm, while the result stays within about e^±100.
        pow_inputs.emplace_back(1.0 + r.uniform(-1e-6, 1e-6), r.uniform(-1e8, 1e8));
        // floor keeps the exponent an integer, odd or even, because a negative base with a
        // fractional exponent gives NaN.
        pow_inputs.emplace_back(-r.uniform(0, 3), std::floor(r.uniform(-40, 40)));
    }
    std::vector<std::pair<double, double>> atan2_inputs;
    for (int i = 0; i < 200000; ++i) {
        atan2_inputs.emplace_back(r.uniform(-1, 1), r.uniform(-1, 1));
        atan2_inputs.emplace_back(r.any(-1074, 1023), r.any(-1074, 1023));
        atan2_inputs.emplace_back(r.any(-40, 40), r.any(-40, 40));
    }
    std::vector<std::pair<double, double>> hypot_inputs;
    for (int i = 0; i < 200000; ++i) {
        hypot_inputs.emplace_back(r.uniform(-10, 10), r.uniform(-10, 10));
        hypot_inputs.emplace_back(r.any(-1074, 1023), r.any(-1074, 1023));
        const double x = r.any(-1074, 1023);
        // Keeps the two sides within a factor of two, so both squares count. With independent
        // exponents the larger side usually decides the result alone.
        hypot_inputs.emplace_back(x, x * r.uniform(0.5, 2));
    }

    const BinarySweep sweeps[] = {
        {"pow", [](double x, double y) { return pow(x, y); },
         [](long double x, long double y) { return powl(x, y); }, pow_inputs},
        {"atan2", [](double y, double x) { return atan2(y, x); },
         [](long double y, long double x) { return atan2l(y, x); }, atan2_inputs},
        {"hypot", [](double x, double y) { return hypot(x, y); },
         [](long double x, long double y) { return hypotl(x, y); }, hypot_inputs},
    };
    for (const BinarySweep& s : sweeps) {
        double worst = 0;
        std::pair<double, double> at{};
        for (const auto& [a, b] : s.inputs) {
            const double e = ulp_error(s.ours(a, b), s.ref(a, b));
            if (!(e <= worst)) {
                worst = e;
                at = {a, b};
            }
        }
        EXPECT_LE(worst, 1.0) << s.name << "(" << hex(at.first) << ", " << hex(at.second) << ")";
        RecordProperty(std::string(s.name) + "_max_ulp", std::to_string(worst));
    }
}

// The float overloads round the double result once. That gives the correctly
// rounded float except where the exact value lies within the double's error
// of a point halfway between two floats; every miss must be such a case.
TEST(PortableMath, FloatResultsAreCorrectlyRoundedBarHalfwayCases) {
    struct Case {
        const char* name;
        float (*ours)(float);
        long double (*ref)(long double);
        float lo, hi;
    };
    // exp(-104) is just under half the smallest float subnormal and rounds to zero, while 88.7
    // stays just below float overflow.
    const Case cases[] = {
        {"sinf", sin, sinl, -100.0f, 100.0f},
        {"cosf", cos, cosl, -100.0f, 100.0f},
        {"expf", exp, expl, -104.0f, 88.7f},
    };
    for (const Case& c : cases) {
        int misses = 0;
        const int n = 400000;
        for (int i = 0; i <= n; ++i) {
            const float x = c.lo + (c.hi - c.lo) * static_cast<float>(i) / n;
            const long double want = c.ref(x);
            const float got = c.ours(x);
            // The reference is rounded to float once, whereas the tested value was rounded to
            // double first. That double rounding is what can separate the two.
            const auto rounded = static_cast<float>(want);
            if (same(got, rounded)) continue;
            ++misses;
            // Off by one float, with the exact value within 2^-52 (relative)
            // of the midpoint between the two floats.
            const long double mid = (static_cast<long double>(got) + rounded) / 2;
            // One step from got must reach rounded, so a miss by two floats fails even near a
            // midpoint.
            EXPECT_EQ(std::nextafter(got, rounded), rounded) << c.name << "(" << hex(x) << ")";
            EXPECT_LE(std::fabs(want - mid), std::fabs(mid) * 0x1p-52L)
                << c.name << "(" << hex(x) << ")";
        }
        // The number of misses is reported but not limited; the test limits where they may happen.
        RecordProperty(std::string(c.name) + "_not_correctly_rounded", misses);
    }
}

#else

// Without glibc this skipped test stands in for the sweeps, so the report shows that they did not
// run.
TEST(PortableMath, SweepsAgainstLongDouble) {
    GTEST_SKIP() << "the long double reference is glibc's; this C library's is less accurate "
                    "(the results themselves are the same bits on every platform)";
}

#endif

}  // namespace
}  // namespace korvane::pm
