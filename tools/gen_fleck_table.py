#!/usr/bin/env python3
"""Generates src/detail/fleck_table_data.cpp, the 256 x 256 fleck table.

The table is a sparse pattern of soft flecks and blots on a zero background,
drawn on a torus so that it tiles: the grunge map reads it with wrap-around.
Every entry is one of 53 levels, k * 255 / 52 rounded to the nearest integer
for k = 0..52. Most marks are faint (k up to 27, values up to 132); a few
strong flecks are drawn brighter, up to k = 52. Exactly 61,473 entries are zero.

One blot at rows 8 to 14, columns 212 to 223 is fixed by hand (FIXED_BLOT below);
tests/detail/fleck_table_test.cpp pins it, together with the statistics.

The output is bit-identical on every platform: the random numbers come from
an integer hash, and the drawing uses only + - * / and sqrt, which IEEE
doubles round the same way everywhere.

    python3 tools/gen_fleck_table.py src/detail/fleck_table_data.cpp   # write
    python3 tools/gen_fleck_table.py --check src/detail/fleck_table_data.cpp
"""

import math
import sys

SIZE = 256
LEVELS = 52
ZERO_ENTRIES = 61473
FAINT_LEVELS = 27  # level 27 is value 132, the brightest faint mark

# Rows 8 to 14, columns 212 to 223.
BLOT_ROW, BLOT_COL = 8, 212
FIXED_BLOT = [
    [0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0],
    [29, 20, 0, 0, 15, 10, 10, 0, 0, 0, 0, 0],
    [29, 10, 10, 5, 20, 29, 20, 0, 10, 0, 0, 0],
    [25, 20, 25, 25, 49, 49, 39, 25, 20, 10, 0, 0],
    [15, 20, 44, 44, 54, 64, 44, 44, 34, 15, 0, 0],
    [29, 20, 0, 29, 74, 74, 59, 49, 10, 0, 0, 0],
    [25, 34, 34, 69, 59, 59, 49, 49, 5, 0, 0, 0],
]


def level_value(k):
    """k * 255 / 52 to the nearest integer, halves up (level 26 is 128)."""
    return (k * 510 + LEVELS) // (2 * LEVELS)


def lowbias32(x):
    x &= 0xFFFFFFFF
    x ^= x >> 16
    x = (x * 0x7FEB352D) & 0xFFFFFFFF
    x ^= x >> 15
    x = (x * 0x846CA68B) & 0xFFFFFFFF
    return x ^ (x >> 16)


class Stream:
    """Counter-based random numbers: unit(i) of stream s is a hash of (s, i)."""

    def __init__(self, seed):
        self.seed = seed
        self.count = 0

    def unit(self):
        h = lowbias32(lowbias32(self.seed * 0x9E3779B9 + 0x632BE5AB) ^ self.count)
        self.count += 1
        return (h & 0xFFFFFF) / 16777216.0

    def uniform(self, lo, hi):
        return lo + (hi - lo) * self.unit()


def lattice(ix, iy, seed):
    h = lowbias32((ix * 73856093) ^ (iy * 19349663) ^ (seed * 83492791))
    return (h & 0xFFFFFF) / 16777215.0


def value_noise(x, y, seed):
    ix, iy = math.floor(x), math.floor(y)
    fx, fy = x - ix, y - iy
    sx, sy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    top = lattice(ix, iy, seed) * (1 - sx) + lattice(ix + 1, iy, seed) * sx
    bottom = lattice(ix, iy + 1, seed) * (1 - sx) + lattice(ix + 1, iy + 1, seed) * sx
    return top * (1 - sy) + bottom * sy


def stamp(field, cx, cy, radius, peak, texture_seed=None, texture_scale=1.0):
    """Max-blends a soft disc onto the torus: peak * (1 - (d/r)^2)^2."""
    reach = int(radius) + 2
    x0, y0 = int(math.floor(cx)), int(math.floor(cy))
    for y in range(y0 - reach, y0 + reach + 1):
        for x in range(x0 - reach, x0 + reach + 1):
            dx, dy = x + 0.5 - cx, y + 0.5 - cy
            d2 = (dx * dx + dy * dy) / (radius * radius)
            if d2 >= 1.0:
                continue
            level = peak * (1.0 - d2) * (1.0 - d2)
            if texture_seed is not None:
                n = value_noise(x / texture_scale, y / texture_scale, texture_seed)
                level *= 0.45 + 0.9 * n
            i = (y % SIZE) * SIZE + (x % SIZE)
            if level > field[i]:
                field[i] = level


