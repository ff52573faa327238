#!/usr/bin/env python3
"""Draws assets/demo_layer.png, the layer korvane-render folds when run without arguments.

The picture is a small landscape photo printed on a sheet with a white border: sun at the upper
left, clouds to the right, three ranges of mountains with a snow-capped peak in the middle, a
lake with a red sailing boat and a meadow in front, and two big firs at the lower left. Every
corner and the middle hold something distinct, so a viewer can follow which part of the sheet
goes where while it folds.

The sheet's outline is irregular: its edges wobble by a few pixels, the upper right corner is
torn off, and alpha ramps over about 1.5 px. Outside the outline every channel is 0.

Everything is drawn here from a fixed seed with the standard library only, so running the script
again writes the same bytes.

    python3 tools/make_demo_layer.py                 # writes assets/demo_layer.png
    python3 tools/make_demo_layer.py out/layer.png   # writes elsewhere
"""

import math
import random
import struct
import sys
import zlib

WIDTH, HEIGHT = 960, 640
SEED = 20240611

# Nominal sheet rectangle (centred, 880 x 580) and its corner radius.
SHEET_X0, SHEET_Y0 = 40.0, 30.0
SHEET_X1, SHEET_Y1 = 920.0, 610.0
SHEET_RADIUS = 16.0
EDGE_WOBBLE = 3.5  # px, slow waviness of the cut edges
EDGE_ROUGHNESS = 0.9  # px, fibre-scale roughness on top of it
ALPHA_RAMP = 1.5  # px over which alpha goes from 0 to 255

# The printed photo inside the white border.
BORDER = 13
PHOTO_X0, PHOTO_Y0 = int(SHEET_X0) + BORDER, int(SHEET_Y0) + BORDER
PHOTO_W = int(SHEET_X1 - SHEET_X0) - 2 * BORDER
PHOTO_H = int(SHEET_Y1 - SHEET_Y0) - 2 * BORDER

# The tear across the upper right corner: from a point on the top edge to one on the right edge.
TEAR_FROM = (SHEET_X1 - 150.0, SHEET_Y0 - 10.0)
TEAR_TO = (SHEET_X1 + 10.0, SHEET_Y0 + 112.0)
TEAR_JAGGEDNESS = 3.0  # px

PAPER = (0.965, 0.955, 0.925)


# ---------------------------------------------------------------- small helpers


def clamp(x, lo=0.0, hi=1.0):
    return lo if x < lo else hi if x > hi else x


def mix(a, b, t):
    return a + (b - a) * t


def mix3(c0, c1, t):
    return (mix(c0[0], c1[0], t), mix(c0[1], c1[1], t), mix(c0[2], c1[2], t))


def scale3(c, k):
    return (c[0] * k, c[1] * k, c[2] * k)


def smoothstep(e0, e1, x):
    t = clamp((x - e0) / (e1 - e0))
    return t * t * (3.0 - 2.0 * t)


def rgb(r, g, b):
    return (r / 255.0, g / 255.0, b / 255.0)


# ---------------------------------------------------------------- value noise


class Noise1D:
    """Periodic 1-D value noise: random values on integer points, smoothly interpolated."""

    def __init__(self, rng, period=256):
        self.period = period
        self.values = [rng.uniform(-1.0, 1.0) for _ in range(period)]

    def __call__(self, x):
        i = math.floor(x)
        t = x - i
        t = t * t * (3.0 - 2.0 * t)
        a = self.values[i % self.period]
        b = self.values[(i + 1) % self.period]
        return a + (b - a) * t

    def fbm(self, x, octaves=4):
        total, amp, norm = 0.0, 1.0, 0.0
        for k in range(octaves):
            # Offsetting each octave keeps the lattice points of the octaves apart.
            total += amp * self(x * (2**k) + 17.3 * k)
            norm += amp
            amp *= 0.5
        return total / norm


