#include "scene/flakes.h"

#include <algorithm>
#include <cmath>

namespace snow {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int sprite_size = 3;
constexpr std::int64_t modulus = 2147483647;

// a^k mod m: k generator steps in one multiplication.
constexpr std::int64_t jump(int k) {
    std::int64_t r = 1;
    for (int i = 0; i < k; ++i) r = r * 48271 % modulus;
    return r;
}

constexpr std::int64_t jump_2 = jump(2);    // the phase draw
constexpr std::int64_t jump_5 = jump(5);    // to the high half of the reset's y draw
constexpr std::int64_t jump_16 = jump(16);  // a waiting flake's whole visit

// s * a^k mod m, for a state s in 1..m-1.
inline std::int32_t advance(std::int32_t s, std::int64_t ak) {
    std::uint64_t p = std::uint64_t(s) * std::uint64_t(ak);
    p = (p & 0x7FFFFFFFu) + (p >> 31);
    p = (p & 0x7FFFFFFFu) + (p >> 31);
    return std::int32_t(p);
}

// One flake's visit after it has been counted: swing, move, recycle, settle,
// draw. Every draw in the order the snowfall depends on.
inline void step_flake(snow_world& w, snowflake& f) {
    random_source& rng = w.rng;
    const int W = w.W, H = w.H;
    int ix = 0, iy = 0;

    f.sinus = float(double(f.sinus) + rng.rnd(0, 3));
    f.x = float((double(f.x) + double(f.dirx)) + 0.5 * std::sin(double(f.sinus) * (pi / 180)));
    f.y = float(double(f.y) + double(f.diry));

    // Past the bottom, or still above the top: fresh values. A flake reset
    // past the bottom is above the top at once and is reset again.
    if (double(f.y) > double(H - 1)) reset_flake(w, f);
    if (double(f.y) < 0) reset_flake(w, f);

    // Settle on a blocked cell.
    if (f.y >= 0 && f.x >= 0 && double(f.x) < double(W) && double(f.y) < double(H)) {
        ix = int(f.x);
        iy = int(f.y);
        const int m = rng.rand(-1, 1);
        if (ix < m) ix = ix + W - m;
        if (ix > W - m) ix = ix - (W - m - 1);
        ix = std::clamp(ix, 1, W - 2);
        iy = std::clamp(iy, 1, H - 2);

        if (w.grid.at(ix, iy) != 0 && rng.rnd(0, 1) > double(0.8f)) {
            reset_flake(w, f);

            // The snow grows up and sideways, never down.
            if (iy - 1 > 0) w.grid.at(ix, iy - 1) = 1;
            if (ix - 1 > 0) w.grid.at(ix - 1, iy) = 1;
            if (ix + 1 < W - 1) w.grid.at(ix + 1, iy) = 1;

            const std::uint32_t c = pack_argb(f.col, f.col, f.col, f.col);
            write_pixel(w.background, ix, iy, c);
            if (rng.rnd(0, 1) > 0.75) {
                write_pixel(w.background, ix - 1, iy, c);
                write_pixel(w.background, ix, iy + 1, c);
            }
            if (rng.rnd(0, 1) > 0.75) {
                write_pixel(w.background, ix + 1, iy, c);
                write_pixel(w.background, ix, iy - 1, c);
            }
        }
    }

    // Draw it, inside the margins. Here the settle test has run on this
    // visit with no reset after it, so ix, iy are the flake's pixel.
    if (double(f.y) > 1 && double(f.y) < double(H - 2) && double(f.x) > 1 && double(f.x) < double(W - 2)) {
        w.sprites.push_back(sprite_draw{ix - 1, iy - 1, int(f.style * sprite_size), 0, sprite_size, sprite_size});
    }
}

// Perhaps a batch of new flakes after the pass; they first move next frame.
inline void spawn(snow_world& w, std::int32_t count) {
    const std::int32_t n = w.rng.rand(1, 100);
    if (count + n <= max_flakes && w.rng.rnd(0, 1) > 0.5) add_flakes(w, n);
}

// The values of a stale flake: those of the reset made in the visit that
// started at generator state `start`, after that visit's phase draw.
inline void materialise(snow_world& w, snowflake& f, std::int32_t start) {
    const random_source saved = w.rng;
    w.rng.s = advance(start, jump_2);
    reset_flake(w, f);
    w.rng = saved;
}

// The y and fall of the reset made in the visit that started at `start`.
inline void reset_y_diry(const snow_world& w, std::int32_t start, float& y, float& diry) {
    random_source r;
    r.s = advance(start, jump_2);
    r.uniform();                    // x
    y = float(r.rnd(-w.H, -1));
    r.uniform();                    // col
    r.uniform();                    // dirx
    diry = float(r.rnd(0.5, 2));
}

// The smallest masked high half of y's first generator step from which a
// reset y can reach -2 or more: below it, y + diry < 0 whatever the fall
// (which is below 2, or 2 after rounding). y grows with the draw, so a
// binary search over the high half (with the largest low half) finds it.
std::int32_t entering_threshold(int H) {
    auto y_of = [H](std::int32_t hi) {
        const double u = (double(hi) + double(0x1FFFFFF8) / 134217728.0) / 536870912.0;
        return float(-double(H) + u * (-1.0 - -double(H)));
    };
    std::int32_t lo = 0, hi = 0x1FFFFFFC;
    if (y_of(hi) < -2.0f) return 0x20000000;  // never
    while (lo < hi) {
        const std::int32_t mid = ((lo + (hi - lo) / 2) & ~3);
        if (y_of(mid) >= -2.0f) hi = mid;
        else lo = mid + 4;
    }
    return lo;
}

}  // namespace

