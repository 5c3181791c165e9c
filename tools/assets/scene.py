"""The winter village: one scene description, two renderers.

Every element of the picture is an object that knows its own geometry and
offers three things built from that one geometry:

  paint(ctx)       draws it into the picture (cairo, antialiased)
  silhouette()     the polygons it covers (opaque to anything behind it)
  snow_surfaces()  the polygons where falling snow would settle on it

The painted renderer calls paint() on each element, back to front. The matte
renderer walks the same list in the same order, fills each silhouette with 0
(hiding the snow surfaces of whatever is behind it) and then its snow
surfaces with 255, without antialiasing. So the matte cannot drift away from
the picture: move a house and its roof band moves with it.

Coordinates are pixels of the 1024 x 768 picture, y pointing down. The moon
stands at the upper right, so lit faces look right and up and shadows fall
to the lower left. Everything random comes from seeded generators.
"""

import math
import random

import cairo

W, H = 1024, 768
MOON = (812.0, 112.0)
MOON_R = 34.0

# Thickness of the snow-catching bands, in pixels measured vertically. The
# program lets a flake settle with probability 0.2 per frame while it is on
# a blocked cell, and flakes fall 0.5..2 px per frame, so a band needs a few
# pixels to catch most of the flakes that cross it.
ROOF_BAND = 8
BRANCH_BAND = 6
LEDGE_BAND = 4
RAIL_BAND = 4
DRIFT_BAND = 6
EAVE_BAND = 6
# A pine's tier narrower than this (half width, px) catches no snow.
NARROW_TIER = 30


# ----------------------------------------------------------------------------
# Small geometry and drawing helpers


def rgb(r, g, b, a=1.0):
    return (r / 255.0, g / 255.0, b / 255.0, a)


def path_poly(ctx, pts):
    ctx.move_to(*pts[0])
    for p in pts[1:]:
        ctx.line_to(*p)
    ctx.close_path()


def fill_poly(ctx, pts, colour):
    path_poly(ctx, pts)
    ctx.set_source_rgba(*colour)
    ctx.fill()


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c0, c1, t):
    return tuple(lerp(a, b, t) for a, b in zip(c0, c1))


def polyline_y(pts, x):
    """The y of a polyline (sorted by x) at x, clamped at its ends."""
    if x <= pts[0][0]:
        return pts[0][1]
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        if x0 <= x <= x1:
            return y0 if x1 == x0 else lerp(y0, y1, (x - x0) / (x1 - x0))
    return pts[-1][1]


def subdivide(pts, step=3.0):
    """Points along a polyline, no more than `step` apart."""
    out = [pts[0]]
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        n = max(1, int(math.hypot(x1 - x0, y1 - y0) / step))
        for i in range(1, n + 1):
            out.append((lerp(x0, x1, i / n), lerp(y0, y1, i / n)))
    return out


def catmull_rom(points, steps):
    """A smooth curve through the given tuples (any number of coordinates),
    `steps` points per span."""
    pts = [points[0]] + list(points) + [points[-1]]
    out = []
    for i in range(1, len(pts) - 2):
        p0, p1, p2, p3 = pts[i - 1], pts[i], pts[i + 1], pts[i + 2]
        for k in range(steps):
            t = k / steps
            out.append(tuple(0.5 * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t * t
                                    + (3 * b - a - 3 * c + d) * t ** 3) for a, b, c, d in zip(p0, p1, p2, p3)))
    out.append(tuple(points[-1]))
    return out


def band(line, up, down):
    """The polygon between a polyline raised by `up` and lowered by `down`."""
    top = [(x, y - up) for x, y in line]
    bottom = [(x, y + down) for x, y in reversed(line)]
    return top + bottom


def snow_cap(line, thick, rng, droop=2.0, bumps=1.2):
    """A snow layer lying on a polyline: a lumpy top `thick` above it and a
    slightly sagging underside, the shape painted for snow on an edge."""
    pts = subdivide(line, 4.0)
    n = len(pts)
    top, bottom = [], []
    phase = rng.uniform(0, 6.28)
    for i, (x, y) in enumerate(pts):
        t = i / max(1, n - 1)
        taper = min(1.0, 4.0 * min(t, 1.0 - t) + 0.35)
        lump = bumps * math.sin(phase + i * 0.9) + rng.uniform(-0.4, 0.4) * bumps
        top.append((x, y - thick * taper - lump))
        sag = droop * taper * (0.6 + 0.4 * math.sin(phase * 1.7 + i * 1.3))
        bottom.append((x, y + max(0.5, sag)))
    return top + list(reversed(bottom))


# The program paints the snow that settles in greys from 224 to 255; snow
# that lies in the picture where flakes settle is painted in the same
# greys, so that the heaps join it.
SNOW_DARK, SNOW_LIGHT = 226, 250


def snow_grey(lit, shade=0.0):
    """The grey of lying snow: `lit` 0..1 from the least to the most lit,
    `shade` 0..1 darker still (the underside of a cap, out of the moon)."""
    v = lerp(SNOW_DARK, SNOW_LIGHT, lit) - 26 * shade
    return rgb(v, v, v)


def paint_snow(ctx, poly, lit=1.0, y0=None, y1=None):
    """Fills a snow shape: the greys of lying snow, a little darker at its
    underside."""
    ys = [p[1] for p in poly]
    y0 = min(ys) if y0 is None else y0
    y1 = max(ys) if y1 is None else y1
    g = cairo.LinearGradient(0, y0, 0, max(y1, y0 + 1))
    g.add_color_stop_rgba(0.0, *snow_grey(lit))
    g.add_color_stop_rgba(0.6, *snow_grey(lit * 0.8))
    g.add_color_stop_rgba(1.0, *snow_grey(lit * 0.5, shade=0.6))
    path_poly(ctx, poly)
    ctx.set_source(g)
    ctx.fill()


def soft_glow(ctx, x, y, r, colour, alpha, sx=1.0, sy=1.0):
    """A radial glow that fades smoothly to nothing at radius r."""
    ctx.save()
    ctx.translate(x, y)
    ctx.scale(sx, sy)
    g = cairo.RadialGradient(0, 0, 0, 0, 0, r)
    for t, a in ((0.0, 1.0), (0.15, 0.75), (0.35, 0.42), (0.6, 0.16), (0.8, 0.05), (1.0, 0.0)):
        g.add_color_stop_rgba(t, colour[0], colour[1], colour[2], alpha * a)
    ctx.set_source(g)
    ctx.arc(0, 0, r, 0, 2 * math.pi)
    ctx.fill()
    ctx.restore()


def vertical_fill(ctx, poly, top_colour, bottom_colour, y0=None, y1=None):
    ys = [p[1] for p in poly]
    y0 = min(ys) if y0 is None else y0
    y1 = max(ys) if y1 is None else y1
    g = cairo.LinearGradient(0, y0, 0, max(y1, y0 + 1))
    g.add_color_stop_rgba(0, *top_colour)
    g.add_color_stop_rgba(1, *bottom_colour)
    path_poly(ctx, poly)
    ctx.set_source(g)
    ctx.fill()


def horizontal_fill(ctx, poly, left_colour, right_colour):
    xs = [p[0] for p in poly]
    g = cairo.LinearGradient(min(xs), 0, max(max(xs), min(xs) + 1), 0)
    g.add_color_stop_rgba(0, *left_colour)
    g.add_color_stop_rgba(1, *right_colour)
    path_poly(ctx, poly)
    ctx.set_source(g)
    ctx.fill()


def cast_shadow(ctx, base_left, base_right, height, alpha=0.28, lean=0.55):
    """A moon shadow on the snow: the object's footprint stretched towards
    the lower left, fading with distance."""
    (xl, yl), (xr, yr) = base_left, base_right
    dx, dy = -height * lean, height * 0.30
    poly = [(xl, yl), (xr, yr), (xr + dx, yr + dy + 4), (xl + dx, yl + dy + 4)]
    g = cairo.LinearGradient(xr, yr, xr + dx, yr + dy)
    g.add_color_stop_rgba(0, *rgb(26, 34, 84, alpha * 1.5))
    g.add_color_stop_rgba(0.6, *rgb(26, 34, 84, alpha * 0.8))
    g.add_color_stop_rgba(1, *rgb(26, 34, 84, 0.0))
    path_poly(ctx, poly)
    ctx.set_source(g)
    ctx.fill()


# ----------------------------------------------------------------------------
# Shared pieces: windows and their sills


def window_light(ctx, w, base):
    """A lit window's light on the snow in front of the house: warm soft
    patches spreading and fading towards the viewer, as the light of a
    window of its width would fall."""
    cx = w.x + w.w / 2
    reach = 20 + w.h * 1.3
    for i in range(5):
        t = i / 4.0
        soft_glow(ctx, cx, base + 6 + reach * t, w.w * (1.3 + 1.5 * t), rgb(255, 190, 112)[:3],
                  0.55 * w.warmth * (1 - 0.6 * t), sx=1.0, sy=0.4)