class Noise2D:
    """2-D value noise on a 256 x 256 lattice that wraps, in [-1, 1]."""

    def __init__(self, rng):
        self.values = [rng.uniform(-1.0, 1.0) for _ in range(256 * 256)]

    def __call__(self, x, y):
        xi, yi = math.floor(x), math.floor(y)
        tx, ty = x - xi, y - yi
        tx = tx * tx * (3.0 - 2.0 * tx)
        ty = ty * ty * (3.0 - 2.0 * ty)
        v = self.values
        x0, x1 = xi & 255, (xi + 1) & 255
        r0, r1 = (yi & 255) << 8, ((yi + 1) & 255) << 8
        a = v[r0 + x0] + (v[r0 + x1] - v[r0 + x0]) * tx
        b = v[r1 + x0] + (v[r1 + x1] - v[r1 + x0]) * tx
        return a + (b - a) * ty

    def fbm(self, x, y, octaves=4):
        total, amp, norm = 0.0, 1.0, 0.0
        for k in range(octaves):
            f = 2**k
            total += amp * self(x * f + 31.7 * k, y * f - 11.1 * k)
            norm += amp
            amp *= 0.5
        return total / norm


# ---------------------------------------------------------------- the landscape


class Landscape:
    """The photo's content in photo pixel coordinates (0..PHOTO_W, 0..PHOTO_H)."""

    def __init__(self, rng):
        self.n1 = [Noise1D(rng) for _ in range(5)]
        self.n2 = Noise2D(rng)
        w, h = PHOTO_W, PHOTO_H
        self.horizon = 0.63 * h  # far shore of the lake
        self.sun = (0.19 * w, 0.21 * h, 0.055 * h)
        self.ridges = [self._ridge_row(k) for k in range(3)]
        self.ridge_light = self._ridge_light_row(self.ridges[0])
        self.shore = [self._shore_y(x) for x in range(w)]
        self.firs = [  # (foot x, foot y, height, width)
            (0.075 * w, 0.98 * h, 0.72 * h, 0.16 * w),
            (0.175 * w, 1.02 * h, 0.56 * h, 0.12 * w),
            (0.015 * w, 0.93 * h, 0.40 * h, 0.08 * w),
        ]
        self.far_trees = self._far_tree_row(rng)
        self.boat = (0.66 * w, 0.745 * h, 0.06 * w)  # keel centre x, waterline y, hull length
        self.cabin = (0.855 * w, 0.95 * h, 0.095 * w, 0.085 * h)  # centre x, foot y, width, wall

    # -- mountains

    def _ridge_row(self, layer):
        """Ridge heights (photo y) of one mountain range, for every column."""
        w, h = PHOTO_W, PHOTO_H
        noise = self.n1[layer]
        base, amp, freq = [(0.43, 0.15, 4.0), (0.50, 0.11, 6.5), (0.575, 0.05, 11.0)][layer]
        row = []
        for x in range(w):
            u = x / w
            n = noise.fbm(u * freq + 3.0 * layer, 6)
            # Folding the noise at zero gives sharp crests instead of rounded hills.
            y = base - amp * (1.0 - abs(n) * 1.6) if layer < 2 else base - amp * (0.5 + 0.5 * n)
            if layer == 0:
                # One clear peak, a little right of the middle, so the centre reads at a glance.
                y -= 0.16 * math.exp(-(((u - 0.53) / 0.085) ** 2))
                y -= 0.04 * math.exp(-(((u - 0.63) / 0.04) ** 2))
            if layer == 1:
                # The middle range dips in the centre to leave the peak visible.
                y += 0.07 * math.exp(-(((u - 0.53) / 0.10) ** 2))
            row.append(y * h)
        return row

    @staticmethod
    def _ridge_light_row(ridge, reach=7):
        """How much each column of a range faces the sun (on the left): 0..1, from the ridge's
        slope over a few pixels, so single-pixel kinks do not streak the face."""
        w = len(ridge)
        light = []
        for x in range(w):
            a, b = ridge[max(0, x - reach)], ridge[min(w - 1, x + reach)]
            light.append(clamp(0.5 - (b - a) / (2.0 * reach) * 0.6))
        return light

    def _shore_y(self, x):
        """Top of the meadow in front of the lake, for one column."""
        w, h = PHOTO_W, PHOTO_H
        u = x / w
        y = 0.885 + 0.018 * self.n1[3].fbm(u * 5.0, 3)
        y -= 0.16 * math.exp(-(((u - 0.02) / 0.20) ** 2))  # bank under the firs
        y -= 0.05 * math.exp(-(((u - 1.0) / 0.18) ** 2))  # low bank on the right
        return y * h

    def _far_tree_row(self, rng):
        """Small firs along the far shore, thick on the left, thinning out to the right."""
        trees = []
        x = 0.0
        while x < PHOTO_W:
            height = rng.uniform(10.0, 24.0) * (1.0 - 0.6 * x / PHOTO_W)
            trees.append((x, height, height * rng.uniform(0.32, 0.42)))
            x += rng.uniform(3.0, 9.0) + 60.0 * (x / PHOTO_W) ** 3
        return trees

    def mountain_color(self, layer, x, y, ridge):
        depth = (y - ridge) / PHOTO_H
        tex = self.n2.fbm(x / 40.0 + 50 * layer, y / 25.0, 3)
        if layer == 0:
            # Far range: hazy blue-violet, with snow near the top of the tall peak.
            c = mix3(rgb(140, 150, 196), rgb(96, 108, 160), clamp(depth * 5.0))
            # Lit from the left (the sun): faces whose ridge rises to the right are brighter.
            xi = int(clamp(x, 0, PHOTO_W - 1))
            light = self.ridge_light[xi]
            c = mix3(c, rgb(178, 182, 218), 0.35 * light * (1.0 - clamp(depth * 6.0)))
            snow_line = 0.29 * PHOTO_H + 14.0 * tex
            if y < snow_line and depth < 0.09:
                snow = smoothstep(0.0, 6.0, snow_line - y) * (0.75 + 0.25 * light)
                c = mix3(c, mix3(rgb(200, 208, 236), rgb(252, 252, 255), light), snow)
        elif layer == 1:
            c = mix3(rgb(70, 118, 132), rgb(44, 84, 104), clamp(depth * 6.0))
        else:
            # Near hills under forest: a fine lumpy canopy.
            c = mix3(rgb(38, 92, 56), rgb(24, 60, 40), clamp(depth * 8.0))
            canopy = self.n2(x / 2.5 + 40.0, y / 2.0 + 40.0)
            c = scale3(c, 1.0 + 0.18 * canopy)
        # Gullies: the sideways slope of a noise stretched downhill, lit from the left.
        sx, sy = 22.0, 60.0
        g = self.n2.fbm((x - 2.0) / sx + 20 * layer, y / sy, 2)
        g -= self.n2.fbm((x + 2.0) / sx + 20 * layer, y / sy, 2)
        return scale3(c, 1.0 + 0.08 * tex + (0.65 - 0.2 * layer) * g)

    # -- sky

    def sky_color(self, x, y):
        w, h = PHOTO_W, PHOTO_H
        v = y / self.horizon
        c = mix3(rgb(34, 88, 176), rgb(120, 176, 228), smoothstep(0.0, 0.75, v))
        c = mix3(c, rgb(236, 218, 196), smoothstep(0.55, 1.05, v) * 0.8)
        sx, sy, sr = self.sun
        d = math.hypot(x - sx, y - sy)
        glow = math.exp(-max(0.0, d - sr) / (0.16 * h))
        c = mix3(c, rgb(255, 232, 180), 0.6 * glow)
        # Clouds: thresholded noise, denser to the right, thinning towards the horizon.
        n = self.n2.fbm(x / 150.0 + 7.0, y / 55.0 + 3.0, 5)
        density = n + 0.30 * smoothstep(0.3, 0.95, x / w) - 0.22 - 0.25 * smoothstep(0.45, 0.9, v)
        cover = smoothstep(0.0, 0.22, density)
        if cover > 0.0:
            # Clouds are bright on top and greyer underneath.
            shade = self.n2.fbm(x / 150.0 + 7.0, (y - 9.0) / 55.0 + 3.0, 5) - n
            cloud = mix3(rgb(252, 250, 246), rgb(168, 176, 196), clamp(0.5 + shade * 4.0))
            c = mix3(c, cloud, cover * 0.92)
        sun = clamp(sr - d + 0.5)
        return mix3(c, rgb(255, 246, 206), sun)

    # -- objects

    @staticmethod
    def fir_cover(x, y, fx, fy, height, width, tiers=7):
        """Coverage of a fir silhouette with its foot at (fx, fy); 0..1, anti-aliased."""
        t = (fy - y) / height
        if t < 0.0 or t > 1.0:
            return 0.0
        trunk = 0.06
        if t < trunk:
            return clamp(width * 0.05 - abs(x - fx) + 0.5)
        s = (t - trunk) / (1.0 - trunk)
        tier = s * tiers
        f = tier - math.floor(tier)
        # Each tier flares out at its bottom edge, like a fir's drooping branches.
        half = 0.5 * width * (1.0 - s) * (0.55 + 0.45 * (1.0 - f))
        ragged = 1.5 * math.sin(y * 1.7 + fx) * (1.0 - s)
        return clamp(half + ragged - abs(x - fx) + 0.5)

    def boat_layers(self, x, y):
        """(coverage, colour) of the boat's parts at a point, drawn in order."""
        bx, wy, length = self.boat
        out = []
        # Hull: a trapezoid, wider at the deck.
        hull_h = 0.22 * length
        t = (wy - y) / hull_h
        if -0.05 <= t <= 1.0:
            half = 0.5 * length * (0.72 + 0.28 * t)
            cov = clamp(half - abs(x - bx) + 0.5)
            cov *= clamp(wy - y + 0.5) * clamp(y - (wy - hull_h) + 0.5)
            out.append((cov, rgb(206, 34, 30) if t > 0.55 else rgb(150, 22, 24)))
        # Mast and two sails, the larger one white and the jib yellow.
        deck = wy - hull_h
        mast_x = bx - 0.05 * length
        mast_top = deck - 1.25 * length
        if mast_top <= y <= deck:
            out.append((clamp(1.0 - abs(x - mast_x)), rgb(60, 40, 30)))
            s = (deck - 2.0 - y) / (deck - 2.0 - mast_top)
            if 0.0 <= s <= 1.0:
                main_w = 0.58 * length * (1.0 - s)
                out.append((clamp(x - mast_x - 1.0) * clamp(mast_x + main_w - x + 0.5),
                            rgb(250, 248, 240)))
                jib_w = 0.34 * length * (1.0 - s) if s < 0.85 else 0.0
                out.append((clamp(mast_x - 1.5 - x) * clamp(x - (mast_x - jib_w) + 0.5),
                            rgb(246, 196, 40)))
        return out

    def cabin_layers(self, x, y):
        """(coverage, colour) of the cabin's parts at a point, drawn in order: a red gable end
        with white trim, a door, two windows and a dark roof."""
        cx, foot, width, wall = self.cabin
        half = 0.5 * width
        eaves = foot - wall
        roof_top = eaves - 0.75 * half
        out = []
        if not (roof_top - 2.0 <= y <= foot + 1.0 and abs(x - cx) <= half + 8.0):
            return out
        dx = abs(x - cx)
        boards = 0.9 + 0.1 * (math.sin(y * 1.1) > 0.0)
        red = rgb(178 * boards, 38 * boards, 30 * boards)
        # Wall, with the gable cut by the roof's slope; the roof is a thick band over it.
        roof_line = roof_top + dx * 0.75  # y of the roof's underside at this x
        wall_cov = clamp(half - dx + 0.5) * clamp(foot - y + 0.5)
        wall_cov *= clamp(y - roof_line + 0.5) if y < eaves else 1.0
        out.append((wall_cov, red))
        band = 7.0
        roof = clamp(y - (roof_line - band) + 0.5) * clamp(roof_line + 1.0 - y + 0.5)
        roof *= clamp(half + 7.0 - dx + 0.5)
        out.append((roof, rgb(52, 48, 50)))
        trim = rgb(246, 244, 236)
        corner_boards = clamp(2.5 - abs(dx - half + 2.0)) * clamp(foot - y) * clamp(y - eaves)
        out.append((corner_boards, trim))
        # Door in the middle, windows either side.
        door_w, door_h = 0.10 * width, 0.62 * wall
        if dx < door_w + 2.0 and y > foot - door_h - 2.0:
            frame = clamp(door_w + 2.0 - dx + 0.5) * clamp(y - (foot - door_h - 2.0) + 0.5)
            out.append((frame, trim))
            door = clamp(door_w - dx + 0.5) * clamp(y - (foot - door_h) + 0.5)
            out.append((door, rgb(70, 40, 28)))
        win = 0.085 * width
        wy = foot - 0.62 * wall
        for wx in (cx - 0.3 * width, cx + 0.3 * width):
            ex, ey = abs(x - wx), abs(y - wy)
            out.append((clamp(win + 2.0 - ex + 0.5) * clamp(win + 2.0 - ey + 0.5), trim))
            glass = mix3(rgb(40, 60, 80), rgb(150, 190, 220), clamp((wy - y) / win * 0.5 + 0.3))
            cross = clamp(1.0 - min(ex, ey) + 0.5)
            out.append((clamp(win - ex + 0.5) * clamp(win - ey + 0.5) * (1.0 - cross), glass))
        return out

    # -- the image

    def above_water(self, x, y):
        """Sky, mountains and far shore at a point above (or mirrored above) the waterline."""
        xi = int(clamp(x, 0, PHOTO_W - 1))
        c = None
        for layer in (2, 1, 0):
            ridge = self.ridges[layer][xi]
            if y >= ridge - 0.5:
                cover = clamp(y - ridge + 0.5)
                mc = self.mountain_color(layer, x, y, ridge)
                if cover < 1.0:
                    behind = self.above_water_behind(layer, x, y)
                    mc = mix3(behind, mc, cover)
                c = mc
                break
        if c is None:
            c = self.sky_color(x, y)
        # Haze just above the water.
        haze = smoothstep(self.horizon - 40.0, self.horizon, y) * 0.25
        c = mix3(c, rgb(170, 190, 200), haze)
        # Small dark firs on the far shore.
        for tx, th, tw in self.far_trees:
            if abs(x - tx) < tw:
                cov = self.fir_cover(x, y, tx, self.horizon + 1.0, th, tw, tiers=4)
                if cov > 0.0:
                    c = mix3(c, rgb(16, 40, 28), cov)
        return c

    def above_water_behind(self, layer, x, y):
        xi = int(clamp(x, 0, PHOTO_W - 1))
        for farther in range(layer - 1, -1, -1):
            if y >= self.ridges[farther][xi]:
                return self.mountain_color(farther, x, y, self.ridges[farther][xi])
        return self.sky_color(x, y)

    def water_color(self, x, y):
        hz = self.horizon
        depth = (y - hz) / (PHOTO_H - hz)
        # Ripples push the mirrored image sideways, more so nearer the viewer.
        wave = math.sin(y * 0.9 + 2.0 * self.n1[4](y / 6.0)) + 0.5 * self.n2(x / 30.0, y / 2.5)
        mx = x + wave * (1.0 + 5.0 * depth)
        my = 2.0 * hz - y
        c = self.above_water(mx, my)
        for cov, col in self.boat_layers(mx, 2.0 * self.boat[1] - y):
            c = mix3(c, col, cov * 0.8)
        c = mix3((c[0] * 0.72, c[1] * 0.78, c[2] * 0.86), rgb(30, 70, 110), 0.25 + 0.3 * depth)
        # Bright horizontal glints.
        glint = smoothstep(0.55, 1.0, self.n2(x / 45.0, y / 1.6) + 0.35 * math.sin(y * 1.3))
        c = mix3(c, rgb(230, 238, 245), 0.35 * glint * (0.4 + depth))
        # Darker band along the far shore, where the reflection of the firs lies.
        c = mix3(c, rgb(20, 44, 52), 0.2 * (1.0 - smoothstep(0.0, 0.08, depth)))
        return c

    def meadow_color(self, x, y, shore):
        h = PHOTO_H
        depth = clamp((y - shore) / (h - shore + 1.0))
        c = mix3(rgb(126, 170, 58), rgb(70, 128, 36), depth)
        # Mowing stripes that converge on a point far to the right above the lake.
        vx, vy = 1.35 * PHOTO_W, self.horizon - 30.0
        phase = (x - vx) / (y - vy)
        c = mix3(c, (c[0] * 1.22, c[1] * 1.16, c[2] * 1.1), 0.5 + 0.5 * math.sin(phase * 22.0))
        tex = self.n2.fbm(x / 12.0, y / 5.0, 3)
        c = scale3(c, 1.0 + 0.15 * tex)
        # Scattered flowers, yellow and white.
        f = self.n2(x / 2.3 + 91.0, y / 2.3 - 17.0)
        if f > 0.86:
            flower = rgb(255, 222, 40) if self.n2(x / 9.0, y / 9.0) > 0.0 else rgb(250, 250, 245)
            c = mix3(c, flower, smoothstep(0.86, 0.93, f))
        # A dark wet line along the water's edge.
        c = mix3(c, rgb(60, 56, 36), 0.7 * (1.0 - smoothstep(0.0, 3.0, y - shore)))
        return c

    def color(self, x, y):
        xi = int(x)
        shore = self.shore[xi]
        if y < self.horizon:
            c = self.above_water(x + 0.5, y + 0.5)
        elif y < shore:
            c = self.water_color(x + 0.5, y + 0.5)
        else:
            c = self.meadow_color(x + 0.5, y + 0.5, shore)
        if y < shore:
            for cov, col in self.boat_layers(x + 0.5, y + 0.5):
                c = mix3(c, col, cov)
        if y > self.cabin[1] - self.cabin[3] * 2.0:
            for cov, col in self.cabin_layers(x + 0.5, y + 0.5):
                c = mix3(c, col, cov)
        for fx, fy, fh, fw in self.firs:
            if abs(x - fx) < fw:
                cov = self.fir_cover(x + 0.5, y + 0.5, fx, fy, fh, fw, tiers=9)
                if cov > 0.0:
                    lit = clamp(0.5 - (x - fx) / fw)  # the side towards the sun
                    c = mix3(c, mix3(rgb(10, 30, 20), rgb(30, 62, 34), lit), cov)
        return c


