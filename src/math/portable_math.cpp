#include "math/portable_math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "math/math_tables.h"

// Working in pairs of doubles (hi + lo, |lo| <= ulp(hi) / 2) wherever the
// last bit depends on it: the error-free sum and product below are exact in
// IEEE arithmetic without fused multiply-add (the build forbids contraction).
// The polynomials are Taylor series cut where the next term is below 2^-58
// of the result on the reduced interval.

namespace korvane::pm {
namespace {

using namespace tables;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Pair {
    double hi;
    double lo;
};

Pair two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// Needs |a| >= |b| (or a == 0).
Pair fast_two_sum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// Veltkamp's split: a = hi + lo with 26 and 27 significant bits.
Pair split(double a) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double hi = c - (c - a);
    return {hi, a - hi};
}

// a * b = hi + lo exactly (Dekker), for |a|, |b| below 2^995.
Pair two_prod(double a, double b) {
    const double p = a * b;
    const Pair as = split(a);
    const Pair bs = split(b);
    const double err = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
    return {p, err};
}

// 2^n for n in [-1022, 1023], built from its bits.
double pow2(int n) {
    return std::bit_cast<double>(static_cast<uint64_t>(n + 1023) << 52);
}

// v * 2^n, rounded once even when the result is subnormal.
double scale2(double v, int n) {
    if (n > 1023) {
        v *= pow2(1023);
        n -= 1023;
        if (n > 1023) {
            v *= pow2(1023);
            n -= 1023;
            if (n > 1023) n = 1023;
        }
    } else if (n < -1022) {
        v *= pow2(-969);  // 2^-1022 * 2^53: stays normal, exact
        n += 969;
        if (n < -1022) {
            v *= pow2(-969);
            n += 969;
            if (n < -1022) n = -1022;
        }
    }
    return v * pow2(n);
}

// ---- sin and cos -----------------------------------------------------------

// x = q * pi/2 + (hi + lo), |hi + lo| <= pi/4 (a hair more where the
// quadrant was rounded at a tie).
struct Reduced {
    unsigned q;
    double hi;
    double lo;
};

constexpr double kPio4 = 0x1.921fb54442d18p-1;
constexpr double kMediumLimit = 0x1.921fb54442d18p+20;  // 2^20 * pi/2

// Cody-Waite: pi/2 in four pieces whose first three products with k are
// exact, so the cancellation near a multiple of pi/2 loses nothing.
Reduced reduce_medium(double x) {
    const double k = std::floor(x * kTwoOverPi53 + 0.5);
    const double y = x - k * kPio2[0];  // exact (Sterbenz)
    Pair s = two_sum(y, -(k * kPio2[1]));
    const Pair t = two_sum(s.hi, -(k * kPio2[2]));
    const double lo = s.lo + t.lo - k * kPio2[3];
    s = fast_two_sum(t.hi, lo);
    return {static_cast<unsigned>(static_cast<int64_t>(k)) & 3u, s.hi, s.lo};
}

// Bits [pos, pos + n) of the little-endian multiword integer `w`, n <= 64.
uint64_t bits_at(const uint32_t* w, int words, int pos, int n) {
    uint64_t out = 0;
    for (int i = n - 1; i >= 0; --i) {
        const int b = pos + i;
        const int word = b >> 5;
        const uint64_t bit = word < words ? (w[word] >> (b & 31)) & 1u : 0u;
        out = (out << 1) | bit;
    }
    return out;
}

// Payne-Hanek: x * 2/pi with exact integer arithmetic over the 256 bits of
// 2/pi that matter for this exponent (those before give multiples of 4, those
// after less than 2^-160 of the fraction).
Reduced reduce_huge(double ax) {
    const uint64_t bits = std::bit_cast<uint64_t>(ax);
    const int e = static_cast<int>(bits >> 52) - 1075;  // ax = m * 2^e
    const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const int first = e >= 2 ? (e - 2) / 32 : 0;
    constexpr int kWords = 8;

    // Product of m (two 32-bit halves) and the window, little-endian words.
    uint32_t window[kWords];
    for (int i = 0; i < kWords; ++i) window[i] = kTwoOverPi[first + kWords - 1 - i];
    uint32_t prod[kWords + 2] = {};
    const uint64_t mh[2] = {m & 0xFFFFFFFFu, m >> 32};
    for (int a = 0; a < 2; ++a) {
        uint64_t carry = 0;
        for (int i = 0; i < kWords; ++i) {
            const uint64_t cur = prod[a + i] + mh[a] * window[i] + carry;
            prod[a + i] = static_cast<uint32_t>(cur);
            carry = cur >> 32;
        }
        for (int i = a + kWords; carry != 0 && i < kWords + 2; ++i) {
            const uint64_t cur = prod[i] + carry;
            prod[i] = static_cast<uint32_t>(cur);
            carry = cur >> 32;
        }
    }

    // The product is ax * 2/pi scaled by 2^point.
    const int point = 32 * (first + kWords) - e;
    unsigned q = static_cast<unsigned>(bits_at(prod, kWords + 2, point, 2));
    uint64_t f1 = bits_at(prod, kWords + 2, point - 64, 64);
    uint64_t f2 = bits_at(prod, kWords + 2, point - 128, 64);
    bool negative = false;
    if (f1 >> 63) {
        // Fraction >= 1/2: round the quadrant up and take 1 - fraction.
        q = (q + 1) & 3u;
        negative = true;
        f2 = ~f2 + 1;
        f1 = ~f1 + (f2 == 0 ? 1 : 0);
    }
    // Normalise the 128-bit fraction f1:f2 (times 2^-128) to a pair.
    int shift = 0;
    if (f1 == 0) {
        f1 = f2;
        f2 = 0;
        shift = 64;
    }
    if (f1 == 0) return {q, 0.0, 0.0};
    const int lz = std::countl_zero(f1);
    if (lz != 0) {
        f1 = (f1 << lz) | (f2 >> (64 - lz));
        f2 <<= lz;
    }
    shift += lz;
    const double fh = scale2(static_cast<double>(f1 >> 11), -53 - shift);
    const uint64_t mid = ((f1 & 0x7FFu) << 53) | (f2 >> 11);
    const double fl = scale2(static_cast<double>(mid), -117 - shift);
    const Pair f = fast_two_sum(fh, fl);
    Pair r = two_prod(f.hi, kPio2Hi);
    r.lo += f.hi * kPio2Lo + f.lo * kPio2Hi;
    r = fast_two_sum(r.hi, r.lo);
    if (negative) r = {-r.hi, -r.lo};
    return {q, r.hi, r.lo};
}

Reduced reduce(double x) {
    const double ax = std::fabs(x);
    if (ax <= kPio4) return {0, x, 0.0};
    if (ax < kMediumLimit) return reduce_medium(x);
    Reduced r = reduce_huge(ax);
    if (x < 0) r = {(0u - r.q) & 3u, -r.hi, -r.lo};
    return r;
}

// sin(hi + lo) for |hi + lo| <= pi/4 + a little.
double sin_kernel(double hi, double lo) {
    const double z = hi * hi;
    // -1/3! + z/5! - ... - z^7/17!
    const double p =
        -1.0 / 6.0 +
        z * (1.0 / 120.0 +
             z * (-1.0 / 5040.0 +
                  z * (1.0 / 362880.0 +
                       z * (-1.0 / 39916800.0 +
                            z * (1.0 / 6227020800.0 +
                                 z * (-1.0 / 1307674368000.0 + z * (1.0 / 355687428096000.0)))))));
    // sin(hi + lo) = sin(hi) + lo cos(hi) to far below an ulp.
    return hi + (hi * z * p + lo * (1.0 - 0.5 * z));
}

// cos(hi + lo) for |hi + lo| <= pi/4 + a little.
double cos_kernel(double hi, double lo) {
    const Pair z2 = two_prod(hi, hi);
    const double z = z2.hi;
    // 1/4! - z/6! + ... + z^7/18!
    const double p =
        1.0 / 24.0 +
        z * (-1.0 / 720.0 +
             z * (1.0 / 40320.0 +
                  z * (-1.0 / 3628800.0 +
                       z * (1.0 / 479001600.0 +
                            z * (-1.0 / 87178291200.0 + z * (1.0 / 20922789888000.0 +
                                                             z * (-1.0 / 6402373705728000.0)))))));
    const double hz = 0.5 * z;  // exact
    const double w = 1.0 - hz;
    // cos(hi + lo) = cos(hi) - lo sin(hi); the rounding of 1 - hz is kept.
    const double tail = z * z * p - 0.5 * z2.lo - hi * lo;
    return w + (((1.0 - w) - hz) + tail);
}

// ---- exp -------------------------------------------------------------------

constexpr double kExpOverflow = 709.79;   // exp is above the largest double beyond this
constexpr double kExpUnderflow = -745.2;  // and rounds to 0 below this

// exp(hi + lo), |lo| tiny against |hi|, for hi in [kExpUnderflow, kExpOverflow]:
// x = k ln2/32 + r, exp(x) = 2^(k/32) exp(r) with |r| <= ln2/64.
double exp_pair(double hi, double lo) {
    const double k = std::floor(hi * kInvLn2By32 + 0.5);
    // r = rh + rl with rl below half an ulp of rh.
    const Pair r = two_sum(hi - k * kLn2By32Hi, lo - k * kLn2By32Lo);  // first term exact
    const double rh = r.hi;
    const double rl = r.lo;
    // exp(r) - 1 to r^6/6!; the next term is below 2^-58.
    const double p0 =
        rh +
        rh * rh *
            (0.5 + rh * (1.0 / 6.0 + rh * (1.0 / 24.0 + rh * (1.0 / 120.0 + rh * (1.0 / 720.0)))));
    const double p = p0 + rl * (1.0 + rh);
    const auto ki = static_cast<int>(k);
    const double* t = kExp2[ki & 31];
    const double v = t[0] + (t[0] * p + t[1]);
    return scale2(v, ki >> 5);
}

// ---- log -------------------------------------------------------------------

// x = 2^e * c * (1 + u), c = 1 + j/128, |u| <= 2^-8; returns e and
// log(c (1 + u)) as a pair, for finite x > 0.
struct LogParts {
    int e;
    Pair f;
};

LogParts log_parts(double x) {
    int e = 0;
    if (x < 0x1p-1022) {
        x *= 0x1p54;
        e = -54;
    }
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    e += static_cast<int>(bits >> 52) - 1023;
    double m = std::bit_cast<double>((bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1023} << 52));
    auto j = static_cast<int>((m - 1.0) * 128.0 + 0.5);
    if (j == 128) {
        // Just below a power of two: count it in e, so that log(x) near 1
        // from below has no ln2 to cancel.
        m *= 0.5;
        e += 1;
        j = 0;
    }
    const double c = 1.0 + j * (1.0 / 128.0);
    const double d = m - c;  // exact: |d| <= 1/256 on the same binade
    const double uh = d / c;
    const Pair back = two_prod(uh, c);
    const double ul = ((d - back.hi) - back.lo) / c;