class Window:
    """A window in a wall: a frame, panes (lit warm or dark), mullions, a
    glow around a lit one and a sill whose top catches snow."""

    def __init__(self, x, y, w, h, lit=True, arched=False, warmth=1.0, seed=0, scale=1.0):
        self.x, self.y, self.w, self.h = x, y, w, h
        self.lit, self.arched, self.warmth, self.scale = lit, arched, warmth, scale
        self.rng = random.Random(seed)
        s = scale
        self.sill = rect(x - 3 * s, y + h, x + w + 3 * s, y + h + 4 * s)
        self.cap = snow_cap([(x - 3 * s, y + h), (x + w + 3 * s, y + h)], 3.0 * s, self.rng, droop=0.8, bumps=0.5)

    def outline(self):
        x, y, w, h = self.x, self.y, self.w, self.h
        if not self.arched:
            return rect(x, y, x + w, y + h)
        r = w / 2.0
        pts = [(x, y + h), (x, y + r)]
        for i in range(1, 16):
            a = math.pi + math.pi * i / 16.0
            pts.append((x + r + r * math.cos(a), y + r + r * math.sin(a)))
        pts += [(x + w, y + r), (x + w, y + h)]
        return pts

    def glow(self, ctx):
        if self.lit:
            cx, cy = self.x + self.w / 2, self.y + self.h / 2
            soft_glow(ctx, cx, cy, max(self.w, self.h) * 1.6, rgb(255, 180, 90)[:3], 0.22 * self.warmth)

    def paint(self, ctx):
        s = self.scale
        x, y, w, h = self.x, self.y, self.w, self.h
        frame = [(px + dx, py + dy) for px, py in self.outline() for dx, dy in [(0, 0)]]
        # recess and frame
        path_poly(ctx, frame)
        ctx.set_source_rgba(*rgb(40, 30, 34))
        ctx.set_line_width(3.0 * s)
        ctx.stroke_preserve()
        if self.lit:
            g = cairo.RadialGradient(x + w * 0.5, y + h * 0.6, 1, x + w * 0.5, y + h * 0.55, max(w, h) * 0.8)
            g.add_color_stop_rgba(0, *rgb(255, 236, 170))
            g.add_color_stop_rgba(0.6, *rgb(255, lerp(170, 200, self.warmth - 0.5), 90))
            g.add_color_stop_rgba(1, *rgb(214, 120, 52))
            ctx.set_source(g)
        else:
            g = cairo.LinearGradient(x, y, x + w, y + h)
            g.add_color_stop_rgba(0, *rgb(52, 64, 100))
            g.add_color_stop_rgba(0.5, *rgb(86, 100, 140))
            g.add_color_stop_rgba(1, *rgb(40, 48, 78))
            ctx.set_source(g)
        ctx.fill()
        # a curtain edge in some lit windows
        if self.lit and self.rng.random() < 0.5:
            ctx.save()
            path_poly(ctx, frame)
            ctx.clip()
            ctx.set_source_rgba(*rgb(170, 70, 40, 0.55))
            ctx.move_to(x, y)
            ctx.curve_to(x + w * 0.25, y + h * 0.3, x + w * 0.05, y + h * 0.7, x + w * 0.22, y + h)
            ctx.line_to(x, y + h)
            ctx.close_path()
            ctx.fill()
            ctx.restore()
        # mullions
        ctx.set_source_rgba(*rgb(46, 32, 30))
        ctx.set_line_width(1.6 * s)
        ctx.move_to(x + w / 2, y + (w / 2 if self.arched else 0))
        ctx.line_to(x + w / 2, y + h)
        ctx.move_to(x, y + h * 0.45)
        ctx.line_to(x + w, y + h * 0.45)
        ctx.stroke()
        # sill and its snow
        fill_poly(ctx, self.sill, rgb(88, 74, 78))
        fill_poly(ctx, rect(self.sill[0][0], self.sill[2][1] - 1, self.sill[1][0], self.sill[2][1] + 1.5 * s),
                  rgb(30, 26, 40, 0.35))
        paint_snow(ctx, self.cap, lit=0.95)

    def silhouette(self):
        return [self.sill, self.cap]

    def snow_surfaces(self):
        x0, x1 = self.sill[0][0], self.sill[1][0]
        yt = self.y + self.h
        return [rect(x0, yt - LEDGE_BAND + 1, x1, yt + 1)]


# ----------------------------------------------------------------------------
# Background: sky, stars, moon, clouds, hills and forest


class Sky:
    def paint(self, ctx):
        g = cairo.LinearGradient(0, 0, 0, 520)
        g.add_color_stop_rgba(0.0, *rgb(7, 12, 34))
        g.add_color_stop_rgba(0.35, *rgb(16, 28, 66))
        g.add_color_stop_rgba(0.7, *rgb(38, 52, 100))
        g.add_color_stop_rgba(0.85, *rgb(66, 76, 124))
        g.add_color_stop_rgba(1.0, *rgb(104, 104, 142))
        ctx.set_source(g)
        ctx.rectangle(0, 0, W, H)
        ctx.fill()
        # the village's warm light on the low sky
        soft_glow(ctx, 430, 520, 420, rgb(255, 170, 110)[:3], 0.10, sx=1.6, sy=0.55)

    def silhouette(self):
        return []

    def snow_surfaces(self):
        return []


class Stars:
    def __init__(self, seed=1818):
        rng = random.Random(seed)
        self.stars = []
        while len(self.stars) < 460:
            x = rng.uniform(0, W)
            y = 440 * rng.random() ** 1.5
            if math.hypot(x - MOON[0], y - MOON[1]) < 95:
                continue
            b = rng.random() ** 2.2
            r = 0.45 + 0.9 * b + rng.uniform(0, 0.2)
            tint = rng.choice([(255, 250, 235), (220, 230, 255), (255, 235, 215), (235, 240, 255)])
            fade = max(0.0, min(1.0, (430 - y) / 160.0))  # haze near the horizon
            self.stars.append((x, y, r, (0.25 + 0.75 * b) * fade, tint, b > 0.82))

    def paint(self, ctx):
        for x, y, r, a, tint, bright in self.stars:
            c = rgb(*tint)[:3]
            g = cairo.RadialGradient(x, y, 0, x, y, r * 2.2)
            g.add_color_stop_rgba(0, c[0], c[1], c[2], a)
            g.add_color_stop_rgba(0.4, c[0], c[1], c[2], a * 0.55)
            g.add_color_stop_rgba(1, c[0], c[1], c[2], 0)
            ctx.set_source(g)
            ctx.arc(x, y, r * 2.2, 0, 2 * math.pi)
            ctx.fill()
            if bright:
                for dx, dy, length in ((1, 0, 7 * r), (0, 1, 7 * r), (0.7, 0.7, 3 * r), (0.7, -0.7, 3 * r)):
                    lg = cairo.LinearGradient(x - dx * length, y - dy * length, x + dx * length, y + dy * length)
                    lg.add_color_stop_rgba(0, c[0], c[1], c[2], 0)
                    lg.add_color_stop_rgba(0.5, c[0], c[1], c[2], a * 0.7)
                    lg.add_color_stop_rgba(1, c[0], c[1], c[2], 0)
                    ctx.set_source(lg)
                    ctx.set_line_width(0.8)
                    ctx.move_to(x - dx * length, y - dy * length)
                    ctx.line_to(x + dx * length, y + dy * length)
                    ctx.stroke()

    def silhouette(self):
        return []

    def snow_surfaces(self):
        return []


class Moon:
    def paint(self, ctx):
        mx, my = MOON
        soft_glow(ctx, mx, my, 330, rgb(150, 170, 230)[:3], 0.30)
        soft_glow(ctx, mx, my, 120, rgb(210, 220, 255)[:3], 0.35)
        soft_glow(ctx, mx, my, 58, rgb(240, 240, 255)[:3], 0.45)
        g = cairo.RadialGradient(mx - 10, my - 10, 2, mx, my, MOON_R)
        g.add_color_stop_rgba(0, *rgb(255, 253, 240))
        g.add_color_stop_rgba(0.75, *rgb(246, 242, 222))
        g.add_color_stop_rgba(1, *rgb(222, 218, 200))
        ctx.set_source(g)
        ctx.arc(mx, my, MOON_R, 0, 2 * math.pi)
        ctx.fill()
        # maria
        ctx.save()
        ctx.arc(mx, my, MOON_R, 0, 2 * math.pi)
        ctx.clip()
        for dx, dy, r, a in ((-10, -8, 11, 0.22), (6, -14, 8, 0.18), (9, 4, 12, 0.20), (-4, 12, 7, 0.16),
                             (-16, 6, 6, 0.14), (16, -2, 5, 0.12)):
            soft_glow(ctx, mx + dx, my + dy, r * 1.4, rgb(170, 166, 150)[:3], a * 1.6)
        ctx.restore()

    def silhouette(self):
        return []

    def snow_surfaces(self):
        return []


class MoonCloud:
    """A thin band of cloud drifting across the moon's lower half, painted
    in front of it: lit silver where the moon is behind it."""

    def __init__(self, seed=25):
        rng = random.Random(seed)
        self.puffs = []
        for i in range(14):
            t = i / 13.0
            self.puffs.append((MOON[0] - 120 + 230 * t + rng.uniform(-8, 8),
                               MOON[1] + 10 + 6 * math.sin(t * 5.0) + rng.uniform(-3, 3),
                               rng.uniform(16, 28), rng.uniform(0.30, 0.50)))

    def paint(self, ctx):
        for x, y, r, a in self.puffs:
            d = math.hypot(x - MOON[0], y - MOON[1])
            lit = max(0.0, 1.0 - d / 140.0)
            colour = mix(rgb(76, 88, 134)[:3], rgb(214, 216, 232)[:3], lit)
            soft_glow(ctx, x, y, r, colour, a * (0.75 + 0.45 * lit), sx=2.4, sy=0.38)

    def silhouette(self):
        return []

    def snow_surfaces(self):
        return []


class Clouds:
    def __init__(self, seed=24):
        rng = random.Random(seed)
        self.puffs = []
        for cx, cy, length in ((700, 150, 380), (300, 95, 300), (560, 250, 260)):
            for i in range(16):
                t = i / 15.0
                self.puffs.append((cx + (t - 0.5) * length + rng.uniform(-12, 12),
                                   cy + rng.uniform(-5, 5) + 6 * math.sin(t * 6),
                                   rng.uniform(24, 46), rng.uniform(0.25, 0.45)))

    def paint(self, ctx):
        for x, y, r, a in self.puffs:
            d = math.hypot(x - MOON[0], y - MOON[1])
            lit = max(0.0, 1.0 - d / 300.0)
            colour = mix(rgb(70, 84, 130)[:3], rgb(200, 206, 236)[:3], lit)
            soft_glow(ctx, x, y, r, colour, a * (0.45 + 0.5 * lit), sx=2.6, sy=0.42)

    def silhouette(self):
        return []

    def snow_surfaces(self):
        return []


