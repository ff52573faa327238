#!/usr/bin/env python3
"""Worked values for the torn-edge, old-crease and surface-mark tests.

Written from the formulas of the maps, not from the C++ sources: single
precision is modelled by rounding every operation's result to float32, in the
order the formulas give. The tests compare with a small tolerance, so a
different but equivalent rounding order still passes while a changed constant
does not. Run it to print the values the tests pin:

    python3 tests/detail/worked_values.py
"""
import math
import struct


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


M32 = 0xFFFFFFFF


# --- hashing and noise -------------------------------------------------------

def bias_mix(x):
    x &= M32
    x ^= x >> 16
    x = (x * 0x7FEB352D) & M32
    x ^= x >> 15
    x = (x * 0x846CA68B) & M32
    return x


def hash_fold(x):
    return x ^ (x >> 16)


def hash_unit24(h):
    return f32(f32(hash_fold(h) & 0xFFFFFF) / f32(16777215.0))


def hash_unit16(h):
    return f32(f32(hash_fold(h) & 0xFFFF) / f32(65535.0))


def lattice_unit(x, y, seed):
    h = ((x & M32) * 73856093) & M32
    h ^= ((y & M32) * 19349663) & M32
    h ^= ((seed & M32) * 83492791) & M32
    return hash_unit24(bias_mix(h))


def smoothstep(e0, e1, x):
    t = f32(f32(x - e0) / f32(e1 - e0))
    if not t > 0:
        return 0.0
    if t >= 1:
        return 1.0
    return f32(f32(t * t) * f32(3.0 - f32(2.0 * t)))


def value_noise(x, y, seed):
    x, y = f32(x), f32(y)
    ix, iy = math.floor(x), math.floor(y)
    fx, fy = f32(x - ix), f32(y - iy)
    sx = f32(f32(fx * fx) * f32(3.0 - f32(2.0 * fx)))
    sy = f32(f32(fy * fy) * f32(3.0 - f32(2.0 * fy)))
    c00 = lattice_unit(ix, iy, seed)
    c10 = lattice_unit(ix + 1, iy, seed)
    c01 = lattice_unit(ix, iy + 1, seed)
    c11 = lattice_unit(ix + 1, iy + 1, seed)
    top = f32(f32(c10 * sx) + f32(c00 * f32(1.0 - sx)))
    bottom = f32(f32(c11 * sx) + f32(c01 * f32(1.0 - sx)))
    return f32(f32(top * f32(1.0 - sy)) + f32(bottom * sy))


# --- torn edges ---------------------------------------------------------------

def torn_edge_params(tear_strength, tear_width, roughness, layers, fiber_strength,
                     fiber_length, fibers):
    tw = f32(max(tear_width, 0.1))
    ts = f32(min(max(tear_strength, 0.0), 1.0))
    r = f32(min(max(roughness, 0.0), 1.0))
    fs = f32(min(max(fiber_strength, 0.0), 1.0))
    fl = f32(max(fiber_length, 0.1))
    fr = 0.0
    if fibers:
        fr = f32(min(f32(f32(tw * f32(0.65)) + 2.0), f32(fl * f32(0.85))) * fs)
    X = max(fr, f32(f32(f32(f32(tw * f32(0.36)) * r) + f32(0.45)) * ts))
    band = f32(f32(f32(X * f32(1.65)) + f32(tw * f32(1.9))) + 3.0)
    return dict(layers=min(max(layers, 1), 3), ts=ts, r=r, tw=tw, fs=fs, fl=fl, fr=fr, X=X,
                band=band)