    // log(1 + u) = u - u^2/2 + u^3 (1/3 - u/4 + ... - u^5/8).
    const Pair sq = two_prod(uh, uh);
    const double cubic =
        uh * sq.hi *
        (1.0 / 3.0 +
         uh * (-0.25 + uh * (0.2 + uh * (-1.0 / 6.0 + uh * (1.0 / 7.0 + uh * (-0.125))))));
    const Pair a = two_sum(kLog[j][0], uh);
    const Pair b = two_sum(a.hi, -0.5 * sq.hi);
    const double lo = kLog[j][1] + a.lo + b.lo + ul * (1.0 - uh) - 0.5 * sq.lo + cubic;
    return {e, fast_two_sum(b.hi, lo)};
}

// log(x) as a pair, for finite x > 0.
Pair log_pair(double x) {
    const LogParts p = log_parts(x);
    const auto e = static_cast<double>(p.e);
    const Pair s = two_sum(e * kLn2Hi, p.f.hi);  // e * kLn2Hi is exact
    return fast_two_sum(s.hi, s.lo + p.f.lo + e * kLn2Lo);
}

// ---- atan ------------------------------------------------------------------

// atan(t) as a pair, for t = th + tl in [0, 1]: atan(t) = atan(c) + atan(u)
// with c = i/8 nearest to t and u = (t - c) / (1 + t c), |u| <= 1/16.
Pair atan_pair(double th, double tl) {
    const auto i = static_cast<int>(th * 8.0 + 0.5);
    double uh = th;
    double ul = tl;
    if (i != 0) {
        const double c = i * 0.125;
        const double num = th - c;  // exact (Sterbenz)
        const Pair tc = two_prod(th, c);
        const Pair den = fast_two_sum(1.0, tc.hi);
        const double den_lo = den.lo + tc.lo + tl * c;
        uh = (num + tl) / den.hi;
        const Pair back = two_prod(uh, den.hi);
        ul = (((num - back.hi) - back.lo) + tl - uh * den_lo) / den.hi;
    }
    const double z = uh * uh;
    // atan(u) = u + u^3 (-1/3 + z/5 - ... + z^5/13).
    const double p =
        -1.0 / 3.0 +
        z * (0.2 + z * (-1.0 / 7.0 + z * (1.0 / 9.0 + z * (-1.0 / 11.0 + z * (1.0 / 13.0)))));
    const Pair s = two_sum(kAtan[i][0], uh);
    return fast_two_sum(s.hi, s.lo + kAtan[i][1] + ul + uh * z * p);
}