def ridge(base, parts, x0=-10, x1=W + 10, step=8):
    pts = []
    x = x0
    while x <= x1:
        y = base + sum(a * math.sin(x / p + ph) for a, p, ph in parts)
        pts.append((x, y))
        x += step
    return pts


class Hills:
    """A range of snowy hills, lighter and bluer the further away."""

    def __init__(self, line, top, bottom, snow, forest=0, seed=0, tree_h=(10, 18)):
        self.line, self.top, self.bottom, self.snow = line, top, bottom, snow
        rng = random.Random(seed)
        self.trees = []
        for _ in range(forest):
            x = rng.uniform(-10, W + 10)
            y = polyline_y(self.line, x) + rng.uniform(1, 16)
            # slender spruces, broad firs, two-tiered ones, a few leaning;
            # each a shade of its own
            self.trees.append((x, y, rng.uniform(*tree_h), rng.uniform(0.2, 0.42), rng.random() < 0.4,
                               rng.uniform(-0.06, 0.06), rng.uniform(-0.12, 0.12)))
        self.trees.sort(key=lambda t: t[1])

    def paint(self, ctx):
        poly = self.line + [(W + 10, H), (-10, H)]
        ys = [y for _, y in self.line]
        vertical_fill(ctx, poly, self.top, self.bottom, min(ys), min(ys) + 90)
        # moonlit snow on the crest, strongest towards the moon
        for x, y in subdivide(self.line, 6):
            lit = 0.35 + 0.65 * max(0.0, 1.0 - abs(x - MOON[0]) / 700.0)
            soft_glow(ctx, x, y + 3, 9, self.snow[:3], 0.10 * lit, sx=1.8, sy=0.7)
        for x, y, h, k, tiered, lean, shade in self.trees:
            w = h * k
            tx = x + lean * h
            body = mix(self.top, rgb(20, 30, 56), 0.55 + shade)
            if tiered:
                pts = [(tx, y - h), (x + w * 0.6, y - h * 0.45), (x + w * 0.35, y - h * 0.45),
                       (x + w, y), (x - w, y), (x - w * 0.35, y - h * 0.45), (x - w * 0.6, y - h * 0.45)]
            else:
                pts = [(tx, y - h), (x + w, y), (x - w, y)]
            fill_poly(ctx, pts, body)
            fill_poly(ctx, [(tx, y - h), (tx + w * 0.5, y - h * 0.5), (tx + w * 0.1, y - h * 0.55)],
                      mix(self.snow, self.top, 0.45 + shade))

    def silhouette(self):
        return []

    def snow_surfaces(self):
        return []


class Mist:
    def __init__(self, y, height, alpha):
        self.y, self.height, self.alpha = y, height, alpha

    def paint(self, ctx):
        g = cairo.LinearGradient(0, self.y - self.height, 0, self.y + self.height)
        g.add_color_stop_rgba(0, *rgb(150, 160, 200, 0))
        g.add_color_stop_rgba(0.5, *rgb(150, 160, 200, self.alpha))
        g.add_color_stop_rgba(1, *rgb(150, 160, 200, 0))
        ctx.set_source(g)
        ctx.rectangle(0, self.y - self.height, W, 2 * self.height)
        ctx.fill()

    def silhouette(self):
        return []

    def snow_surfaces(self):
        return []


# ----------------------------------------------------------------------------
# The ground


FIELD_LINE = ridge(486, [(5, 140, 0.5), (3, 47, 1.0)])
BANK_LINE = ridge(700, [(7, 120, 2.0), (4, 41, 0.3), (2, 17, 1.1)], step=4)


class Field:
    """The snowy fields the village stands on: lighter towards the viewer
    and towards the moon, with soft drifts."""

    def __init__(self, seed=7):
        rng = random.Random(seed)
        self.drifts = [(rng.uniform(0, W), rng.uniform(500, 690), rng.uniform(60, 160)) for _ in range(18)]

    def paint(self, ctx):
        poly = FIELD_LINE + [(W + 10, H), (-10, H)]
        g = cairo.LinearGradient(0, 480, 0, H)
        g.add_color_stop_rgba(0, *rgb(126, 138, 184))
        g.add_color_stop_rgba(0.3, *rgb(150, 162, 206))
        g.add_color_stop_rgba(1, *rgb(196, 206, 238))
        path_poly(ctx, poly)
        ctx.set_source(g)
        ctx.fill()
        g = cairo.LinearGradient(0, 0, W, 0)
        g.add_color_stop_rgba(0, *rgb(20, 26, 70, 0.16))
        g.add_color_stop_rgba(1, *rgb(230, 235, 255, 0.10))
        path_poly(ctx, poly)
        ctx.set_source(g)
        ctx.fill()
        for x, y, r in self.drifts:
            soft_glow(ctx, x, y - 3, r, rgb(225, 232, 252)[:3], 0.16, sx=1.0, sy=0.16)
            soft_glow(ctx, x - r * 0.2, y + 4, r * 0.9, rgb(70, 84, 140)[:3], 0.10, sx=1.0, sy=0.12)

    def silhouette(self):
        return []

    def snow_surfaces(self):
        return []


class Tracks:
    """Life on the fields: wind-shaped drifts with a lit crest and a shaded
    lee, a sledge's two runner tracks curving down from the left, and a
    line of footprints crossing to the right-hand houses."""

    def __init__(self, seed=17):
        rng = random.Random(seed)
        self.drifts = []
        for x, y, length in ((60, 612, 150), (410, 604, 120), (700, 612, 140), (880, 640, 110),
                             (230, 636, 100), (560, 640, 90)):
            pts = []
            for i in range(13):
                t = i / 12.0
                pts.append((x + length * (t - 0.5), y - 7 * math.sin(t * math.pi) + rng.uniform(-0.6, 0.6)))
            self.drifts.append(pts)
        self.sledge = catmull_rom([(-10, 590), (80, 600), (190, 622), (280, 650), (330, 676)], 10)
        self.steps = []
        x, y = 470.0, 596.0
        for i in range(26):
            side = 1 if i % 2 else -1
            self.steps.append((x + side * 2.2, y + rng.uniform(-0.5, 0.5), 0.7 + 0.02 * i))
            x += 10.5 + rng.uniform(-1, 1)
            y += 2.1 + 0.06 * i + rng.uniform(-0.6, 0.6)

    def paint(self, ctx):
        for pts in self.drifts:
            # the shaded lee below the crest, then the crest's moonlit edge
            lee = pts + [(x - 6, y + 10) for x, y in reversed(pts)]
            g = cairo.LinearGradient(0, min(y for _, y in pts), 0, max(y for _, y in pts) + 10)
            g.add_color_stop_rgba(0, *rgb(70, 80, 140, 0.0))
            g.add_color_stop_rgba(0.4, *rgb(70, 80, 140, 0.22))
            g.add_color_stop_rgba(1, *rgb(70, 80, 140, 0.0))
            path_poly(ctx, lee)
            ctx.set_source(g)
            ctx.fill()
            ctx.set_line_width(1.6)
            ctx.set_source_rgba(*rgb(236, 238, 250, 0.55))
            ctx.move_to(*pts[0])
            for p in pts[1:]:
                ctx.line_to(*p)
            ctx.stroke()
        # the sledge's runners: two grooves, dark on their far side
        for off in (-4.5, 4.5):
            pts = [(x, y + off * 0.35) for x, y in self.sledge]
            ctx.set_line_width(1.4)
            ctx.set_source_rgba(*rgb(70, 78, 130, 0.55))
            ctx.move_to(*pts[0])
            for p in pts[1:]:
                ctx.line_to(p[0] + off, p[1])
            ctx.stroke()
            ctx.set_line_width(0.8)
            ctx.set_source_rgba(*rgb(230, 234, 250, 0.45))
            ctx.move_to(pts[0][0] + off, pts[0][1] + 1.2)
            for p in pts[1:]:
                ctx.line_to(p[0] + off, p[1] + 1.2)
            ctx.stroke()
        for x, y, s in self.steps:
            soft_glow(ctx, x, y, 4.2 * s, rgb(66, 74, 128)[:3], 0.6, sx=0.75, sy=0.5)

    def silhouette(self):
        return []

    def snow_surfaces(self):
        return []


class Path:
    """A trodden path from the foreground up to the church door."""

    def __init__(self, seed=11):
        # centre line and half width, from the bottom edge to the church door
        self.centre = catmull_rom([(585, 790, 92), (578, 740, 70), (545, 700, 52), (492, 660, 36), (440, 625, 26),
                                   (400, 598, 19), (368, 578, 14), (340, 563, 10), (326, 556, 8)], 8)
        rng = random.Random(seed)
        self.prints = []
        for i in range(70):
            t = rng.random()
            x, y, hw = self._at(t)
            side = rng.choice([-1, 1]) * rng.uniform(0.05, 0.5)
            self.prints.append((x + side * hw, y, hw))

    def _at(self, t):
        f = t * (len(self.centre) - 1)
        i = min(int(f), len(self.centre) - 2)
        u = f - i
        a, b = self.centre[i], self.centre[i + 1]
        return lerp(a[0], b[0], u), lerp(a[1], b[1], u), lerp(a[2], b[2], u)

    def outline(self):
        left = [(x - hw, y) for x, y, hw in self.centre]
        right = [(x + hw, y) for x, y, hw in reversed(self.centre)]
        return left + right

    def paint(self, ctx):
        poly = self.outline()
        g = cairo.LinearGradient(0, 556, 0, H)
        g.add_color_stop_rgba(0, *rgb(122, 128, 170))
        g.add_color_stop_rgba(1, *rgb(160, 166, 204))
        path_poly(ctx, poly)
        ctx.set_source(g)
        ctx.fill()
        # ruts and footprints
        for x, y, hw in self.prints:
            s = max(0.6, hw / 40.0)
            soft_glow(ctx, x, y, 4.5 * s, rgb(88, 94, 140)[:3], 0.45, sx=0.7, sy=1.0)
        # soft snow banks along both edges
        for sign in (-1, 1):
            edge = [(x + sign * hw, y) for x, y, hw in self.centre]
            ctx.set_line_width(1.0)
            for x, y in subdivide(edge, 5):
                hw = self._width_at(y)
                soft_glow(ctx, x + sign * hw * 0.12, y - 1, max(3, hw * 0.25), rgb(232, 238, 255)[:3], 0.22,
                          sx=1.2, sy=0.5)

    def _width_at(self, y):
        pts = sorted((yy, hw) for _, yy, hw in self.centre)
        return polyline_y(pts, y)

    def silhouette(self):
        return []

    def snow_surfaces(self):
        return []