void reset_flake(snow_world& w, snowflake& f) {
    random_source& r = w.rng;
    f.x = float(r.rnd(0, w.W - 1));
    f.y = float(r.rnd(-w.H, -1));
    f.col = r.rand(224, 255);
    f.dirx = float(r.rnd(-1, 1));
    f.diry = float(r.rnd(0.5, 2));
    f.style = float(r.rand(0, 3));
    f.sinus = float(r.rnd(0, 360));
}

void add_flake(snow_world& w) {
    w.flakes.emplace_back();
    w.lazy.resize(w.flakes.size(), 0);
    reset_flake(w, w.flakes.back());
}

void add_flakes(snow_world& w, int n) {
    for (int i = 0; i < n; ++i) add_flake(w);
}

void seed_grid(settle_grid& grid, const pixmap& matte) {
    const int w = std::min(grid.w, matte.width), h = std::min(grid.h, matte.height);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t red = (read_pixel(matte, x, y) & 0xFF0000u) / 65536u;
            grid.at(x, y) = red > 192 ? 1 : 0;
        }
    }
}

const std::vector<snowflake>& materialise_flakes(snow_world& w) {
    w.lazy.resize(w.flakes.size(), 0);
    for (std::size_t i = 0; i < w.flakes.size(); ++i) {
        if (w.lazy[i]) {
            materialise(w, w.flakes[i], w.lazy[i]);
            w.lazy[i] = 0;
        }
    }
    return w.flakes;
}

std::int32_t update_flakes_baseline(snow_world& w) {
    materialise_flakes(w);
    std::int32_t count = 0;
    w.sprites.clear();
    for (snowflake& f : w.flakes) {
        ++count;
        step_flake(w, f);
    }
    spawn(w, count);
    return count;
}

// A waiting flake that stays above the display takes sixteen generator
// steps (the phase draw and a reset) and ends with fresh values that nobody
// looks at until it enters. So instead of making those draws, the step
// notes where they start and jumps the generator over them; on a later
// frame, whether the flake enters needs only its y, and that only when the
// high half of y's draw is near the top of its range.
std::int32_t update_flakes(snow_world& w) {
    if (w.H < 2 || w.W < 3) return update_flakes_baseline(w);
    if (w.lazy.size() != w.flakes.size()) w.lazy.resize(w.flakes.size(), 0);
    if (w.entering_for_h != w.H) w.entering_for_h = w.H, w.entering_threshold = entering_threshold(w.H);
    const std::int32_t threshold = w.entering_threshold;

    w.sprites.clear();
    const std::int32_t n = std::int32_t(w.flakes.size());
    std::int32_t* lazy = w.lazy.data();
    snowflake* flakes = w.flakes.data();
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t start = w.rng.s;
        if (lazy[i]) {
            const std::int32_t last = lazy[i];
            bool stays = (advance(last, jump_5) & 0x1FFFFFFC) < threshold;
            if (!stays) {
                float y, diry;
                reset_y_diry(w, last, y, diry);
                stays = float(double(y) + double(diry)) < 0;
            }
            if (stays) {
                lazy[i] = start;
                w.rng.s = advance(start, jump_16);
                continue;
            }
            materialise(w, flakes[i], last);
            lazy[i] = 0;
        } else if (flakes[i].y < 0 && float(double(flakes[i].y) + double(flakes[i].diry)) < 0) {
            lazy[i] = start;
            w.rng.s = advance(start, jump_16);
            continue;
        }
        step_flake(w, flakes[i]);
    }
    spawn(w, n);
    return n;
}

}  // namespace snow