constexpr double k3Pio4 = 0x1.2d97c7f3321d2p+1;  // 3 pi/4, rounded

bool is_odd_integer(double y) {
    // Every double of magnitude 2^53 or more is even.
    if (std::fabs(y) >= 0x1p53) return false;
    const double half = 0.5 * y;
    return std::floor(y) == y && std::floor(half) != half;
}

}  // namespace

double sin(double x) {
    if (!std::isfinite(x)) return x - x;  // NaN, also for +-inf
    // x - x^3/6 rounds to x (and keeps the sign of a zero).
    if (std::fabs(x) < 0x1p-27) return x;
    const Reduced r = reduce(x);
    switch (r.q) {
        case 0:
            return sin_kernel(r.hi, r.lo);
        case 1:
            return cos_kernel(r.hi, r.lo);
        case 2:
            return -sin_kernel(r.hi, r.lo);
        default:
            return -cos_kernel(r.hi, r.lo);
    }
}

double cos(double x) {
    if (!std::isfinite(x)) return x - x;
    if (std::fabs(x) < 0x1p-27) return 1.0;  // 1 - x^2/2 rounds to 1
    const Reduced r = reduce(x);
    switch (r.q) {
        case 0:
            return cos_kernel(r.hi, r.lo);
        case 1:
            return -sin_kernel(r.hi, r.lo);
        case 2:
            return -cos_kernel(r.hi, r.lo);
        default:
            return sin_kernel(r.hi, r.lo);
    }
}