class Bank:
    """The near snowbank, the broad ground where most falling snow lands."""

    def __init__(self, path):
        self.path = path

    def outline(self):
        return BANK_LINE + [(W + 10, H + 10), (-10, H + 10)]

    def paint(self, ctx):
        poly = self.outline()
        # the greys of the snow that settles here (see snow_grey)
        g = cairo.LinearGradient(0, 690, 0, H)
        g.add_color_stop_rgba(0, *snow_grey(0.95))
        g.add_color_stop_rgba(0.3, *snow_grey(0.55))
        g.add_color_stop_rgba(1, *snow_grey(0.3))
        path_poly(ctx, poly)
        ctx.set_source(g)
        ctx.fill()
        # lit crest and the blue shade just under it
        ctx.save()
        path_poly(ctx, poly)
        ctx.clip()
        crest = subdivide(BANK_LINE, 6)
        for x, y in crest:
            soft_glow(ctx, x, y + 1, 10, rgb(252, 252, 252)[:3], 0.16, sx=1.6, sy=0.5)
            soft_glow(ctx, x - 8, y + 20, 26, rgb(200, 200, 206)[:3], 0.10, sx=1.6, sy=0.4)
        ctx.restore()
        # the path runs on through the bank
        path_clip = self.path.outline()
        ctx.save()
        path_poly(ctx, poly)
        ctx.clip()
        path_poly(ctx, path_clip)
        ctx.set_source_rgba(*rgb(214, 214, 220, 0.85))
        ctx.fill()
        for x, y, hw in self.path.prints:
            if y > 690:
                soft_glow(ctx, x, y, 4.5 * max(0.6, hw / 40.0), rgb(176, 178, 190)[:3], 0.5, sx=0.7)
        ctx.restore()

    def silhouette(self):
        return [self.outline()]

    def snow_surfaces(self):
        return [self.outline()]


class Sparkles:
    """Glints of moonlight in the near snow."""

    def __init__(self, seed=5):
        rng = random.Random(seed)
        self.points = []
        while len(self.points) < 160:
            x, y = rng.uniform(0, W), rng.uniform(560, H)
            self.points.append((x, y, rng.uniform(0.3, 1.0)))

    def paint(self, ctx):
        for x, y, a in self.points:
            soft_glow(ctx, x, y, 1.6, (1, 1, 1), 0.55 * a)

    def silhouette(self):
        return []

    def snow_surfaces(self):
        return []


# ----------------------------------------------------------------------------
# Buildings


class House:
    """A house seen from the front: walls, a snow-covered roof whose face
    looks up and towards the viewer (so snow lies all over it), chimneys,
    windows with sills, a door, and a drift along its foot.

    kind 'gable': a side-gabled roof whose ridge runs along the house;
    kind 'front': the gable faces the viewer and one roof slope and the side
    wall recede to the right."""

    def __init__(self, x0, x1, base, wall_h, roof_h, wall, roof, kind='gable', depth=0, windows=(),
                 chimneys=(), door=None, seed=0, haze=0.0, smoke=(), catch=1.0):
        self.x0, self.x1, self.base, self.wall_h, self.roof_h = x0, x1, base, wall_h, roof_h
        self.wall, self.roof, self.kind, self.depth = wall, roof, kind, depth
        self.rng = random.Random(seed)
        self.haze = haze
        self.door = door
        self.smoke = smoke
        # how much of its bands' depth catches snow: less on a house with a
        # tree below it, so that flakes get through to the tree
        self.catch = catch
        eave = base - wall_h
        self.eave = eave
        ov = max(5.0, (x1 - x0) * 0.05)
        if kind == 'gable':
            inset = roof_h * 0.55
            self.walls = [rect(x0, eave, x1, base)]
            self.roof_face = [(x0 - ov, eave + 2), (x0 + inset, eave - roof_h), (x1 - inset, eave - roof_h),
                              (x1 + ov, eave + 2)]
            self.roof_edges = [[(x0 - ov, eave + 2), (x0 + inset, eave - roof_h), (x1 - inset, eave - roof_h),
                                (x1 + ov, eave + 2)]]
            self.gable_tri = None
            self.side_wall = None
        else:
            mid = (x0 + x1) / 2.0
            apex = (mid, eave - roof_h)
            dx, dy = depth, -depth * 0.28
            self.walls = [rect(x0, eave, x1, base)]
            self.gable_tri = [(x0, eave), apex, (x1, eave)]
            self.side_wall = [(x1, eave), (x1 + dx, eave + dy), (x1 + dx, base + dy), (x1, base)]
            s = roof_h / (mid - x0)  # slope of the gable edges
            self.roof_face = [(apex[0], apex[1]), (apex[0] + dx, apex[1] + dy), (x1 + dx + ov, eave + dy + ov * s),
                              (x1 + ov, eave + ov * s)]
            self.roof_edges = [[(x0 - ov, eave + ov * s), apex, (apex[0] + dx, apex[1] + dy)]]
        self.windows = list(windows)
        self.chimneys = []
        for cx, cw, ch in chimneys:
            top_y = self._roof_top_at(cx) - ch
            bottom = self._roof_top_at(cx + cw) + 10
            self.chimneys.append((cx, cw, top_y, bottom))
        self.roof_caps = [snow_cap(e, 5.0, self.rng, droop=3.0, bumps=1.0) for e in self.roof_edges]
        self.chimney_caps = [snow_cap([(cx - 2, top), (cx + cw + 2, top)], 4.0, self.rng, droop=1.0, bumps=0.6)
                             for cx, cw, top, _ in self.chimneys]
        right = x1 + (depth if kind == 'front' else 0)
        right_base = base + (-depth * 0.28 if kind == 'front' else 0)
        self.drift_line = [(x0 - 6, base + 1), (x1, base + 1)] + ([(right + 4, right_base + 1)] if kind == 'front' else [(x1 + 6, base + 1)])
        self.drift = snow_cap(self.drift_line, 5.0, self.rng, droop=2.0, bumps=1.4)
        # the eave the snow's lip hangs over: along the front of a
        # side-gabled roof, along the receding side of a front-gabled one
        if kind == 'gable':
            self.eave_edge = [self.roof_face[0], self.roof_face[-1]]
        else:
            self.eave_edge = [self.roof_face[3], self.roof_face[2]]
        self.icicles = []
        (ex0, _), (ex1, _) = self.eave_edge
        for _ in range(max(2, int((ex1 - ex0) / 9))):
            ix = self.rng.uniform(ex0 + 3, ex1 - 3)
            self.icicles.append((ix, self.rng.uniform(2, 8)))

    def _roof_top_at(self, x):
        if self.kind == 'gable':
            return polyline_y(self.roof_edges[0], x)
        # on the receding slope: between the ridge and the eave
        return self.eave - self.roof_h * 0.45

    # -- geometry for the matte
    def silhouette(self):
        out = list(self.walls) + [self.roof_face] + self.roof_caps + [self.drift]
        if self.gable_tri:
            out.append(self.gable_tri)
        if self.side_wall:
            out.append(self.side_wall)
        for cx, cw, top, bottom in self.chimneys:
            out.append(rect(cx, top, cx + cw, bottom))
        out += self.chimney_caps
        for w in self.windows:
            out += w.silhouette()
        return out

    def snow_surfaces(self):
        # A distant house catches nothing: the flakes seen in front of it are
        # near the viewer and fall on to the near ground. Chimneys are warm
        # and keep no snow (and a narrow top would grow a tower of it).
        # The roof catches snow along its top edges and along the lip of
        # snow over its eave; flakes that get past both fall on to the sills,
        # the drift at the foot of the wall and the ground, as some would.
        if self.haze:
            return []
        out = []
        for e in self.roof_edges:
            out.append(band(subdivide(e, 2), 5 * self.catch, (ROOF_BAND - 5) * self.catch))
        out.append(band(subdivide(self.eave_edge, 2), (EAVE_BAND - 2) * self.catch, 2 * self.catch))
        if self.catch >= 1:
            for w in self.windows:
                out += w.snow_surfaces()
            out.append(band(self.drift_line, 4, DRIFT_BAND - 4))
        return out

    # -- painting
    def paint(self, ctx):
        x0, x1, base, eave = self.x0, self.x1, self.base, self.eave
        cast_shadow(ctx, (x0, base), (x1 + (self.depth if self.kind == 'front' else 0), base), self.wall_h + self.roof_h,
                    alpha=0.30)
        wall_lit = self.wall
        wall_shade = mix(self.wall, rgb(20, 24, 50), 0.45)
        for poly in self.walls:
            horizontal_fill(ctx, poly, wall_shade, wall_lit)
        if self.gable_tri:
            horizontal_fill(ctx, self.gable_tri, wall_shade, wall_lit)
        if self.side_wall:
            horizontal_fill(ctx, self.side_wall, mix(self.wall, rgb(255, 255, 255), 0.08),
                            mix(self.wall, rgb(230, 235, 255), 0.22))
        # boards or plaster texture
        ctx.save()
        for poly in self.walls + ([self.gable_tri] if self.gable_tri else []) + ([self.side_wall] if self.side_wall else []):
            path_poly(ctx, poly)
        ctx.clip()
        ctx.set_line_width(0.8)
        ctx.set_source_rgba(*rgb(10, 10, 20, 0.18))
        y = eave - self.roof_h
        while y < base:
            ctx.move_to(x0 - 2, y)
            ctx.line_to(x1 + self.depth + 2, y - 0.0)
            y += 6
        ctx.stroke()
        # shade under the eaves
        g = cairo.LinearGradient(0, eave, 0, eave + 16)
        g.add_color_stop_rgba(0, *rgb(10, 10, 30, 0.55))
        g.add_color_stop_rgba(1, *rgb(10, 10, 30, 0))
        ctx.set_source(g)
        ctx.rectangle(x0 - 2, eave - 30, x1 - x0 + self.depth + 4, 46)
        ctx.fill()
        # dark foot of the wall
        g = cairo.LinearGradient(0, base - 12, 0, base)
        g.add_color_stop_rgba(0, *rgb(10, 12, 30, 0))
        g.add_color_stop_rgba(1, *rgb(10, 12, 30, 0.45))
        ctx.set_source(g)
        ctx.rectangle(x0 - 2, base - 20, x1 - x0 + self.depth + 4, 22)
        ctx.fill()
        ctx.restore()
        # windows and their light, which also falls on the snow in front
        for w in self.windows:
            w.glow(ctx)
            if w.lit and w.y + w.h > base - 60:
                soft_glow(ctx, w.x + w.w / 2, base + 6, w.w * 1.6, rgb(255, 180, 100)[:3], 0.22, sy=0.3)
                if not self.haze:
                    window_light(ctx, w, base)
        for w in self.windows:
            w.paint(ctx)
        if self.door:
            self._paint_door(ctx)
        # chimney bodies behind the roof snow
        for (cx, cw, top, bottom), cap in zip(self.chimneys, self.chimney_caps):
            horizontal_fill(ctx, rect(cx, top, cx + cw, bottom), rgb(70, 44, 44), rgb(130, 80, 70))
            ctx.set_source_rgba(*rgb(20, 10, 10, 0.35))
            ctx.set_line_width(0.7)
            yy = top + 4
            while yy < bottom:
                ctx.move_to(cx, yy)
                ctx.line_to(cx + cw, yy)
                yy += 4
            ctx.stroke()
        # roof: snow over the whole face, the roof's own edge showing below it
        edge_col = mix(self.roof, rgb(10, 10, 20), 0.3)
        fill_poly(ctx, [(x, y + 4) for x, y in self.roof_face], edge_col)
        paint_snow(ctx, self.roof_face, lit=0.9)
        ctx.save()
        path_poly(ctx, self.roof_face)
        ctx.clip()
        # gentle ripples and the moon's sheen
        ys = [p[1] for p in self.roof_face]
        for i in range(7):
            yy = lerp(min(ys), max(ys), (i + 0.5) / 7)
            ctx.set_source_rgba(*rgb(170, 172, 182, 0.12))
            ctx.set_line_width(1.2)
            ctx.move_to(x0 - 20, yy)
            for xx in range(int(x0) - 20, int(x1 + self.depth) + 40, 10):
                ctx.line_to(xx, yy + 1.5 * math.sin(xx / 13.0 + i))
            ctx.stroke()
        g = cairo.LinearGradient(x0, 0, x1 + self.depth, 0)
        g.add_color_stop_rgba(0, *rgb(150, 150, 158, 0.22))
        g.add_color_stop_rgba(1, *rgb(255, 255, 255, 0.06))
        ctx.set_source(g)
        ctx.paint()
        ctx.restore()
        # front edge of the snow: thick lip over the eave, icicles
        lip = snow_cap(list(self.eave_edge), 3.0, self.rng, droop=3.5, bumps=0.8)
        paint_snow(ctx, lip, lit=1.0)
        for ix, il in self.icicles:
            # hanging from the lip's underside, which sags below the eave
            iy = polyline_y(list(self.eave_edge), ix)
            fill_poly(ctx, [(ix - 1.0, iy), (ix + 1.0, iy), (ix, iy + 2 + il)], rgb(222, 230, 244, 0.85))
        for cap in self.roof_caps:
            paint_snow(ctx, cap, lit=1.0)
        # chimney tops
        for (cx, cw, top, bottom), cap in zip(self.chimneys, self.chimney_caps):
            fill_poly(ctx, rect(cx - 2, top, cx + cw + 2, top + 3), rgb(60, 40, 40))
            paint_snow(ctx, cap, lit=1.0)
        # the drift along the foot
        paint_snow(ctx, self.drift, lit=0.85)
        if self.haze:
            ctx.save()
            for poly in self.silhouette():
                path_poly(ctx, poly)
            ctx.set_fill_rule(cairo.FILL_RULE_WINDING)
            ctx.set_source_rgba(*rgb(120, 130, 176, self.haze))
            ctx.fill()
            ctx.restore()

    def _paint_door(self, ctx):
        dx, dw, dh, lit = self.door
        y1 = self.base
        y0 = y1 - dh
        if lit:
            soft_glow(ctx, dx + dw / 2, y1 - dh / 2, dh * 1.1, rgb(255, 170, 80)[:3], 0.25)
            soft_glow(ctx, dx + dw / 2, y1 + 6, dw * 2.2, rgb(255, 170, 90)[:3], 0.25, sy=0.3)
        fill_poly(ctx, rect(dx - 2, y0 - 2, dx + dw + 2, y1), rgb(40, 28, 26))
        col0 = rgb(255, 200, 120) if lit else rgb(70, 40, 34)
        col1 = rgb(200, 110, 50) if lit else rgb(40, 24, 20)
        vertical_fill(ctx, rect(dx, y0, dx + dw, y1), col0, col1)
        ctx.set_source_rgba(*rgb(30, 20, 18, 0.8))
        ctx.set_line_width(1.0)
        ctx.move_to(dx + dw / 2, y0)
        ctx.line_to(dx + dw / 2, y1)
        ctx.stroke()
        # a small canopy with snow on it
        canopy = [(dx - 5, y0 - 4), (dx + dw + 5, y0 - 4), (dx + dw + 3, y0 - 1), (dx - 3, y0 - 1)]
        fill_poly(ctx, canopy, rgb(60, 40, 38))
        paint_snow(ctx, snow_cap([(dx - 5, y0 - 4), (dx + dw + 5, y0 - 4)], 3.0, self.rng, droop=1.0, bumps=0.5))

    def smoke_sources(self):
        return [(cx + cw / 2, top - 4) for i, (cx, cw, top, _) in enumerate(self.chimneys) if i in self.smoke]