def tear_pixel(x, y, distance, a, p, seed):
    """Atlas (R, G, B, A) of one pixel, premultiplied, and the tear mask."""
    tw, r, ts, X = p["tw"], p["r"], p["ts"], p["X"]
    B = A = f32(a)
    T = 1.0
    R, G = 0.0, 1.0
    d = f32(max(f32(distance - 0.5), 0.0))
    if d <= p["band"]:
        z1 = value_noise(f32(x / f32(2.7)), f32(y / f32(2.7)), seed + 41)
        s2 = max(f32(tw * f32(2.2)), 4.0)
        z2 = value_noise(f32(x / s2), f32(y / s2), seed)
        e = f32(f32(f32(f32(f32(z1 * f32(0.22)) + f32(z2 * f32(0.78))) * f32(1.48)) + f32(0.12)) * X)
        T = smoothstep(f32(e - f32(0.65)), f32(e + f32(0.65)), d)
        A = f32(T * B)
        if ts > 0:
            s3 = max(f32(tw * f32(0.66)), 2.0)
            s4 = max(f32(tw * f32(2.6)), 5.0)
            z3 = value_noise(f32(x / s3), f32(y / s3), seed + 137)
            z4 = value_noise(f32(x / s4), f32(y / s4), seed + 83)
            mix = f32(f32(z4 * f32(0.72)) + f32(z3 * f32(0.28)))
            bw = f32(f32(f32(f32(f32(smoothstep(f32(0.18), f32(0.82), mix) * f32(1.5)) - f32(0.82)) * r) + 1.0) * tw)
            o = f32(f32(f32(f32(f32(f32(z1 - 0.5) * tw) * r) * f32(0.16)) + bw) + e)
            q = f32(f32(tw * f32(0.015)) + f32(0.65))
            R = f32(f32(1.0 - smoothstep(f32(o - q), f32(o + q), d)) * ts)
            grain = (seed ^ ((x * 73856093) & M32) ^ ((y * 19349663) & M32)) & M32
            s = f32(f32(f32(hash_unit16(bias_mix(grain)) - 0.5) * f32(0.06)) + f32(f32(z1 - 0.5) * f32(0.13)))
            for j in range(1, p["layers"]):
                sj = max(f32(f32(f32(f32(0.48) * j) + f32(1.35)) * tw), 4.0)
                pres = smoothstep(f32(0.42), f32(0.78),
                                  value_noise(f32(x / sj), f32(y / sj), seed + 197 * j))
                if not pres > 0:
                    continue
                t = max(f32(tw * f32(0.73)), 2.0)
                ej = f32(d - f32(f32(f32(f32(value_noise(f32(x / t), f32(y / t), seed + 113 * j) * f32(0.8)) + f32(0.1)) * bw) + e))
                step = max(f32(tw * f32(0.22)), f32(1.2))
                dark = f32(f32(smoothstep(f32(-0.8), f32(0.8), ej) * f32(0.035)) +
                           f32(f32(smoothstep(f32(-0.65), f32(0.7), ej) *
                                   f32(1.0 - smoothstep(0.0, step, max(ej, 0.0)))) * f32(0.25)))
                rim = f32(f32(f32(1.0 - smoothstep(0.0, 1.5, abs(f32(ej + f32(0.9))))) * pres) * f32(0.025))
                s = f32(f32(s - f32(dark * pres)) + rim)
            G = f32(f32(R * s) + 1.0)
    return (f32(R * A), f32(f32(G - 1.0) * A), B, A, T)


# --- old creases --------------------------------------------------------------

def crease_sample(W, H, c, r, sx, sy, ex, ey, width, seed):
    A = min(1536.0 / max(W, H), 1.0)
    p = f32(1.0 / A)
    E = f32(max(width, 0.5))
    Sx, Sy = f32(sx * W), f32(sy * H)
    Vx, Vy = f32((ex - sx) * W), f32((ey - sy) * H)
    L = f32(math.hypot(Vx, Vy))
    dx, dy = f32(Vx / L), f32(Vy / L)
    qx = f32((c + 0.5) / A - Sx)
    qy = f32((r + 0.5) / A - Sy)
    along = f32(f32(qx * dx) + f32(qy * dy))
    across = f32(f32(qy * dx) - f32(qx * dy))
    ends = f32(smoothstep(-E, E, along) * f32(1.0 - smoothstep(f32(L - E), f32(L + E), along)))
    if ends <= 0 or abs(across) > f32(24 * E):
        return None
    wob = value_noise(f32(along / max(f32(2 * E), 4.0)), 0.0, seed)
    a = f32(across - f32(f32(f32(wob - 0.5) * E) * f32(0.18)))
    profile = f32(math.exp(f32(-abs(a) / E)))
    if a < 0:
        profile = -profile
    ink = f32(f32(value_noise(f32(along / max(f32(f32(0.6) * E), 2.0)), 0.0, seed + 31) * f32(0.75)) + f32(0.25))
    core = f32(1.0 - smoothstep(f32(f32(0.35) * p), f32(f32(f32(0.08) * E) + f32(f32(1.2) * p)), abs(a)))
    cs = max(f32(f32(1.8) * E), 4.0)
    u = f32(along / cs)
    n = math.floor(u)
    h1 = lattice_unit(n, 0, seed + 71)
    h2 = lattice_unit(n, 1, seed + 79)
    o = f32(f32(h2 * f32(0.76)) + f32(0.12))
    line = abs(f32(f32(f32(f32(u - n) - o) * cs) + f32(f32(f32(h1 - 0.5) * a) * f32(1.2))))
    crack = f32(f32(f32(1.0 - smoothstep(f32(f32(0.3) * p), f32(f32(1.05) * p), line)) *
                    f32(1.0 - smoothstep(f32(f32(0.3) * E), f32(f32(f32(f32(1.5) * h1) + f32(0.5)) * E), abs(a)))) *
                smoothstep(f32(0.35), f32(0.75), h1))
    return dict(ends=ends, profile=profile, ink=ink, core=core, crack=crack)