def render_photo(rng):
    """The photo as rows of float (r, g, b), with vignette and grain like a real print."""
    scene = Landscape(rng)
    cx, cy = PHOTO_W / 2.0, PHOTO_H / 2.0
    rows = []
    for y in range(PHOTO_H):
        row = []
        for x in range(PHOTO_W):
            r, g, b = scene.color(x, y)
            dist = math.hypot((x - cx) / cx, (y - cy) / cy) / math.sqrt(2.0)
            k = 1.0 - 0.32 * smoothstep(0.35, 1.0, dist)
            grain = rng.gauss(0.0, 0.022)
            row.append((r * k + grain, g * k + grain * 0.95, b * k + grain * 1.05))
        rows.append(row)
    return rows


# ---------------------------------------------------------------- the sheet's outline


def perimeter_position(px, py):
    """Arc length along the rounded sheet edge of the point nearest (px, py), and the
    perimeter's length. Only meaningful within the corner radius of the edge, which is where
    the outline is decided."""
    r = SHEET_RADIUS
    ax = (SHEET_X1 - SHEET_X0) / 2.0 - r
    ay = (SHEET_Y1 - SHEET_Y0) / 2.0 - r
    cx, cy = (SHEET_X0 + SHEET_X1) / 2.0, (SHEET_Y0 + SHEET_Y1) / 2.0
    qx, qy = px - cx, py - cy
    arc = 0.5 * math.pi * r
    top, right = 2.0 * ax, 2.0 * ay
    total = 2.0 * (top + right) + 4.0 * arc
    ox, oy = abs(qx) > ax, abs(qy) > ay
    if ox and oy:
        # Corner arcs, going clockwise from the top side.
        ang = math.atan2(abs(qy) - ay, abs(qx) - ax)  # 0 on the side, pi/2 on top/bottom
        if qx > 0 and qy < 0:
            return top + (0.5 * math.pi - ang) * r, total
        if qx > 0 and qy > 0:
            return top + arc + right + ang * r, total
        if qx < 0 and qy > 0:
            return 2 * top + 2 * arc + right + (0.5 * math.pi - ang) * r, total
        return 2 * top + 3 * arc + 2 * right + ang * r, total
    # On a straight side: take the side whose band the point lies in (or nearest to).
    if oy or (not ox and ay - abs(qy) < ax - abs(qx)):
        if qy < 0:
            return qx + ax, total
        return top + 2 * arc + right + (ax - qx), total
    if qx > 0:
        return top + arc + (qy + ay), total
    return 2 * top + 3 * arc + right + (ay - qy), total