class Church:
    """A stone church: a long nave with a snowy roof and tall lit windows,
    and a tower with a door, a clock, a belfry, a cornice and a spire."""

    def __init__(self, seed=3):
        self.rng = random.Random(seed)
        self.nave = House(356, 566, 552, 70, 52, rgb(150, 146, 160), rgb(70, 60, 70), kind='gable',
                          windows=[Window(x, 498, 16, 38, lit=True, arched=True, warmth=0.9, seed=40 + i)
                                   for i, x in enumerate((392, 436, 480, 524))], seed=31)
        self.tx0, self.tx1, self.tbase = 294, 358, 556
        self.cornice_y = 318
        self.belfry_top = 282
        self.spire_top = 170
        tx0, tx1 = self.tx0, self.tx1
        self.tower = rect(tx0, self.cornice_y, tx1, self.tbase)
        self.cornice = rect(tx0 - 6, self.cornice_y - 6, tx1 + 6, self.cornice_y)
        self.belfry = rect(tx0 + 4, self.belfry_top, tx1 - 4, self.cornice_y - 6)
        self.belfry_ledge = rect(tx0 - 2, self.belfry_top - 5, tx1 + 2, self.belfry_top)
        mid = (tx0 + tx1) / 2.0
        self.spire = [(tx0 + 2, self.belfry_top - 5), (mid, self.spire_top), (tx1 - 2, self.belfry_top - 5)]
        self.cross = [rect(mid - 1.5, self.spire_top - 26, mid + 1.5, self.spire_top + 2),
                      rect(mid - 8, self.spire_top - 19, mid + 8, self.spire_top - 16)]
        self.cornice_cap = snow_cap([(tx0 - 6, self.cornice_y - 6), (tx1 + 6, self.cornice_y - 6)], 4.0, self.rng,
                                    droop=2.0, bumps=0.8)
        self.belfry_cap = snow_cap([(tx0 - 2, self.belfry_top - 5), (tx1 + 2, self.belfry_top - 5)], 3.5, self.rng,
                                   droop=1.5, bumps=0.6)
        self.window = Window(mid - 9, 430, 18, 42, lit=True, arched=True, warmth=1.0, seed=51)
        self.drift_line = [(tx0 - 8, self.tbase + 1), (tx1 + 2, self.tbase + 1)]
        self.drift = snow_cap(self.drift_line, 5.0, self.rng, droop=2.0, bumps=1.2)

    def silhouette(self):
        out = self.nave.silhouette()
        out += [self.tower, self.cornice, self.belfry, self.belfry_ledge, self.spire] + self.cross
        out += [self.cornice_cap, self.belfry_cap, self.drift] + self.window.silhouette()
        return out

    def snow_surfaces(self):
        out = self.nave.snow_surfaces()
        # the tower hides the nave's left end; its own ledges catch snow
        return out

    def tower_snow(self):
        tx0, tx1 = self.tx0, self.tx1
        # The belfry ledge under the spire and the tower's window sill are
        # narrow tops that would grow tall heaps, as would the cornice: the
        # tower catches snow only at its foot.
        return [band(self.drift_line, 4, DRIFT_BAND - 4)]

    def paint(self, ctx):
        self.nave.paint(ctx)
        tx0, tx1, tbase = self.tx0, self.tx1, self.tbase
        mid = (tx0 + tx1) / 2.0
        cast_shadow(ctx, (tx0, tbase), (tx1, tbase), 260, alpha=0.30, lean=0.35)
        stone_lit, stone_shade = rgb(168, 164, 178), rgb(86, 88, 116)
        horizontal_fill(ctx, self.tower, stone_shade, stone_lit)
        # stone courses
        ctx.save()
        path_poly(ctx, self.tower)
        ctx.clip()
        ctx.set_source_rgba(*rgb(20, 20, 40, 0.22))
        ctx.set_line_width(0.8)
        y, row = self.cornice_y + 4, 0
        while y < tbase:
            ctx.move_to(tx0, y)
            ctx.line_to(tx1, y)
            off = 8 if row % 2 else 0
            for x in range(int(tx0) + off, int(tx1), 16):
                ctx.move_to(x, y)
                ctx.line_to(x, y + 7)
            y += 7
            row += 1
        ctx.stroke()
        g = cairo.LinearGradient(0, tbase - 16, 0, tbase)
        g.add_color_stop_rgba(0, *rgb(10, 12, 30, 0))
        g.add_color_stop_rgba(1, *rgb(10, 12, 30, 0.45))
        ctx.set_source(g)
        ctx.rectangle(tx0, tbase - 16, tx1 - tx0, 16)
        ctx.fill()
        ctx.restore()
        # clock
        ctx.arc(mid, 360, 13, 0, 2 * math.pi)
        ctx.set_source_rgba(*rgb(40, 34, 40))
        ctx.fill()
        soft_glow(ctx, mid, 360, 22, rgb(255, 220, 150)[:3], 0.18)
        ctx.arc(mid, 360, 11, 0, 2 * math.pi)
        ctx.set_source_rgba(*rgb(236, 226, 190))
        ctx.fill()
        ctx.set_source_rgba(*rgb(40, 30, 30))
        ctx.set_line_width(1.4)
        for a in range(12):
            ang = a * math.pi / 6
            ctx.move_to(mid + 8.5 * math.cos(ang), 360 + 8.5 * math.sin(ang))
            ctx.line_to(mid + 10 * math.cos(ang), 360 + 10 * math.sin(ang))
        ctx.stroke()
        ctx.set_line_width(1.6)
        ctx.move_to(mid, 360)
        ctx.line_to(mid, 352)   # twelve
        ctx.move_to(mid, 360)
        ctx.line_to(mid - 5, 360)   # nine
        ctx.stroke()
        self.window.glow(ctx)
        self.window.paint(ctx)
        # door: arched, lit, with a lamp-warm spill on the snow
        dw, dh = 22, 38
        dx0 = mid - dw / 2
        soft_glow(ctx, mid, tbase - 16, 50, rgb(255, 170, 80)[:3], 0.35)
        soft_glow(ctx, mid + 6, tbase + 8, 60, rgb(255, 180, 100)[:3], 0.30, sy=0.28)
        door = Window(dx0, tbase - dh, dw, dh, lit=True, arched=True, seed=77).outline()
        path_poly(ctx, [(x - 3 if x < mid else x + 3, y - 3) for x, y in door])
        ctx.set_source_rgba(*rgb(96, 90, 104))
        ctx.fill()
        g = cairo.LinearGradient(0, tbase - dh, 0, tbase)
        g.add_color_stop_rgba(0, *rgb(255, 214, 140))
        g.add_color_stop_rgba(1, *rgb(226, 126, 56))
        path_poly(ctx, door)
        ctx.set_source(g)
        ctx.fill()
        ctx.set_source_rgba(*rgb(90, 50, 30, 0.8))
        ctx.set_line_width(1.2)
        ctx.move_to(mid, tbase - dh + 4)
        ctx.line_to(mid, tbase)
        ctx.stroke()
        # cornice, belfry, spire
        fill_poly(ctx, self.cornice, rgb(110, 108, 130))
        fill_poly(ctx, rect(tx0 - 6, self.cornice_y - 1, tx1 + 6, self.cornice_y + 2), rgb(30, 30, 50, 0.5))
        horizontal_fill(ctx, self.belfry, stone_shade, stone_lit)
        for ox in (tx0 + 10, mid + 3):
            op = Window(ox, self.belfry_top + 6, 15, 24, lit=False, arched=True, seed=9).outline()
            fill_poly(ctx, op, rgb(22, 20, 36))
            ctx.set_source_rgba(*rgb(80, 70, 80, 0.9))
            ctx.set_line_width(1.0)
            for k in range(4):
                ctx.move_to(ox + 1, self.belfry_top + 14 + k * 4)
                ctx.line_to(ox + 14, self.belfry_top + 12 + k * 4)
            ctx.stroke()
        fill_poly(ctx, self.belfry_ledge, rgb(104, 102, 124))
        left = [self.spire[0], self.spire[1], (mid, self.belfry_top - 5)]
        right = [(mid, self.belfry_top - 5), self.spire[1], self.spire[2]]
        fill_poly(ctx, left, rgb(44, 50, 74))
        fill_poly(ctx, right, rgb(78, 88, 120))
        # snow clinging in flecks on the spire's lit face, more towards its foot
        ctx.save()
        path_poly(ctx, self.spire)
        ctx.clip()
        rng = random.Random(17)
        for _ in range(60):
            u = rng.random() ** 0.6
            y = lerp(self.spire_top + 12, self.belfry_top - 6, u)
            hw = (tx1 - tx0) / 2 * (y - self.spire_top) / (self.belfry_top - self.spire_top)
            x = mid + rng.uniform(-0.2, 1.0) * hw
            length = rng.uniform(2, 6)
            ctx.set_source_rgba(*rgb(205, 214, 242, rng.uniform(0.15, 0.45) * (0.4 if x < mid else 1.0)))
            ctx.set_line_width(rng.uniform(0.8, 1.6))
            ctx.move_to(x, y)
            ctx.line_to(x + length, y + length * 0.35)
            ctx.stroke()
        ctx.restore()
        for c in self.cross:
            fill_poly(ctx, c, rgb(60, 54, 50))
        fill_poly(ctx, rect(mid, self.spire_top - 26, mid + 1.5, self.spire_top + 2), rgb(190, 170, 120))
        paint_snow(ctx, self.belfry_cap, lit=1.0)
        paint_snow(ctx, self.cornice_cap, lit=1.0)
        paint_snow(ctx, self.drift, lit=0.85)