double exp(double x) {
    if (std::isnan(x)) return x + x;
    if (x > kExpOverflow) return kInf;
    if (x < kExpUnderflow) return 0.0;
    return exp_pair(x, 0.0);
}

double log(double x) {
    if (std::isnan(x)) return x + x;
    if (x < 0) return kNaN;
    if (x == 0) return -kInf;
    if (x == kInf) return x;
    return log_pair(x).hi;
}

double log2(double x) {
    if (std::isnan(x)) return x + x;
    if (x < 0) return kNaN;
    if (x == 0) return -kInf;
    if (x == kInf) return x;
    const LogParts p = log_parts(x);
    // e + log(m) / ln2: exact for powers of two.
    Pair f = two_prod(p.f.hi, kInvLn2Hi);
    f.lo += p.f.hi * kInvLn2Lo + p.f.lo * kInvLn2Hi;
    const Pair s = two_sum(static_cast<double>(p.e), f.hi);
    return s.hi + (s.lo + f.lo);
}

double pow(double x, double y) {
    if (y == 0 || x == 1) return 1.0;
    if (std::isnan(x) || std::isnan(y)) return x + y;
    const double ay = std::fabs(y);
    const double ax = std::fabs(x);
    const bool y_odd = is_odd_integer(y);
    if (std::isinf(y)) {
        if (ax == 1) return 1.0;
        return (ax > 1) == (y > 0) ? kInf : 0.0;
    }
    if (x == 0 || std::isinf(x)) {
        // x^y with |x| 0 or inf is 0 or inf; the sign follows x for odd y.
        const double mag = (x == 0) == (y > 0) ? 0.0 : kInf;
        return y_odd ? std::copysign(mag, x) : mag;
    }
    double sign = 1.0;
    if (x < 0) {
        if (std::floor(y) != y) return kNaN;
        if (y_odd) sign = -1.0;
    }
    // Beyond 2^64 the exponent overflows or underflows for every x != 1.
    if (ay > 0x1p64) return (ax > 1) == (y > 0) ? sign * kInf : sign * 0.0;
    // y log|x| carried as a pair, so exp sees it to far below an ulp.
    const Pair l = log_pair(ax);
    Pair t = two_prod(y, l.hi);
    t.lo += y * l.lo;
    t = fast_two_sum(t.hi, t.lo);
    if (t.hi > kExpOverflow) return sign * kInf;
    if (t.hi < kExpUnderflow) return sign * 0.0;
    return sign * exp_pair(t.hi, t.lo);
}