def rounded_rect_distance(px, py):
    """Signed distance to the nominal sheet rectangle with rounded corners (negative inside)."""
    r = SHEET_RADIUS
    cx, cy = (SHEET_X0 + SHEET_X1) / 2.0, (SHEET_Y0 + SHEET_Y1) / 2.0
    qx = abs(px - cx) - ((SHEET_X1 - SHEET_X0) / 2.0 - r)
    qy = abs(py - cy) - ((SHEET_Y1 - SHEET_Y0) / 2.0 - r)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


class Outline:
    """The sheet's edge: a wobbly rounded rectangle with its upper right corner torn off."""

    def __init__(self, rng):
        self.edge = Noise1D(rng, period=32)
        self.edge_fine = Noise1D(rng, period=512)
        self.tear = Noise1D(rng, period=512)
        self.tear_fine = Noise1D(rng, period=512)
        _, self.perimeter = perimeter_position(SHEET_X0, SHEET_Y0)
        tx, ty = TEAR_TO[0] - TEAR_FROM[0], TEAR_TO[1] - TEAR_FROM[1]
        self.tear_len = math.hypot(tx, ty)
        self.tear_dir = (tx / self.tear_len, ty / self.tear_len)

    def wobble(self, s):
        # The noise periods are whole multiples of the perimeter's length in noise units, so
        # the outline closes without a seam where s wraps around.
        slow = self.edge.fbm(s / self.perimeter * 32.0, 3)
        fine = self.edge_fine(s / self.perimeter * 512.0)
        return EDGE_WOBBLE * slow + EDGE_ROUGHNESS * fine

    def cut_distance(self, px, py):
        """Signed distance to the cut edges (rounded rectangle with wobble), negative inside."""
        d = rounded_rect_distance(px, py)
        if abs(d) > SHEET_RADIUS - 1.0:
            return d  # far from the edge the wobble cannot change the answer
        s, _ = perimeter_position(px, py)
        return d - self.wobble(s)

    def tear_distance(self, px, py):
        """Signed distance to the torn edge, negative on the kept side."""
        dx, dy = px - TEAR_FROM[0], py - TEAR_FROM[1]
        along = dx * self.tear_dir[0] + dy * self.tear_dir[1]
        across = dx * self.tear_dir[1] - dy * self.tear_dir[0]  # positive towards the corner
        if abs(across) > 30.0:
            return across
        # A tear is ragged at two scales: a meandering line with fibres on it.
        rag = TEAR_JAGGEDNESS * self.tear.fbm(along / 14.0, 3) + 1.2 * self.tear_fine(along / 1.7)
        return across - rag

    def coverage(self, px, py):
        """Alpha (0..1) of the pixel centred at (px, py) and its distance to the torn edge."""
        tear = self.tear_distance(px, py)
        d = max(self.cut_distance(px, py), tear)
        return clamp(0.5 - d / ALPHA_RAMP), tear