class ChurchTower:
    """The tower's snow ledges enter the matte after the nave (the tower
    stands in front of the nave's end)."""

    def __init__(self, church):
        self.church = church

    def paint(self, ctx):
        pass

    def silhouette(self):
        c = self.church
        return [c.tower, c.cornice, c.belfry, c.belfry_ledge, c.spire, c.cornice_cap, c.belfry_cap, c.drift] + c.cross

    def snow_surfaces(self):
        return self.church.tower_snow()


class Smoke:
    def __init__(self, sources, seed=13):
        rng = random.Random(seed)
        self.puffs = []
        for sx, sy in sources:
            phase = rng.uniform(0, 6.28)
            for i in range(70):
                t = (i / 69.0) ** 1.2
                r = 3 + 15 * t
                x = sx + 10 * t * math.sin(t * 5 + phase) + 85 * t * t + rng.uniform(-0.5, 0.5) * r
                y = sy - 95 * t - 15 * t * t + rng.uniform(-0.4, 0.4) * r
                self.puffs.append((x, y, r * rng.uniform(0.8, 1.3), 0.20 * (1 - t) ** 1.5 + 0.01))

    def paint(self, ctx):
        for x, y, r, a in self.puffs:
            soft_glow(ctx, x, y, r, rgb(186, 192, 214)[:3], a)

    def silhouette(self):
        return []

    def snow_surfaces(self):
        return []


# ----------------------------------------------------------------------------
# Pines, fence and lamps


