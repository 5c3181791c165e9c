#include "scene/flakes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The same generator as random_source, stepped by one 64-bit
// multiplication: the same states, a little faster.
struct multiply_random : random_draws<multiply_random> {
    std::int32_t s;
    std::int32_t step() { return s = advance(s, 48271); }
};

template <class Rng>
inline void reset_values(const snow_world& w, snowflake& f, Rng& r) {
    f.x = float(r.rnd(0, w.W - 1));
    f.y = float(r.rnd(-w.H, -1));
    f.col = r.rand(224, 255);
    f.dirx = float(r.rnd(-1, 1));
    f.diry = float(r.rnd(0.5, 2));
    f.style = float(r.rand(0, 3));
    f.sinus = float(r.rnd(0, 360));
}

}  // namespace

// The sideways move: x + dirx + 0.5 sin(sinus degrees), in double, rounded
// once to float.
float moved_x(float x, float dirx, float sinus) {
    return float((double(x) + double(dirx)) + 0.5 * std::sin(double(sinus) * (pi / 180)));
}

// The same value, found without the library's sine in all but a handful of
// cases in a hundred million. A polynomial sine within 1e-15 of the true
// one gives the sum r; the library's sine is within half an ulp of the true
// one, so its sum lies within `slack` of r. When every value that close to r
// rounds to the same float, that float is the answer; otherwise the library
// decides.
float moved_x_fast(float x, float dirx, float sinus) {
    const double a = double(sinus) * (pi / 180);
    if (!(a < 1000.0)) return moved_x(x, dirx, sinus);

    // a = k pi/2 + y, |y| <= pi/4 (k * pio2_hi is exact for k < 2^20).
    constexpr double two_over_pi = 6.36619772367581382433e-01;
    constexpr double pio2_hi = 1.57079632673412561417e+00;  // first 33 bits of pi/2
    constexpr double pio2_lo = 6.07710050650619224932e-11;  // pi/2 - pio2_hi
    const double k = std::nearbyint(a * two_over_pi);
    const double y = (a - k * pio2_hi) - k * pio2_lo;
    const double z = y * y;
    const double sin_y = y + y * z * (-1.66666666666666324348e-01 +
                                      z * (8.33333333332248946124e-03 +
                                           z * (-1.98412698298579493134e-04 +
                                                z * (2.75573137070700676789e-06 +
                                                     z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)))));
    const double cos_y = 1.0 - 0.5 * z + z * z * (4.16666666666666019037e-02 +
                                                  z * (-1.38888888888741095749e-03 +
                                                       z * (2.48015872894767294178e-05 +
                                                            z * (-2.75573143513906633035e-07 +
                                                                 z * (2.08757232129817482790e-09 +
                                                                      z * -1.13596475577881948265e-11)))));
    double s = 0;
    switch (int(k) & 3) {
        case 0: s = sin_y; break;
        case 1: s = cos_y; break;
        case 2: s = -sin_y; break;
        default: s = -cos_y; break;
    }

    const double r = (double(x) + double(dirx)) + 0.5 * s;
    const float f = float(r);
    // The floats either side of f; values strictly between the midpoints
    // round to f.
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    if ((bits & 0x7FFFFFFFu) == 0 || (bits & 0x7F800000u) == 0x7F800000u) return moved_x(x, dirx, sinus);
    float up, down;
    const std::uint32_t away = bits + 1, toward = bits - 1;  // away from and toward zero
    std::memcpy(f > 0 ? &up : &down, &away, 4);
    std::memcpy(f > 0 ? &down : &up, &toward, 4);
    const double slack = 1e-12 + std::fabs(r) * 0x1p-50;
    const double lo = 0.5 * (double(f) + double(down)), hi = 0.5 * (double(f) + double(up));
    if (r - slack > lo && r + slack < hi) return f;
    return moved_x(x, dirx, sinus);
}