# ---------------------------------------------------------------- composing and writing


def paper_color(rng, noise, x, y):
    fibre = 0.012 * noise(x / 3.0, y / 9.0) + rng.gauss(0.0, 0.006)
    return (PAPER[0] + fibre, PAPER[1] + fibre, PAPER[2] + fibre)


def to_byte(v):
    return int(clamp(v) * 255.0 + 0.5)


def compose(rng):
    """RGBA rows of the whole layer: photo on paper, cut to the outline."""
    photo = render_photo(rng)
    outline = Outline(rng)
    paper_noise = Noise2D(rng)
    rows = []
    for y in range(HEIGHT):
        row = bytearray(WIDTH * 4)
        for x in range(WIDTH):
            alpha, tear = outline.coverage(x + 0.5, y + 0.5)
            a = to_byte(alpha)
            if a == 0:
                continue  # fully transparent pixels stay (0, 0, 0, 0)
            px, py = x - PHOTO_X0, y - PHOTO_Y0
            if 0 <= px < PHOTO_W and 0 <= py < PHOTO_H:
                c = photo[py][px]
            else:
                c = paper_color(rng, paper_noise, x, y)
            # Torn paper shows its white core along the tear.
            rim = 1.0 - smoothstep(-4.0, -1.0, tear + 0.8 * paper_noise(x / 2.0, y / 2.0))
            if rim < 1.0:
                c = mix3(rgb(250, 249, 243), c, rim)
            i = 4 * x
            row[i : i + 4] = bytes((to_byte(c[0]), to_byte(c[1]), to_byte(c[2]), a))
        rows.append(bytes(row))
    return rows


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, rows):
    """8-bit RGBA PNG; every row uses the Sub filter, which suits smooth photos."""
    raw = bytearray()
    for row in rows:
        raw.append(1)
        out = bytearray(len(row))
        for i in range(len(row)):
            left = row[i - 4] if i >= 4 else 0
            out[i] = (row[i] - left) & 0xFF
        raw += out
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n"
    data += png_chunk(b"IHDR", header)
    data += png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    data += png_chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def main(argv):
    path = argv[1] if len(argv) > 1 else "assets/demo_layer.png"
    rng = random.Random(SEED)
    write_png(path, compose(rng))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