double atan2(double y, double x) {
    if (std::isnan(x) || std::isnan(y)) return x + y;
    const bool x_neg = std::signbit(x);
    double ah = 0.0;
    double al = 0.0;
    if (y == 0) {
        // +-0 for x to the right (and +0), +-pi for x to the left (and -0).
        if (!x_neg) return y;
        return std::copysign(kPiHi, y);
    }
    if (std::isinf(x) || std::isinf(y) || x == 0) {
        if (std::isinf(x) && std::isinf(y)) {
            ah = x_neg ? k3Pio4 : 0.5 * kPio2Hi;
        } else if (std::isinf(x)) {
            ah = x_neg ? kPiHi : 0.0;
        } else {
            ah = kPio2Hi;
        }
        return std::copysign(ah, y);
    }
    double ax = std::fabs(x);
    double ay = std::fabs(y);
    const bool swap = ay > ax;
    double num = swap ? ax : ay;
    double den = swap ? ay : ax;
    if (num < den * 0x1p-30) {
        // atan(t) = t (1 - t^2/3 + ...) rounds to t itself.
        ah = num / den;
        if (num != 0 && ah < 0x1p-1022) {
            // A subnormal quotient: divide once from scaled operands, so it
            // rounds once.
            ah = scale2(scale2(num, 600) / den, -600);
        }
    } else {
        // Bring both near 1, exactly, so the error-free products cannot overflow.
        if (den > 0x1p900 || den < 0x1p-900) {
            const int e = static_cast<int>(std::bit_cast<uint64_t>(den) >> 52) - 1023;
            const int s = den < 0x1p-1022 ? 1074 : -e;
            num = scale2(num, s);
            den = scale2(den, s);
        }
        const double th = num / den;
        const Pair back = two_prod(th, den);
        const double tl = ((num - back.hi) - back.lo) / den;
        const Pair a = atan_pair(th, tl);
        ah = a.hi;
        al = a.lo;
    }
    if (swap) {
        const Pair s = two_sum(kPio2Hi, -ah);
        const Pair r = fast_two_sum(s.hi, s.lo + kPio2Lo - al);
        ah = r.hi;
        al = r.lo;
    }
    if (x_neg) {
        const Pair s = two_sum(kPiHi, -ah);
        const Pair r = fast_two_sum(s.hi, s.lo + kPiLo - al);
        ah = r.hi;
        al = r.lo;
    }
    return std::copysign(ah + al, y);
}

double hypot(double x, double y) {
    if (std::isinf(x) || std::isinf(y)) return kInf;
    if (std::isnan(x) || std::isnan(y)) return x + y;
    double big = std::fmax(std::fabs(x), std::fabs(y));
    double small = std::fmin(std::fabs(x), std::fabs(y));
    if (small == 0 || small < big * 0x1p-60) return big;
    int scale = 0;
    if (big > 0x1p500) {
        scale = 600;
    } else if (big < 0x1p-500) {
        scale = -600;
    }
    if (scale != 0) {
        big = scale2(big, -scale);
        small = scale2(small, -scale);
    }
    // big^2 + small^2 as a pair, then one Newton step on its square root.
    const Pair b2 = two_prod(big, big);
    const Pair s2 = two_prod(small, small);
    const Pair sum = two_sum(b2.hi, s2.hi);
    const double lo = sum.lo + b2.lo + s2.lo;
    const double h = std::sqrt(sum.hi);
    const Pair h2 = two_prod(h, h);
    const double r = h + (((sum.hi - h2.hi) - h2.lo) + lo) / (2.0 * h);
    return scale != 0 ? scale2(r, scale) : r;
}

}  // namespace korvane::pm