namespace {

// One flake's visit after it has been counted: swing, move, recycle, settle,
// draw. Every draw in the order the snowfall depends on. The fast variant
// differs only in how it finds the same x.
template <bool fast, class Rng>
inline void step_flake(snow_world& w, snowflake& f, Rng& rng) {
    const int W = w.W, H = w.H;
    int ix = 0, iy = 0;

    f.sinus = float(double(f.sinus) + rng.rnd(0, 3));
    f.x = fast ? moved_x_fast(f.x, f.dirx, f.sinus) : moved_x(f.x, f.dirx, f.sinus);
    f.y = float(double(f.y) + double(f.diry));

    // Past the bottom, or still above the top: fresh values. A flake reset
    // past the bottom is above the top at once and is reset again.
    if (double(f.y) > double(H - 1)) reset_values(w, f, rng);
    if (double(f.y) < 0) reset_values(w, f, rng);

    // Settle on a blocked cell.
    if (f.y >= 0 && f.x >= 0 && double(f.x) < double(W) && double(f.y) < double(H)) {
        ix = int(f.x);
        iy = int(f.y);
        const int m = rng.rand(-1, 1);
        if (ix < m) ix = ix + W - m;
        if (ix > W - m) ix = ix - (W - m - 1);
        ix = std::clamp(ix, 1, W - 2);
        iy = std::clamp(iy, 1, H - 2);

        if (w.grid.blocked(ix, iy) && rng.rnd(0, 1) > double(0.8f)) {
            reset_values(w, f, rng);

            // The snow grows up and sideways, never down.
            if (iy - 1 > 0) w.grid.set(ix, iy - 1, 1);
            if (ix - 1 > 0) w.grid.set(ix - 1, iy, 1);
            if (ix + 1 < W - 1) w.grid.set(ix + 1, iy, 1);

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
inline void materialise(const snow_world& w, snowflake& f, std::int32_t start) {
    multiply_random r;
    r.s = advance(start, jump_2);
    reset_values(w, f, r);
}

// The y and fall of the reset made in the visit that started at `start`.
inline void reset_y_diry(const snow_world& w, std::int32_t start, float& y, float& diry) {
    multiply_random r;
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

void reset_flake(snow_world& w, snowflake& f) { reset_values(w, f, w.rng); }

void add_flake(snow_world& w) {
    w.flakes.emplace_back();
    w.lazy.resize(w.flakes.size(), 0);
    reset_flake(w, w.flakes.back());
}

void add_flakes(snow_world& w, int n) {
    for (int i = 0; i < n; ++i) add_flake(w);
}

// Column by column, the order the grid's cells lie in; each cell depends
// only on its own matte pixel.
void seed_grid(settle_grid& grid, const pixmap& matte) {
    const int w = std::min(grid.w, matte.width), h = std::min(grid.h, matte.height);
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) {
            const std::uint32_t red = (read_pixel(matte, x, y) & 0xFF0000u) / 65536u;
            grid.set(x, y, red > 192 ? 1 : 0);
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
        step_flake<false>(w, f, w.rng);
    }
    spawn(w, count);
    return count;
}

namespace {

// a^(16 k) mod m for k = 0..max_flakes: the jump over k waiting flakes.
const std::uint32_t* waiting_jumps() {
    static const std::vector<std::uint32_t> table = [] {
        std::vector<std::uint32_t> t(max_flakes + 1);
        std::int32_t p = 1;
        for (std::size_t k = 0; k < t.size(); ++k) {
            t[k] = std::uint32_t(p);
            p = advance(p, jump_16);
        }
        return t;
    }();
    return table.data();
}

#if defined(__SSE2__)
// Four states times four multipliers mod m at once.
inline __m128i mulmod4(__m128i s, __m128i ak) {
    const __m128i m31 = _mm_set1_epi64x(0x7FFFFFFF);
    auto reduce = [&](__m128i p) {
        p = _mm_add_epi64(_mm_and_si128(p, m31), _mm_srli_epi64(p, 31));
        return _mm_add_epi64(_mm_and_si128(p, m31), _mm_srli_epi64(p, 31));
    };
    const __m128i even = reduce(_mm_mul_epu32(s, ak));
    const __m128i odd = reduce(_mm_mul_epu32(_mm_srli_epi64(s, 32), _mm_srli_epi64(ak, 32)));
    return _mm_or_si128(_mm_and_si128(even, m31), _mm_slli_epi64(odd, 32));
}
#endif

// Writes to idx the index of every flake that needs a visit (one with
// values, or a waiting one whose last reset's y draw might let it enter)
// and returns how many there are. idx has room for n.
std::size_t flakes_to_visit(const std::int32_t* lazy, std::size_t n, std::uint32_t threshold, std::uint32_t* idx) {
    std::size_t k = 0, i = 0;
#if defined(__SSE2__)
    const __m128i a5 = _mm_set1_epi32(std::int32_t(jump_5));
    const __m128i mask = _mm_set1_epi32(0x1FFFFFFC);
    const __m128i below = _mm_set1_epi32(std::int32_t(threshold) - 1);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4) {
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lazy + i));
        const __m128i hi = _mm_and_si128(mulmod4(last, a5), mask);
        const __m128i visit = _mm_or_si128(_mm_cmpeq_epi32(last, zero), _mm_cmpgt_epi32(hi, below));
        // Written without branches: which flakes need a visit is random.
        const unsigned bits = unsigned(_mm_movemask_ps(_mm_castsi128_ps(visit)));
        idx[k] = std::uint32_t(i);
        k += bits & 1;
        idx[k] = std::uint32_t(i) + 1;
        k += (bits >> 1) & 1;
        idx[k] = std::uint32_t(i) + 2;
        k += (bits >> 2) & 1;
        idx[k] = std::uint32_t(i) + 3;
        k += bits >> 3;
    }
#endif
    for (; i < n; ++i) {
        const std::uint32_t last = std::uint32_t(lazy[i]);
        idx[k] = std::uint32_t(i);
        k += (last == 0) | ((std::uint32_t(advance(std::int32_t(last), jump_5)) & 0x1FFFFFFCu) >= threshold);
    }
    return k;
}

// out[j] = start * a^(16 j) mod m for j < count.
void fill_run(std::int32_t* out, std::uint32_t count, std::uint32_t start, const std::uint32_t* jumps) {
    std::uint32_t j = 0;
#if defined(__SSE2__)
    const __m128i s = _mm_set1_epi32(std::int32_t(start));
    for (; j + 4 <= count; j += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(jumps + j));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), mulmod4(s, a));
    }