def draw_crease_pixel(sample, strength, recess, ridge, ink_wear, cracks, paper):
    """multiply and add of one map pixel starting from plain maps (1 and 0)."""
    s = f32(sample["ends"] * strength)
    prof = sample["profile"]
    k = -recess if prof < 0 else ridge
    t = f32(f32(f32(abs(prof) * s) * f32(k)) + 1.0)
    m = [t] * 3
    d = [0.0] * 3
    w = f32(f32(f32(f32(sample["core"] * f32(ink_wear)) * sample["ink"]) +
                f32(f32(sample["crack"] * f32(cracks)) * f32(0.8))) * s)
    w = min(max(w, 0.0), 1.0)
    m = [f32(v * f32(1.0 - w)) for v in m]
    d = [f32(f32(v * f32(1.0 - w)) + f32(f32(pc) * w)) for v, pc in zip(d, paper)]
    return m, d


# --- surface marks ------------------------------------------------------------

def layer_point(W, H, c, r):
    A = min(1536.0 / max(W, H), 1.0)
    x, y = f32((c + 0.5) / A), f32((r + 0.5) / A)
    return A, x, y, f32(x / W), f32(y / H)


def water(W, H, c, r, strength, scale, seed):
    _, _, _, u, v = layer_point(W, H, c, r)
    best = 0.0
    for i in range(4):
        ru = lambda j: lattice_unit(i, j, seed)
        cx = f32(f32(0.08) + f32(f32(0.84) * ru(1)))
        cy = f32(f32(0.08) + f32(f32(0.84) * ru(2)))
        rx = f32(scale * f32(f32(0.07) + f32(f32(0.16) * ru(3))))
        ry = f32(scale * f32(f32(0.08) + f32(f32(0.2) * ru(4))))
        o = 19 * i
        X, Y = f32(f32(u - cx) / rx), f32(f32(v - cy) / ry)
        z1 = f32(f32(value_noise(f32(f32(7.1) * X), f32(f32(7.1) * Y), seed + 11 + o) * f32(0.3)) +
                 f32(value_noise(f32(f32(2.3) * X), f32(f32(2.3) * Y), seed + o) * f32(0.7)))
        e = f32(f32(f32(math.hypot(X, Y)) - 1.0) + f32(f32(z1 - 0.5) * f32(0.42)))
        z2 = value_noise(f32(23 * X), f32(23 * Y), seed + 37 + o)
        ring = f32(math.exp(-(e / (z2 * 0.05 + 0.025)) ** 2))
        val = f32(f32(f32(ring * f32(f32(z2 * f32(0.65)) + f32(0.35))) * f32(0.52)) +
                  f32(f32(1.0 - smoothstep(f32(-0.15), f32(0.02), e)) * f32(f32(z1 * f32(0.04)) + f32(0.035))))
        best = max(best, val)
    return f32(best * strength)


def smudge(W, H, c, r, strength, scale, direction, seed):
    _, _, _, u, v = layer_point(W, H, c, r)
    co, si = math.cos(direction), math.sin(direction)
    best = 0.0
    for i in range(10):
        ru = lambda j: lattice_unit(i, j, seed)
        half = scale * (0.045 + 0.12 * ru(3))
        wd = scale * (0.0025 + 0.01 * ru(4))
        dx, dy = u - ru(1), v - ru(2)
        along = dx * co + dy * si
        across = dy * co - dx * si
        val = (math.exp(-across * across / (wd * wd)) *
               (1 - smoothstep(f32(0.6), 1.0, f32(abs(along) / half))) *
               (value_noise(f32(along * 220), f32(across * 1600), seed + 53) * 0.55 + 0.45))
        best = max(best, val)
    return min(max(best * strength * 0.65, 0.0), 1.0)