def blot(field, rng, cx, cy, radius, peak, seed):
    """An irregular stain: a few overlapping textured discs around a centre."""
    lobes = 3 + int(rng.unit() * 4)
    stamp(field, cx, cy, radius, peak, seed, 2.5)
    for _ in range(lobes):
        a = rng.uniform(-1.0, 1.0)
        b = rng.uniform(-1.0, 1.0)
        length = math.sqrt(a * a + b * b) + 1e-9
        offset = radius * rng.uniform(0.3, 0.75)
        stamp(field, cx + a / length * offset, cy + b / length * offset,
              radius * rng.uniform(0.4, 0.7), peak * rng.uniform(0.6, 1.0), seed, 2.5)


def build():
    field = [0.0] * (SIZE * SIZE)
    rng = Stream(0x5BEC)

    # Faint blots, the blot behind the fixed one first.
    blot(field, rng, 214.0, 13.5, 6.5, 13.0, 901)
    for b in range(18):
        blot(field, rng, rng.uniform(0, SIZE), rng.uniform(0, SIZE), rng.uniform(3.0, 9.0),
             rng.uniform(5.0, 18.0), 1000 + b)

    # Faint flecks.
    for _ in range(330):
        stamp(field, rng.uniform(0, SIZE), rng.uniform(0, SIZE), rng.uniform(0.7, 2.6),
              rng.uniform(2.0, FAINT_LEVELS + 0.4))

    # A few strong flecks, up to full strength.
    for _ in range(9):
        stamp(field, rng.uniform(0, SIZE), rng.uniform(0, SIZE), rng.uniform(1.2, 2.4),
              rng.uniform(34.0, LEVELS + 0.49))

    levels = [min(LEVELS, int(math.floor(v + 0.5))) for v in field]

    fixed = set()
    for r, row in enumerate(FIXED_BLOT):
        for c, value in enumerate(row):
            i = (BLOT_ROW + r) * SIZE + BLOT_COL + c
            k = next(k for k in range(LEVELS + 1) if level_value(k) == value)
            levels[i] = k
            field[i] = float(k)
            fixed.add(i)

    # Trim the faintest fringes (never the fixed blot) to the exact zero count.
    nonzero = [i for i in range(SIZE * SIZE) if levels[i] > 0]
    excess = len(nonzero) - (SIZE * SIZE - ZERO_ENTRIES)
    if excess < 0:
        sys.exit(f"gen_fleck_table: {-excess} non-zero entries short; draw more marks")
    trimmable = sorted((field[i], i) for i in nonzero if i not in fixed)
    for _, i in trimmable[:excess]:
        levels[i] = 0

    return [level_value(k) for k in levels]


def render(table):
    out = [
        "// The fleck table: 256 x 256 soft flecks and blots on a zero background,",
        "// row-major. Generated by tools/gen_fleck_table.py; do not edit by hand.",
        "// Regenerate with:",
        "//   python3 tools/gen_fleck_table.py src/detail/fleck_table_data.cpp",
        '#include "detail/fleck_table.h"',
        "",
        "namespace korvane {",
        "",
        "// clang-format off",
        "const uint8_t kFleckTable[kFleckTableEntries] = {",
    ]
    for r in range(SIZE):
        out.append(f"    // row {r}")
        for c0 in range(0, SIZE, 32):
            out.append("    " + ",".join(str(v) for v in table[r * SIZE + c0:r * SIZE + c0 + 32]) + ",")
    out += ["};", "// clang-format on", "", "}  // namespace korvane", ""]
    return "\n".join(out)


def main(argv):
    check = "--check" in argv
    paths = [a for a in argv if a != "--check"]
    text = render(build())
    if not paths:
        sys.stdout.write(text)
        return 0
    if check:
        with open(paths[0], encoding="utf-8") as f:
            if f.read() != text:
                print(f"{paths[0]} differs from the generator's output", file=sys.stderr)
                return 1
        return 0
    with open(paths[0], "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
