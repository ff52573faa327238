// Constants of portable_math.cpp, computed exactly by tools/gen_math_tables.py.
#pragma once

#include <cstdint>

namespace korvane::pm::tables {

// Most significant word first; the largest finite double starts reduce_huge's eight-word window at
// index 30, ending at 37.
extern const uint32_t kTwoOverPi[40];
extern const double kPio2[4];
extern const double kPio2Hi, kPio2Lo;
extern const double kPiHi, kPiLo;
extern const double kTwoOverPi53;
extern const double kLn2By32Hi, kLn2By32Lo, kInvLn2By32;
extern const double kLn2Hi, kLn2Lo;
extern const double kInvLn2Hi, kInvLn2Lo;
extern const double kExp2[32][2];
extern const double kLog[129][2];
// Row i is atan(i/8) as hi, lo; t = 1 reaches row 8.
extern const double kAtan[9][2];

}  // namespace korvane::pm::tables