def dust(W, H, c, r, strength, scale, seed):
    A, x, y, _, _ = layer_point(W, H, c, r)
    m = min(W, H)
    cs = max(scale, 0.25) * 10 * m / 520
    q = 0.55 / A
    ix, iy = math.floor(x / cs), math.floor(y / cs)
    best = 0.0
    for b in (-1, 0, 1):
        for a in (-1, 0, 1):
            cx, cy = ix + a, iy + b
            p = lattice_unit(cx, cy, seed)
            if p > 0.42:
                continue
            px = (lattice_unit(cx, cy, seed + 13) + cx) * cs
            py = (lattice_unit(cx, cy, seed + 29) + cy) * cs
            R = (1.3 * p * p + 0.3) * scale * m / 520
            inner = max(R - q, 0)
            val = 1 - smoothstep(f32(inner), f32(q + R), f32(math.hypot(x - px, y - py)))
            best = max(best, val)
    return min(max(best * strength, 0.0), 1.0)


# --- fibers -------------------------------------------------------------------

def fiber_level(w, h, k, fiber_seed, density, length, width, strength, clumping, bend, spread,
                taper):
    """First fiber level (rows of bytes) of an opaque w x h layer whose outline
    is its top edge (distance y + 1), tearing off, fibers on."""
    p = torn_edge_params(0.0, 12.0, 0.55, 3, strength, length, True)
    T = [[tear_pixel(x, y, float(y + 1), 1.0, p, fiber_seed)[4] for x in range(w)]
         for y in range(h)]
    d = [[max(y + 1 - 0.5, 0.0) for x in range(w)] for y in range(h)]
    fl, fs = p["fl"], p["fs"]
    dr = min(max(density, 0.0), 1.0) * 0.42 + 0.007
    hb = max(width * 0.5, 0.06)
    W, H = w * k, h * k
    level = [[0] * W for _ in range(H)]
    for y in range(1, h - 1):
        for x in range(1, w - 1):
            t = T[y][x]
            if not (t >= f32(0.48) and min(T[y][x - 1], T[y][x + 1], T[y - 1][x], T[y + 1][x]) <= f32(0.48)):
                continue
            hf = (((fiber_seed * 83492791) & M32) ^ ((x * 73856093) & M32) ^ ((y * 19349663) & M32))
            rnd = lambda n: hash_unit24(bias_mix((hf + n) & M32))
            sc = max(fl * 3.7, 7.0)
            cl = smoothstep(f32(0.3), f32(0.72), value_noise(f32(x / f32(sc)), f32(y / f32(sc)), fiber_seed + 293))
            g = clumping
            if g != 1:
                cl = g * (cl - 1) + 1 if g <= 1 else cl ** g
            if not rnd(0) <= dr * cl:
                continue
            if not min(fl * 0.25, 1.3) <= d[y][x]:
                continue
            gx = (2 * T[y][x - 1] + T[y - 1][x - 1] + T[y + 1][x - 1]) - (2 * T[y][x + 1] + T[y - 1][x + 1] + T[y + 1][x + 1])
            gy = (2 * T[y - 1][x] + T[y - 1][x - 1] + T[y - 1][x + 1]) - (2 * T[y + 1][x] + T[y + 1][x - 1] + T[y + 1][x + 1])
            gl = math.hypot(gx, gy)
            if not gl >= 1e-4:
                continue
            ln = min(1.12 * d[y][x], (1.1 * rnd(19) ** 2 + 0.5) * fl)
            if not ln >= min(fl * 0.2, 1.5):
                continue
            nx, ny = gx / gl, gy / gl
            a = (rnd(181) - 0.5) * 1.1 * spread
            dx, dy = nx - a * ny, a * nx + ny
            dl = math.hypot(dx, dy)
            dx, dy = dx / dl, dy / dl
            b = (rnd(73) - 0.5) * ln * 0.95 * bend
            hw = (rnd(229) * 0.75 + 0.55) * hb
            v = rnd(127)
            x0, y0 = x + 0.5 - 0.9 * dx, y + 0.5 - 0.9 * dy
            P = lambda t: (x0 + ln * t * dx - b * t * t * dy, y0 + ln * t * dy + b * t * t * dx)
            n = min(max(math.ceil(ln * 1.2), 4), 32)
            for i in range(1, n + 1):
                S0, S1 = P((i - 1) / n), P(i / n)
                c0 = max(0, math.floor((min(S0[0], S1[0]) - hw) * k - 1))
                c1 = min(math.ceil((max(S0[0], S1[0]) + hw) * k + 1), W - 1)
                r0 = max(0, math.floor((min(S0[1], S1[1]) - hw) * k - 1))
                r1 = min(math.ceil((max(S0[1], S1[1]) + hw) * k + 1), H - 1)
                ex, ey = S1[0] - S0[0], S1[1] - S0[1]
                l2 = max(ex * ex + ey * ey, 1e-5)
                for tr in range(r0, r1 + 1):
                    for tc in range(c0, c1 + 1):
                        qx, qy = (tc + 0.5) / k, (tr + 0.5) / k
                        tp = min(max(((qx - S0[0]) * ex + (qy - S0[1]) * ey) / l2, 0.0), 1.0)
                        along = (i - 1 + tp) / n
                        hk = (1 - along ** 3 * 0.88 * taper) * hw * k
                        dist = math.hypot(qx - (S0[0] + tp * ex), qy - (S0[1] + tp * ey))
                        cov = min(max(hk + 0.5 - dist * k, 0.0), 1.0)
                        val = min(max((v * 0.55 + 0.45) * min(2 * hk, 1) * cov * fs, 0.0), 1.0)
                        level[tr][tc] = max(level[tr][tc], int(math.floor(val * 255 + 0.5)))
    return level