#endif
    for (; j < count; ++j) out[j] = advance(std::int32_t(start), jumps[j]);
}

}  // namespace

// A waiting flake that stays above the display takes sixteen generator
// steps (the phase draw and a reset) and ends with fresh values that nobody
// looks at until it enters. So instead of making those draws, the step
// notes where they start and jumps the generator over them.
//
// The pass runs in three sweeps. The first finds, for the whole list at
// once, the few waiting flakes that might enter: whether one does depends
// only on its last reset's y, and that only when the high half of y's draw
// is near the top of its range. The second visits, in order, only the
// flakes that move or might enter, jumping the generator over each run of
// waiting flakes between them in one multiplication. The third writes each
// skipped flake's starting state, a power of the jump along its run.
std::int32_t update_flakes(snow_world& w) {
    if (w.H < 2 || w.W < 3) return update_flakes_baseline(w);
    const std::size_t n = w.flakes.size();
    if (w.lazy.size() != n) w.lazy.resize(n, 0);
    if (w.entering_for_h != w.H) w.entering_for_h = w.H, w.entering_threshold = entering_threshold(w.H);
    const std::uint32_t* const jumps = waiting_jumps();
    std::int32_t* const lazy = w.lazy.data();
    snowflake* const flakes = w.flakes.data();

    // 1. Which flakes need a visit.
    if (w.visit.size() < n) w.visit.resize(std::max<std::size_t>(n, max_flakes));
    const std::size_t visits = flakes_to_visit(lazy, n, std::uint32_t(w.entering_threshold), w.visit.data());

    // 2. Visit them in order.
    w.sprites.clear();
    w.sprites.reserve(visits);
    w.runs.clear();
    multiply_random rng;
    rng.s = w.rng.s;
    std::uint32_t next = 0;  // the first flake not yet accounted for
    auto wait = [&](std::uint32_t i) {
        lazy[i] = rng.s;
        rng.s = advance(rng.s, jump_16);
    };
    for (std::size_t v = 0; v < visits; ++v) {
        const std::uint32_t i = w.visit[v];
        if (i > next) {
            w.runs.push_back(waiting_run{next, i - next, std::uint32_t(rng.s)});
            rng.s = advance(rng.s, jumps[i - next]);
        }
        next = i + 1;
        snowflake& f = flakes[i];
        if (lazy[i] != 0) {
            float y, diry;
            reset_y_diry(w, lazy[i], y, diry);
            if (float(double(y) + double(diry)) < 0) {
                wait(i);
                continue;
            }
            materialise(w, f, lazy[i]);
            lazy[i] = 0;
        } else if (f.y < 0 && float(double(f.y) + double(f.diry)) < 0) {
            wait(i);
            continue;
        }
        step_flake<true>(w, f, rng);
    }
    if (n > next) {
        w.runs.push_back(waiting_run{next, std::uint32_t(n) - next, std::uint32_t(rng.s)});
        rng.s = advance(rng.s, jumps[n - next]);
    }
    w.rng.s = rng.s;

    // 3. Where each skipped flake's visit started.
    for (const waiting_run& r : w.runs) fill_run(lazy + r.first, r.count, r.start, jumps);

    spawn(w, std::int32_t(n));
    return std::int32_t(n);
}

}  // namespace snow