class Pine:
    """A pine with tiers of drooping branches, snow on each tier's upper
    side, and a shadow on the snow."""

    def __init__(self, x, base, height, width, tiers=6, seed=0, haze=0.0, shadow=True, lights=False):
        self.x, self.base, self.height, self.width = x, base, height, width
        self.lights = lights
        self.rng = random.Random(seed)
        self.haze, self.shadow = haze, shadow
        # each tree its own green (bluer or yellower, darker or lighter) and
        # its own habit: how far its tiers droop and how they narrow
        self.tone = (self.rng.uniform(-10, 10), self.rng.uniform(-8, 8))
        self.droop = self.rng.uniform(0.9, 1.4)
        self.taper = self.rng.uniform(0.85, 1.1)
        trunk_h = height * 0.10
        self.trunk = rect(x - width * 0.05, base - trunk_h - 6, x + width * 0.05, base)
        top = base - height
        bottom = base - trunk_h
        self.tiers = []
        spacing = (bottom - top) / (tiers + 0.6)
        self.cap_thick = max(3.0, min(7.0, width / 22.0))
        for i in range(tiers):
            t0 = i / max(1, tiers - 1)
            # tier i (0 at the bottom): its drooping tips, half width and apex
            tip_y = bottom - i * spacing
            hw = width / 2 * (1.0 - 0.78 * t0 ** self.taper) * self.rng.uniform(0.88, 1.1)
            tier_h = max(hw * 0.85, spacing * 1.35)
            apex_y = top if i == tiers - 1 else max(top + spacing * 0.3, tip_y - tier_h)
            self.tiers.append(self._tier(apex_y, tip_y, hw))

    def _tier(self, apex_y, tip_y, hw):
        x = self.x
        rng = self.rng
        lean = rng.uniform(-0.04, 0.04) * hw
        ax = x + lean
        # upper edges: from the apex out to each drooping tip, slightly convex
        right_edge, left_edge = [], []
        n = 8
        for k in range(n + 1):
            t = k / n
            sag = math.sin(t * math.pi) * (tip_y - apex_y) * 0.10
            right_edge.append((ax + hw * t, apex_y + (tip_y - apex_y) * t ** self.droop - sag))
            left_edge.append((ax - hw * t, apex_y + (tip_y - apex_y) * t ** self.droop - sag))
        # underside: ragged, hanging needles between tips
        under = []
        m = max(4, int(hw / 6))
        for k in range(m + 1):
            t = k / m
            xx = ax + hw - 2 * hw * t
            yy = tip_y - (tip_y - apex_y) * 0.18 * math.sin(t * math.pi) + rng.uniform(-2, 3)
            if 0 < k < m and k % 2 == 1:
                yy += (tip_y - apex_y) * 0.12
            under.append((xx, yy))
        outline = right_edge + under[1:-1] + list(reversed(left_edge))
        ct = self.cap_thick
        caps = [snow_cap(list(reversed(left_edge[1:])), ct * 0.85, rng, droop=ct * 0.5, bumps=ct * 0.25),
                snow_cap(right_edge[1:], ct, rng, droop=ct * 0.5, bumps=ct * 0.25)]
        return {'outline': outline, 'left': left_edge, 'right': right_edge, 'caps': caps,
                'apex': (ax, apex_y), 'tip_y': tip_y, 'hw': hw}

    def silhouette(self):
        out = [self.trunk]
        for t in self.tiers:
            out.append(t['outline'])
            out += t['caps']
        return out

    def snow_surfaces_by_tier(self):
        """Bands along each tier's upper edges, from a little way out from
        its apex to the tips: a sharp top would grow a tower of snow. A
        distant tree catches nothing."""
        out = []
        for i, t in enumerate(self.tiers):
            if self.haze:
                out.append([])
                continue
            # the top and the narrow tiers under it catch nothing (a narrow
            # top grows a tall heap), the next ones a thinner band
            if i == len(self.tiers) - 1 or t['hw'] < NARROW_TIER:
                out.append([])
                continue
            skip, up = (4, 2) if i == len(self.tiers) - 2 or t['hw'] < 1.5 * NARROW_TIER else (2, 4)
            out.append([band(subdivide(list(reversed(t['left'][skip:])), 2), up, BRANCH_BAND - 4),
                        band(subdivide(t['right'][skip:], 2), up, BRANCH_BAND - 4)])
        return out

    def matte(self, fill):
        """Draws itself into the matte: each tier hides the snow of the tier
        below it, then adds its own."""
        fill(self.trunk, 0)
        for t, surfaces in zip(self.tiers, self.snow_surfaces_by_tier()):
            fill(t['outline'], 0)
            for c in t['caps']:
                fill(c, 0)
            for s in surfaces:
                fill(s, 255)

    def snow_surfaces(self):
        return [s for tier in self.snow_surfaces_by_tier() for s in tier]

    def paint(self, ctx):
        x, base = self.x, self.base
        if self.shadow:
            ctx.save()
            ctx.translate(x, base)
            ctx.scale(1.0, 0.16)
            g = cairo.LinearGradient(0, 0, -self.height * 0.8, 0)
            g.add_color_stop_rgba(0, *rgb(30, 40, 90, 0.30))
            g.add_color_stop_rgba(1, *rgb(30, 40, 90, 0.0))
            ctx.move_to(self.width * 0.1, 0)
            ctx.line_to(-self.height * 0.8, -self.width * 0.3 / 0.16 * 0.16)
            ctx.line_to(-self.height * 0.8, self.width * 2.2)
            ctx.line_to(-self.width * 0.1, self.width * 0.5)
            ctx.close_path()
            ctx.set_source(g)
            ctx.fill()
            ctx.restore()
        horizontal_fill(ctx, self.trunk, rgb(40, 26, 22), rgb(86, 60, 46))
        for i, t in enumerate(self.tiers):
            hw = t['hw']
            ax, ay = t['apex']
            poly = t['outline']
            g = cairo.LinearGradient(ax - hw, 0, ax + hw, 0)
            dr, db = self.tone
            g.add_color_stop_rgba(0, *rgb(12 + dr * 0.4, 30 + db * 0.3, 34 - dr * 0.3))
            g.add_color_stop_rgba(0.55, *rgb(22 + dr * 0.7, 50 + db * 0.6, 48 - dr * 0.5))
            g.add_color_stop_rgba(1, *rgb(44 + dr, 78 + db, 70 - dr * 0.7))
            path_poly(ctx, poly)
            ctx.set_source(g)
            ctx.fill_preserve()
            # darker underside
            g = cairo.LinearGradient(0, ay, 0, t['tip_y'] + 6)
            g.add_color_stop_rgba(0, *rgb(0, 0, 0, 0))
            g.add_color_stop_rgba(0.7, *rgb(0, 6, 14, 0.15))
            g.add_color_stop_rgba(1, *rgb(0, 6, 14, 0.55))
            ctx.set_source(g)
            ctx.fill()
            # needle strokes
            ctx.save()
            path_poly(ctx, poly)
            ctx.clip()
            ctx.set_line_width(0.9)
            for k in range(int(hw * 1.2)):
                px = ax + self.rng.uniform(-hw, hw)
                py = self.rng.uniform(ay + 4, t['tip_y'])
                ctx.set_source_rgba(*rgb(70, 110, 96, 0.25) if px > ax else rgb(6, 16, 20, 0.35))
                ctx.move_to(px, py)
                ctx.line_to(px + (3 if px > ax else -3), py + 4)
                ctx.stroke()
            ctx.restore()
            for c, lit in zip(t['caps'], (0.75, 1.0)):
                paint_snow(ctx, c, lit=lit)
        if self.lights:
            _pine_paint_lights(self, ctx)
        if self.haze:
            ctx.save()
            for p in self.silhouette():
                path_poly(ctx, p)
            ctx.set_fill_rule(cairo.FILL_RULE_WINDING)
            ctx.set_source_rgba(*rgb(120, 130, 176, self.haze))
            ctx.fill()
            ctx.restore()


def _pine_paint_lights(self, ctx):
    """The village Christmas tree: strings of small coloured lights along
    the tiers and a golden star on top."""
    rng = random.Random(99)
    colours = [(255, 200, 90), (255, 90, 70), (120, 170, 255), (255, 230, 150), (140, 230, 140)]
    for t in self.tiers[:-1]:
        ax, ay = t['apex']
        for k in range(max(3, int(t['hw'] / 5))):
            u = (k + 0.5) / max(3, int(t['hw'] / 5))
            x = ax - t['hw'] * 0.9 + 1.8 * t['hw'] * u
            y = t['tip_y'] - 4 - 3 * math.sin(u * math.pi) + rng.uniform(-1.5, 1.5)
            c = rgb(*rng.choice(colours))[:3]
            soft_glow(ctx, x, y, 6, c, 0.45)
            soft_glow(ctx, x, y, 1.6, (1, 1, 1), 0.9)
    ax, ay = self.tiers[-1]['apex']
    soft_glow(ctx, ax, ay - 3, 26, rgb(255, 210, 120)[:3], 0.5)
    ctx.save()
    ctx.translate(ax, ay - 3)
    ctx.move_to(0, -7)
    for i in range(1, 10):
        r = 7 if i % 2 == 0 else 3
        a = -math.pi / 2 + i * math.pi / 5
        ctx.line_to(r * math.cos(a), r * math.sin(a))
    ctx.close_path()
    ctx.set_source_rgba(*rgb(255, 222, 130))
    ctx.fill()
    ctx.restore()


class Fence:
    """A wooden fence along a ground line: posts with snow on their tops and
    two rails with snow along their upper sides."""

    def __init__(self, x0, x1, y0, y1, post_h=44, spacing=38, seed=0):
        self.rng = random.Random(seed)
        n = max(1, int(round((x1 - x0) / spacing)))
        self.posts = []
        for i in range(n + 1):
            x = lerp(x0, x1, i / n) + self.rng.uniform(-2, 2)
            base = lerp(y0, y1, i / n)
            h = post_h + self.rng.uniform(-3, 3)
            self.posts.append((x, base, h))
        self.rails = []
        for frac in (0.25, 0.62):
            line = [(x, base - h * (1 - frac) - 0.0) for x, base, h in self.posts]
            line = [(x, lerp(y0, y1, (x - x0) / (x1 - x0)) - post_h * (1 - frac)) for x, _, _ in self.posts]
            self.rails.append(line)
        self.rail_h = 5
        self.post_w = 7
        self.post_caps = [snow_cap([(x - 4.5, base - h), (x + 4.5, base - h)], 4.0, self.rng, droop=0.5, bumps=0.4)
                          for x, base, h in self.posts]
        self.rail_caps = [snow_cap([(p[0] - 0.5, p[1]) for p in rail], 2.6, self.rng, droop=0.6, bumps=0.5)
                          for rail in self.rails]

    def rail_poly(self, rail):
        return [(x, y) for x, y in rail] + [(x, y + self.rail_h) for x, y in reversed(rail)]

    def silhouette(self):
        out = [self.rail_poly(r) for r in self.rails]
        for x, base, h in self.posts:
            out.append(rect(x - self.post_w / 2, base - h, x + self.post_w / 2, base))
        return out + self.post_caps + self.rail_caps

    def snow_surfaces(self):
        out = []
        for rail in self.rails:
            out.append(band(rail, 2, RAIL_BAND - 2))
        for x, base, h in self.posts:
            out.append(rect(x - 4.5, base - h - 2, x + 4.5, base - h + RAIL_BAND - 2))
        return out

    def paint(self, ctx):
        for x, base, h in self.posts:
            ctx.save()
            ctx.translate(x, base)
            ctx.scale(1, 0.22)
            g = cairo.LinearGradient(0, 0, -h * 0.9, 0)
            g.add_color_stop_rgba(0, *rgb(30, 40, 90, 0.28))
            g.add_color_stop_rgba(1, *rgb(30, 40, 90, 0))
            ctx.rectangle(-h * 0.9, -3, h * 0.9, 10)
            ctx.set_source(g)
            ctx.fill()
            ctx.restore()
        for rail, cap in zip(self.rails, self.rail_caps):
            vertical_fill(ctx, self.rail_poly(rail), rgb(104, 82, 66), rgb(52, 38, 32),
                          min(p[1] for p in rail), max(p[1] for p in rail) + self.rail_h)
        for (x, base, h), cap in zip(self.posts, self.post_caps):
            poly = rect(x - self.post_w / 2, base - h, x + self.post_w / 2, base)
            horizontal_fill(ctx, poly, rgb(46, 32, 28), rgb(112, 88, 70))
            ctx.set_source_rgba(*rgb(20, 12, 10, 0.4))
            ctx.set_line_width(0.6)
            ctx.move_to(x - 1, base - h + 6)
            ctx.line_to(x - 0.5, base - 4)
            ctx.stroke()
        for cap in self.rail_caps:
            paint_snow(ctx, cap, lit=1.0)
        for cap in self.post_caps:
            paint_snow(ctx, cap, lit=1.0)
        # drifts against the posts
        for x, base, h in self.posts:
            soft_glow(ctx, x + 2, base - 1, 9, rgb(232, 238, 255)[:3], 0.55, sx=1.3, sy=0.5)


