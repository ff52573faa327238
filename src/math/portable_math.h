// Our own sin, cos, exp, log, log2, pow, atan2 and hypot, written with plain
// + - * / and exact integer work only, so they return the same bits on every
// platform. The C libraries differ in the last bit (glibc against mingw-w64's),
// and those bits reach the pictures: with these, Linux and Windows frames are
// identical.
//
// Double results are within 1 ulp of the exact value (nearly always the
// correctly rounded one). The float overloads keep the shape of the float
// calls they replace: the argument widened, the double result rounded once
// to float. Special values follow the C conventions: NaN in gives NaN, exp
// overflows to inf and underflows to 0 or a subnormal, pow(x, 0) = 1,
// pow(0, y > 0) = 0, a negative base takes integer exponents, atan2 keeps
// the signs of zeros.
#pragma once

namespace korvane::pm {

double sin(double x);
double cos(double x);
double exp(double x);
double log(double x);
double log2(double x);
double pow(double x, double y);
double atan2(double y, double x);
double hypot(double x, double y);

inline float sin(float x) {
    return static_cast<float>(sin(static_cast<double>(x)));
}
inline float cos(float x) {
    return static_cast<float>(cos(static_cast<double>(x)));
}
inline float exp(float x) {
    return static_cast<float>(exp(static_cast<double>(x)));
}

}  // namespace korvane::pm