if __name__ == "__main__":
    print("== torn_edge_params: tear strength, width, roughness, layers, fiber strength, length")
    for args in [(0.8, 10.0, 0.6, 3, 0.0, 6.0, False), (0.0, 12.0, 0.55, 3, 0.7, 5.0, True),
                 (0.5, 8.0, 0.3, 2, 0.9, 20.0, True)]:
        p = torn_edge_params(*args)
        print("{%.9gf, %.9gf}," % (p["X"], p["band"]))

    print("== tear pixels: tear 0.8, width 10, roughness 0.6, 3 layers, seed 5")
    p = torn_edge_params(0.8, 10.0, 0.6, 3, 0.0, 6.0, False)
    for (x, y, dist) in [(3, 2, 2.0), (7, 5, 4.5), (11, 9, 7.0), (4, 13, 10.0), (8, 8, 11.0),
                         (13, 12, 12.0), (5, 6, 15.0), (6, 8, 17.0), (1, 3, 8.0)]:
        R, G, B, A, T = tear_pixel(x, y, dist, 1.0, p, 5)
        print("{%d, %d, %.1ff, %.9gf, %.9gf, %.9gf}," % (x, y, dist, R, G, A))

    print("== crease samples: layer 200 x 100, (0.1, 0.3) to (0.9, 0.6), width 4, seed 9")
    for (c, r) in [(40, 34), (100, 45), (150, 51), (21, 31), (80, 42), (23, 29), (26, 34),
                   (35, 33)]:
        s = crease_sample(200, 100, c, r, 0.1, 0.3, 0.9, 0.6, 4.0, 9)
        print("{%d, %d, %.9gf, %.9gf, %.9gf, %.9gf, %.9gf}," % (
            c, r, s["ends"], s["profile"], s["ink"], s["core"], s["crack"]))
    s = crease_sample(200, 100, 35, 33, 0.1, 0.3, 0.9, 0.6, 4.0, 9)
    m, d = draw_crease_pixel(s, 0.9, 0.45, 0.25, 0.6, 0.7, (0.9, 0.8, 0.7))
    print("drawn at (35, 33): multiply %.9g, add %.9g %.9g %.9g" % (m[0], d[0], d[1], d[2]))

    print("== surface marks: layer 120 x 80 (maps 120 x 80)")
    for (c, r) in [(39, 11), (52, 44), (65, 55), (60, 40)]:
        print("water  {%d, %d, %.9g}," % (c, r, water(120, 80, c, r, 0.9, 1.5, 4)))
    for (c, r) in [(60, 40), (15, 70), (100, 10)]:
        print("smudge {%d, %d, %.9g}," % (c, r, smudge(120, 80, c, r, 1.0, 3.0, 0.6, 12)))
    for (c, r) in [(7, 63), (42, 49), (105, 28), (68, 78)]:
        print("dust   {%d, %d, %.9g}," % (c, r, dust(120, 80, c, r, 1.0, 4.0, 21)))

    print("== fibers: layer 200 x 14, top edge outline, 2 texels per pixel, seed 6")
    lv = fiber_level(200, 14, 2, 6, 0.6, 6.0, 0.8, 1.0, 1.0, 1.0, 1.0, 1.0)
    covered = [(r, c, v) for r, row in enumerate(lv) for c, v in enumerate(row) if v]
    print("covered %d, sum %d" % (len(covered), sum(v for _, _, v in covered)))
    for (r, c) in [(0, 16), (3, 20), (5, 10), (6, 59), (7, 61), (8, 17), (9, 13), (9, 327),
                   (10, 135), (11, 115), (12, 108), (13, 97), (14, 102), (15, 133), (12, 326),
                   (13, 92), (27, 300)]:
        print("{%d, %d, %d}," % (r, c, lv[r][c]))