class Lamp:
    """A street lamp: an iron post, a lantern with warm light, a snowy cap,
    a halo and a pool of light on the snow."""

    def __init__(self, x, base, height, scale=1.0, seed=0):
        self.x, self.base, self.height, self.s = x, base, height, scale
        self.rng = random.Random(seed)
        s = scale
        self.lantern_y = base - height
        ly = self.lantern_y
        self.post = rect(x - 2.5 * s, ly + 14 * s, x + 2.5 * s, base)
        self.foot = rect(x - 5 * s, base - 10 * s, x + 5 * s, base)
        self.lantern = [(x - 7 * s, ly), (x + 7 * s, ly), (x + 5 * s, ly + 16 * s), (x - 5 * s, ly + 16 * s)]
        self.roof = [(x - 10 * s, ly + 1 * s), (x, ly - 8 * s), (x + 10 * s, ly + 1 * s)]
        self.cap = snow_cap([(x - 10 * s, ly + 0.5 * s), (x - 3 * s, ly - 6 * s), (x + 3 * s, ly - 6 * s),
                             (x + 10 * s, ly + 0.5 * s)], 2.5 * s, self.rng, droop=0.6, bumps=0.3)

    def light_pool(self, ctx):
        soft_glow(ctx, self.x, self.base + 3, self.height * 1.3, rgb(255, 190, 110)[:3], 0.36, sy=0.26)
        soft_glow(ctx, self.x, self.base + 2, self.height * 0.5, rgb(255, 214, 150)[:3], 0.30, sy=0.24)

    def silhouette(self):
        return [self.post, self.foot, self.lantern, self.roof, self.cap]

    def snow_surfaces(self):
        x, ly, s = self.x, self.lantern_y, self.s
        return [band([(x - 10 * s, ly + 1 * s), (x - 3 * s, ly - 6 * s), (x + 3 * s, ly - 6 * s), (x + 10 * s, ly + 1 * s)],
                     3 * s, LEDGE_BAND - 1)]

    def paint(self, ctx):
        s = self.s
        x, ly = self.x, self.lantern_y
        self.light_pool(ctx)
        soft_glow(ctx, x, ly + 8 * s, 90 * s, rgb(255, 190, 110)[:3], 0.35)
        soft_glow(ctx, x, ly + 8 * s, 28 * s, rgb(255, 220, 160)[:3], 0.55)
        horizontal_fill(ctx, self.post, rgb(20, 20, 28), rgb(70, 70, 84))
        horizontal_fill(ctx, self.foot, rgb(20, 20, 28), rgb(60, 60, 74))
        g = cairo.RadialGradient(x, ly + 8 * s, 1, x, ly + 8 * s, 10 * s)
        g.add_color_stop_rgba(0, *rgb(255, 250, 220))
        g.add_color_stop_rgba(1, *rgb(255, 190, 90))
        path_poly(ctx, self.lantern)
        ctx.set_source(g)
        ctx.fill()
        ctx.set_source_rgba(*rgb(30, 30, 36))
        ctx.set_line_width(1.2 * s)
        path_poly(ctx, self.lantern)
        ctx.stroke()
        ctx.move_to(x, ly)
        ctx.line_to(x, ly + 16 * s)
        ctx.stroke()
        fill_poly(ctx, self.roof, rgb(30, 30, 38))
        paint_snow(ctx, self.cap, lit=1.0)


class Vignette:
    """The edges of the night fall a little darker, drawing the eye to the
    village."""

    def paint(self, ctx):
        g = cairo.RadialGradient(W * 0.48, H * 0.56, 260, W * 0.48, H * 0.56, 760)
        g.add_color_stop_rgba(0, *rgb(4, 6, 20, 0))
        g.add_color_stop_rgba(0.6, *rgb(4, 6, 20, 0.16))
        g.add_color_stop_rgba(1, *rgb(4, 6, 20, 0.42))
        ctx.set_source(g)
        ctx.paint()

    def silhouette(self):
        return []

    def snow_surfaces(self):
        return []


# ----------------------------------------------------------------------------
# The scene, back to front


def build_scene():
    far = Hills(ridge(402, [(16, 150, 1.0), (9, 63, 2.0), (4, 23, 0.4)]),
                rgb(100, 110, 152), rgb(84, 96, 140), rgb(180, 190, 226))
    mid = Hills(ridge(446, [(12, 110, 3.0), (6, 41, 0.7)]),
                rgb(66, 80, 122), rgb(60, 74, 116), rgb(160, 172, 214), forest=230, seed=21, tree_h=(9, 20))
    near_forest = Hills(ridge(474, [(6, 90, 1.3), (4, 33, 0.2)]),
                        rgb(54, 66, 106), rgb(70, 84, 128), rgb(150, 162, 206), forest=140, seed=22, tree_h=(14, 28))

    path = Path()
    church = Church()

    far_houses = [
        House(40, 118, 524, 34, 26, rgb(116, 104, 118), rgb(60, 50, 60), kind='gable',
              windows=[Window(56, 500, 9, 11, lit=True, seed=60, scale=0.6), Window(92, 500, 9, 11, lit=False, seed=61, scale=0.6)],
              chimneys=[(92, 7, 14)], seed=61, haze=0.22, smoke=(0,)),
        House(880, 946, 520, 36, 24, rgb(118, 112, 130), rgb(60, 50, 60), kind='front', depth=26,
              windows=[Window(903, 494, 10, 13, lit=True, seed=62, scale=0.6)], seed=62, haze=0.22),
    ]
    cottage = House(134, 276, 566, 62, 46, rgb(132, 82, 66), rgb(70, 40, 40), kind='gable',
                    windows=[Window(150, 520, 22, 24, lit=True, seed=70), Window(194, 520, 22, 24, lit=False, seed=71),
                             Window(240, 520, 22, 24, lit=True, warmth=0.8, seed=72)],
                    chimneys=[(236, 12, 30)], door=None, seed=71, smoke=(0,))
    tall = House(598, 672, 556, 96, 52, rgb(158, 148, 150), rgb(60, 50, 60), kind='front', depth=44,
                 windows=[Window(610, 476, 18, 24, lit=True, seed=80), Window(643, 476, 18, 24, lit=True, seed=81, warmth=0.7),
                          Window(626, 431, 14, 20, lit=False, seed=82), Window(610, 516, 18, 24, lit=False, seed=83)],
                 chimneys=[(690, 11, 26)], door=(641, 18, 32, True), seed=81, smoke=(0,))
    right = House(742, 880, 572, 64, 44, rgb(92, 104, 126), rgb(56, 46, 54), kind='gable',
                  windows=[Window(758, 524, 22, 24, lit=True, seed=90), Window(842, 524, 22, 24, lit=True, warmth=0.75, seed=91)],
                  chimneys=[(770, 12, 28), (846, 10, 22)], door=(800, 20, 36, True), seed=91, smoke=(1,),
                  catch=0.4)

    smoke = Smoke(sum((h.smoke_sources() for h in far_houses + [cottage, tall, right]), []))

    elements = [Sky(), Stars(), Clouds(), Moon(), MoonCloud(), far, Mist(412, 26, 0.18), mid, Mist(452, 22, 0.16), near_forest,
                Field(), Mist(486, 14, 0.12), Tracks(), path]
    elements += far_houses
    elements += [Pine(24, 524, 70, 38, tiers=5, seed=200, haze=0.2),
                 Pine(862, 520, 64, 34, tiers=5, seed=201, haze=0.2),
                 Pine(974, 528, 84, 44, tiers=6, seed=202, haze=0.15)]
    elements += [church, ChurchTower(church)]
    elements += [Pine(584, 556, 110, 52, tiers=6, seed=210, lights=True),
                 Pine(716, 566, 90, 46, tiers=6, seed=211),
                 Lamp(372, 578, 70, scale=0.75, seed=300)]
    elements += [cottage, tall, right, smoke,
                 Pine(112, 574, 120, 60, tiers=7, seed=212),
                 Pine(304, 598, 70, 38, tiers=5, seed=213),
                 Pine(900, 604, 150, 72, tiers=7, seed=214),
                 Sparkles()]
    elements += [Bank(path),
                 Fence(150, 478, 688, 676, seed=400),
                 Fence(668, 892, 684, 694, seed=401),
                 Lamp(640, 700, 126, scale=1.15, seed=301),
                 Pine(60, 782, 390, 168, tiers=9, seed=220),
                 Pine(988, 776, 330, 150, tiers=8, seed=221),
                 Pine(836, 740, 150, 76, tiers=6, seed=222),
                 Vignette()]
    return elements


# ----------------------------------------------------------------------------
# The two renderers


def render_picture(elements):
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, W, H)
    ctx = cairo.Context(surface)
    ctx.set_antialias(cairo.ANTIALIAS_BEST)
    for e in elements:
        ctx.save()
        e.paint(ctx)
        ctx.restore()
    surface.flush()
    return surface


def render_matte(elements):
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, W, H)
    ctx = cairo.Context(surface)
    ctx.set_antialias(cairo.ANTIALIAS_NONE)
    ctx.set_source_rgb(0, 0, 0)
    ctx.paint()

    def fill(poly, value):
        path_poly(ctx, poly)
        v = value / 255.0
        ctx.set_source_rgb(v, v, v)
        ctx.fill()

    for e in elements:
        if hasattr(e, 'matte'):
            e.matte(fill)
            continue
        for poly in e.silhouette():
            fill(poly, 0)
        for poly in e.snow_surfaces():
            fill(poly, 255)
    surface.flush()
    return surface
