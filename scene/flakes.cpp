#include "scene/flakes.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/pixels/blend.h"  // SNOWSCENE_SSE2
#include "scene/random_jump.h"
#include "scene/sine.h"

// What the snowfall's exactness assumes of the compiler and the machine
// (see "Why the same on every machine" below).
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "floats and doubles must be IEEE 754 binary32 and binary64");
static_assert(FLT_EVAL_METHOD == 0, "float and double expressions must be evaluated in their own precision");

namespace snow {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int sprite_size = 3;

// The draws a visit makes, in the order it makes them. Every visit starts
// with the swing phase; a reset makes seven, in the order of this list.
constexpr int phase_draws = 1;
enum reset_draw : int { draw_x, draw_y, draw_col, draw_dirx, draw_diry, draw_style, draw_sinus, reset_draws };
// A waiting flake's visit: the phase, then one reset.
constexpr int waiting_visit_draws = phase_draws + reset_draws;

constexpr int steps(int draws) { return draws * steps_per_draw; }

// From a visit's start: past the phase draw (to its reset); to the step
// that gives the high bits of the reset's y draw; over the whole visit of a
// waiting flake.
constexpr int phase_steps = steps(phase_draws);
constexpr int y_high_steps = steps(phase_draws + draw_y) + 1;
constexpr int waiting_visit_steps = steps(waiting_visit_draws);
static_assert(phase_steps == 2 && y_high_steps == 5 && waiting_visit_steps == 16,
              "the draw order the fast step jumps over");
constexpr std::int64_t jump_phase = jump(phase_steps);
constexpr std::int64_t jump_to_y_high = jump(y_high_steps);
constexpr std::int64_t jump_waiting_visit = jump(waiting_visit_steps);

// A flake's height after its fall of a frame, the sum in double rounded
// once to float.
inline float fallen(float y, float diry) { return float(double(y) + double(diry)); }

// The reset's y and fall from their uniforms.
inline float reset_y(double u, int H) { return float(scale_uniform(u, -H, -1)); }
inline float reset_diry(double u) { return float(scale_uniform(u, 0.5, 2)); }

// The seven draws of a reset, in the order of reset_draw.
template <class Rng>
inline void reset_values(int W, int H, snowflake& f, Rng& r) {
    f.x = float(r.rnd(0, W - 1));      // draw_x
    f.y = reset_y(r.uniform(), H);     // draw_y
    f.col = r.rand(224, 255);          // draw_col
    f.dirx = float(r.rnd(-1, 1));      // draw_dirx
    f.diry = reset_diry(r.uniform());  // draw_diry
    f.style = float(r.rand(0, 3));     // draw_style
    f.sinus = float(r.rnd(0, 360));    // draw_sinus
}

}  // namespace

// The sideways move: x + dirx + 0.5 sin(sinus degrees), in double, rounded
// once to float. The sine is the correctly rounded one (scene/sine.h), not
// the C library's: C libraries differ in the last bit now and then, and
// such a bit can tip the rounding to float.
float moved_x(float x, float dirx, float sinus) {
    return float((double(x) + double(dirx)) + 0.5 * correctly_rounded_sin(double(sinus) * (pi / 180)));
}

namespace {

// moved_x's float, found with the polynomial sine, into `moved`; false,
// with nothing found, on the rare close calls, which moved_x must decide.
// Inline: the flake step calls it on every visit.
inline bool moved_x_quick(float x, float dirx, float sinus, float& moved) {
    const double a = double(sinus) * (pi / 180);
    if (!(a < 1000.0)) return false;

    const double r = (double(x) + double(dirx)) + 0.5 * fast_sine(a);
    const float f = float(r);
    // The floats either side of f; values strictly between the midpoints
    // round to f.
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    if ((bits & 0x7FFFFFFFu) == 0 || (bits & 0x7F800000u) == 0x7F800000u) return false;
    float away, toward;  // the neighbours away from and toward zero
    const std::uint32_t away_bits = bits + 1, toward_bits = bits - 1;
    std::memcpy(&away, &away_bits, 4);
    std::memcpy(&toward, &toward_bits, 4);
    const float up = f > 0 ? away : toward, down = f > 0 ? toward : away;
    // How far the readable step's sum may lie from r: half the polynomial's
    // error and half an ulp of correctly_rounded_sin (both below 1e-15), and
    // the rounding of the two sums (an ulp of r each).
    const double slack = 1e-12 + std::fabs(r) * 0x1p-50;
    const double lo = 0.5 * (double(f) + double(down)), hi = 0.5 * (double(f) + double(up));
    if (!(r - slack > lo && r + slack < hi)) return false;
    moved = f;
    return true;
}

}  // namespace

// The same value as moved_x, found without the exact sine in all but a
// handful of cases in a hundred million: see "The sideways move" in the
// argument below.
float moved_x_fast(float x, float dirx, float sinus, bool* deferred) {
    float moved;
    const bool quick = moved_x_quick(x, dirx, sinus, moved);
    if (deferred) *deferred = !quick;
    return quick ? moved : moved_x(x, dirx, sinus);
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
    float moved;
    f.x = fast && moved_x_quick(f.x, f.dirx, f.sinus, moved) ? moved : moved_x(f.x, f.dirx, f.sinus);
    f.y = fallen(f.y, f.diry);

    // Past the bottom, or still above the top: fresh values. A flake reset
    // past the bottom is above the top at once and is reset again.
    if (double(f.y) > double(H - 1)) reset_values(W, H, f, rng);
    if (double(f.y) < 0) reset_values(W, H, f, rng);

    // Settle on a blocked cell.
    if (f.y >= 0 && f.x >= 0 && double(f.x) < double(W) && double(f.y) < double(H)) {
        ix = int(f.x);
        iy = int(f.y);
        const int m = rng.rand(-1, 1);
        if (ix < m) ix = ix + W - m;
        // The wrap on the right, the left one's mirror. Inside the display
        // ix is at most W - 1, so it never happens; it stays so that the
        // settle rule reads whole, and it draws nothing from the random
        // source, so it costs the snowfall nothing.
        if (ix > W - m) ix = ix - (W - m - 1);
        ix = std::clamp(ix, 1, W - 2);
        iy = std::clamp(iy, 1, H - 2);

        // 0.8 as a float: 0.800000011920928955078125.
        if (w.grid.blocked(ix, iy) && rng.rnd(0, 1) > double(0.8f)) {
            reset_values(W, H, f, rng);

            // The snow grows up and sideways, never down.
            if (iy - 1 > 0) w.grid.set(ix, iy - 1, 1);
            if (ix - 1 > 0) w.grid.set(ix - 1, iy, 1);
            if (ix + 1 < W - 1) w.grid.set(ix + 1, iy, 1);

            const std::uint32_t c = pack_argb(f.col, f.col, f.col, f.col);
            const auto paint = [&w, c](int x, int y) {
                if (!w.background.contains(x, y)) return;
                write_pixel(w.background, x, y, c);
                w.painted.push_back(painted_pixel{x, y, read_pixel(w.background, x, y)});
            };
            paint(ix, iy);
            if (rng.rnd(0, 1) > 0.75) {
                paint(ix - 1, iy);
                paint(ix, iy + 1);
            }
            if (rng.rnd(0, 1) > 0.75) {
                paint(ix + 1, iy);
                paint(ix, iy - 1);
            }
        }
    }

    // Draw it, inside the margins. Here the settle test has run on this
    // visit with no reset after it, so ix, iy are the flake's pixel.
    if (double(f.y) > 1 && double(f.y) < double(H - 2) && double(f.x) > 1 && double(f.x) < double(W - 2)) {
        // Stored field by field in its place: a struct built whole first is
        // stored in parts and at once read back whole to be copied, a load
        // the processor cannot serve from the pending stores (the same for
        // the runs below).
        sprite_draw& d = w.sprites.emplace_back();
        d.x = ix - 1;
        d.y = iy - 1;
        d.sx = int(f.style * sprite_size);
        d.sy = 0;
        d.w = sprite_size;
        d.h = sprite_size;
    }
}

// Perhaps a batch of new flakes after the pass; they first move next frame.
inline void spawn(snow_world& w, std::int32_t count) {
    const std::int32_t n = w.rng.rand(1, 100);
    if (count + n <= max_flakes && w.rng.rnd(0, 1) > 0.5) w.add_flakes(n);
}

// a^(16 k) mod m for k = 0..max_flakes: the jump over k waiting flakes;
// three more after them for reading four at a time.
const std::uint32_t* waiting_jumps() {
    static const std::vector<std::uint32_t> table = [] {
        std::vector<std::uint32_t> t(max_flakes + 4);
        std::int32_t p = 1;
        for (std::size_t k = 0; k < t.size(); ++k) {
            t[k] = std::uint32_t(p);
            p = advance(p, jump_waiting_visit);
        }
        return t;
    }();
    return table.data();
}

// The values of a waiting flake: those of the reset made in the visit that
// started at generator state `start`, after that visit's phase draw.
inline void materialise_from(int W, int H, snowflake& f, std::int32_t start) {
    multiply_random r;
    r.s = advance(start, jump_phase);
    reset_values(W, H, f, r);
}

// The y and fall of the reset made in the visit that started at `start`.
inline void reset_y_diry(int H, std::int32_t start, float& y, float& diry) {
    multiply_random r;
    r.s = advance(start, jump_phase);
    for (int d = 0; d < draw_y; ++d) r.uniform();
    y = reset_y(r.uniform(), H);
    for (int d = draw_y + 1; d < draw_diry; ++d) r.uniform();
    diry = reset_diry(r.uniform());
}

// The smallest masked high half of the reset's y draw from which y can
// reach -2 or more: below it, y + diry < 0 whatever the fall (which is
// below 2, or 2 after rounding). y grows with the draw, so a binary search
// over the high half (with the largest low half) finds it.
std::int32_t entering_threshold(int H) {
    const auto y_of = [H](std::int32_t hi) { return reset_y(uniform_from(hi, uniform_low_mask), H); };
    std::int32_t lo = 0, hi = uniform_high_mask;
    if (y_of(hi) < -2.0f) return uniform_high_mask + 4;  // never
    while (lo < hi) {
        const std::int32_t mid = ((lo + (hi - lo) / 2) & uniform_high_mask);
        if (y_of(mid) >= -2.0f)
            hi = mid;
        else
            lo = mid + 4;
    }
    return lo;
}

}  // namespace

void snow_world::reset_flake(snowflake& f) { reset_values(W, H, f, rng); }

// Nothing is drawn for a flake the full list cannot take.
bool snow_world::add_flake() {
    if (flakes_.size() >= std::size_t(max_flakes)) return false;
    snowflake f;
    reset_flake(f);
    return place_flake(f);
}

void snow_world::add_flakes(int n) {
    for (int i = 0; i < n; ++i) add_flake();
}

bool snow_world::place_flake(const snowflake& f) {
    if (flakes_.size() >= std::size_t(max_flakes)) return false;
    flakes_.push_back(f);
    if (split_) valued_.push_back(valued_flake{f, std::uint32_t(flakes_.size() - 1)});
    return true;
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

void snow_world::materialise() const {
    if (!split_) return;
    for (const valued_flake& v : valued_) flakes_[v.index] = v.f;
    const std::uint32_t* const jumps = waiting_jumps();
    for (const waiting_run& r : waiting_) {
        for (std::uint32_t j = 0; j < r.count; ++j)
            materialise_from(W, H, flakes_[r.first + j], advance(r.start, jumps[j]));
    }
    valued_.clear();
    waiting_.clear();
    split_ = false;
}

const std::vector<snowflake>& snow_world::flakes() const {
    materialise();
    return flakes_;
}

std::int32_t snow_world::update_flakes_baseline() {
    materialise();
    std::int32_t count = 0;
    sprites.clear();
    painted.clear();
    for (snowflake& f : flakes_) {
        ++count;
        step_flake<false>(*this, f, rng);
    }
    spawn(*this, count);
    return count;
}

// ---- The fast step ---------------------------------------------------------------
//
// update_flakes makes the same draws, moves, settles, paints and sprites as
// update_flakes_baseline, flake for flake; it only avoids the work whose
// result nobody sees. Why it is the same:
//
// 1. A waiting flake. Take a flake with y < 0 whose fall does not bring it
//    into the display: float(y + diry) < 0. Its visit draws the phase,
//    moves it (no draws), finds it past neither the bottom nor (after the
//    move) inside the display, so resets it: seven draws. The reset's y lies
//    in [-H, -1] (at most -1 after rounding), so the settle test and the
//    sprite are skipped. The visit therefore takes exactly
//    waiting_visit_steps = 16 generator steps, and leaves the flake with the
//    values of a reset drawn from the visit's start state advanced past the
//    phase draw (jump_phase): nothing of its old values survives. So the
//    step need not make these draws: it keeps the start state s and
//    advances the generator by a^16 mod m in one multiplication.
//    materialise_from() makes the reset's draws from s when someone needs
//    the values.
//
// 2. Runs. Between two waiting flakes next to each other in the list
//    nothing is drawn, so their visits start 16 steps apart: k of them
//    starting at state s start at s, s a^16, ..., s a^(16 (k - 1)) and take
//    16k steps, one multiplication by a^(16k) (the table waiting_jumps(),
//    built for k up to max_flakes, which add_flake and place_flake keep the
//    list within). So a run of waiting flakes is kept as its first flake,
//    its length and the start state of its first visit (waiting_run), and
//    a flake that starts to wait right after a run lengthens it. Every flake
//    of the list is in one run or has values (in valued_), never both.
//
// 3. Which waiting flakes might enter. A waiting flake enters on its next
//    visit only if float(y + diry) >= 0 for its last reset's y and diry. The
//    fall is below 2 (at most 2 after rounding), so y must be at least -2.
//    y = float(-H + u (H - 1)) does not decrease as u grows, and u grows
//    with the masked high bits of y's draw (the step y_high_steps = 5 after
//    the visit's start) and, for equal high bits, with the low bits. So the
//    smallest high bits for which y can reach -2 with the largest low bits
//    (entering_threshold) divides the flakes: below it the flake surely
//    waits and is jumped over without a look; at or above it,
//    reset_y_diry works out y and diry exactly and decides. for_entering()
//    makes this test for a whole run at once.
//
// 4. A flake with values that waits is recognised by the same test on its
//    own fields and joins a run. Every other flake gets the baseline's own
//    visit (step_flake), with the generator state it would have there,
//    because every draw before it was made or jumped over in order.
//
// 5. The sideways move. moved_x_fast gives the float moved_x gives. The
//    polynomial sine is within fast_sine_error (1e-15) of the true sine for
//    0 <= a < 1000 (checked against long double in the tests); the
//    correctly rounded sine is within half an ulp of it (about 1.1e-16 near
//    1). With the halving and the two rounded sums, moved_x's sum lies
//    within `slack` of the polynomial one. When every value within slack of
//    it rounds to the same float, that float is moved_x's; otherwise (a few
//    calls in a hundred million) moved_x is asked.
//
// Why the same on every machine. The step uses only IEEE 754 binary32 and
// binary64 arithmetic in the default rounding mode (round to nearest even;
// nothing here changes it), each operation rounded once in its own type:
// FLT_EVAL_METHOD == 0 (no x87 extended precision) and no contraction into
// fused multiply-adds (-ffp-contract=off, no -ffast-math; the build sets
// both on every target that compiles this file). Nothing is taken from the
// C library's mathematics: the sine on the close calls is our own correctly
// rounded one (scene/sine.h), because C libraries round the sine
// differently in the last bit (glibc's differs from the correctly rounded
// value for about one float-degree angle in ten thousand). The tests run the
// record tool on Linux and, under Wine, the Windows build: the same files.
//
// WebAssembly (the page, built with emscripten's clang) keeps all of it: its
// f32 and f64 are IEEE 754 binary32 and binary64, each instruction rounds
// once to nearest even in its own type and there is no other rounding mode
// to select; its floating point has no wider type, so FLT_EVAL_METHOD is 0;
// baseline WebAssembly has no fused multiply-add instruction to contract
// into, and the build says -ffp-contract=off there too. Only NaN bit
// patterns may differ between engines, and the step makes no NaN. The
// record tool built as WebAssembly and run by Node.js writes the native
// one's files byte for byte over 20000 frames (tests/web), and the page's
// canvas equals the native frame.png.

namespace {

// Calls enter(j), in order, for each flake j of a run of `count` waiting
// flakes whose first visit started at `start` that might enter on its next
// visit (3): the masked high bits of its last reset's y draw, made
// y_high_steps after its visit's start, are `threshold` or more.
template <class Enter>
inline void for_entering(std::int32_t start, std::uint32_t count, std::uint32_t threshold, const std::uint32_t* jumps,
                         Enter&& enter) {
    const std::int32_t y_high = advance(start, jump_to_y_high);
#if defined(SNOWSCENE_SSE2)
    const __m128i s = _mm_set1_epi32(y_high);
    const __m128i mask = _mm_set1_epi32(uniform_high_mask);
    const __m128i below = _mm_set1_epi32(std::int32_t(threshold) - 1);
    // Four at a time; the table goes on past the run's end.
    for (std::uint32_t j = 0; j < count; j += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(jumps + j));
        const __m128i hi = _mm_and_si128(mulmod4(s, a), mask);
        unsigned bits = unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(hi, below))));
        if (count - j < 4) bits &= (1u << (count - j)) - 1;
        if (bits == 0) continue;
        for (std::uint32_t b = 0; b < 4; ++b)
            if ((bits >> b) & 1) enter(j + b);
    }
#else
    for (std::uint32_t j = 0; j < count; ++j)
        if ((std::uint32_t(advance(y_high, jumps[j])) & std::uint32_t(uniform_high_mask)) >= threshold) enter(j);
#endif
}

}  // namespace

// The pass walks the two lists in the order of the flake list. A run of
// waiting flakes is jumped over in one multiplication but for the few
// flakes of it that might enter (3), which are visited; a flake with values
// is visited. Those that wait after their visit join the run being built
// (2, 4), the others go to the next list of flakes with values.
//
// The flakes with values (some two thousand at full strength among twenty
// thousand) are kept apart in valued_, in the order of the list, and read
// from there and written, with those that enter, to next_valued_: two
// sweeps through memory, where flakes_ would be read and written at two
// thousand places all over it, mostly out of the caches between two frames.
// The waiting flakes take a few bytes a run and nothing each.
std::int32_t snow_world::update_flakes() {
    const std::size_t n = flakes_.size();
    if (H < 2 || W < 3 || n > std::size_t(max_flakes)) return update_flakes_baseline();
    if (entering_for_h_ != H) entering_for_h_ = H, entering_threshold_ = entering_threshold(H);
    const std::uint32_t threshold = std::uint32_t(entering_threshold_);
    const std::uint32_t* const jumps = waiting_jumps();
    if (!split_) {
        valued_.clear();
        waiting_.clear();
        for (std::size_t i = 0; i < n; ++i) valued_.push_back(valued_flake{flakes_[i], std::uint32_t(i)});
        split_ = true;
    }

    sprites.clear();
    painted.clear();
    next_valued_.clear();
    next_waiting_.clear();
    multiply_random step_rng;
    step_rng.s = rng.s;
    // Flakes i .. i + k - 1 wait, visited from the generator's state on.
    const auto wait = [&](std::uint32_t i, std::uint32_t k) {
        if (!next_waiting_.empty() && next_waiting_.back().first + next_waiting_.back().count == i) {
            assert(advance(next_waiting_.back().start, jumps[next_waiting_.back().count]) == step_rng.s);
            next_waiting_.back().count += k;
        } else {
            next_waiting_.push_back(waiting_run{i, k, step_rng.s});
        }
        step_rng.s = advance(step_rng.s, jumps[k]);
    };
    const valued_flake* in = valued_.data();
    const valued_flake* const in_end = in + valued_.size();
    const waiting_run* run = waiting_.data();
    const waiting_run* const run_end = run + waiting_.size();
    [[maybe_unused]] std::uint32_t next = 0;  // the first flake not yet visited or jumped over
    // The grid cells the flakes test lie all over the grid, mostly out of
    // the caches between two frames: a cell is asked for 8 flakes with
    // values ahead (the row the flake falls to, at the column it is in now:
    // a cache line of the grid's bits holds 512 cells of a row, far more
    // than a flake moves sideways).
    constexpr std::ptrdiff_t cell_ahead = 8;
    while (in != in_end || run != run_end) {
        if (run != run_end && (in == in_end || run->first < in->index)) {
            const waiting_run r = *run++;
            assert(r.first == next);
            next = r.first + r.count;
            std::uint32_t done = 0;  // the run's flakes visited or jumped over
            for_entering(r.start, r.count, threshold, jumps, [&](std::uint32_t j) {
                if (j > done) wait(r.first + done, j - done);
                done = j + 1;
                const std::int32_t last = advance(r.start, jumps[j]);
                float y, diry;
                reset_y_diry(H, last, y, diry);
                if (fallen(y, diry) < 0) return wait(r.first + j, 1);
                valued_flake& out = next_valued_.emplace_back();
                out.index = r.first + j;
                materialise_from(W, H, out.f, last);
                step_flake<true>(*this, out.f, step_rng);
            });
            if (r.count > done) wait(r.first + done, r.count - done);
            continue;
        }
#if defined(__GNUC__)
        if (in_end - in > cell_ahead) {
            const snowflake& f = in[cell_ahead].f;
            const float y = fallen(f.y, f.diry);
            if (y >= 0 && f.x >= 0 && double(f.x) < double(W) && double(y) < double(H))
                __builtin_prefetch(grid.bits_of(int(f.x), int(y)));
        }
#endif
        const valued_flake& v_in = *in++;
        assert(v_in.index == next);
        next = v_in.index + 1;
        if (v_in.f.y < 0 && fallen(v_in.f.y, v_in.f.diry) < 0) {
            wait(v_in.index, 1);
            continue;
        }
        valued_flake& out = next_valued_.emplace_back();
        out = v_in;
        step_flake<true>(*this, out.f, step_rng);
    }
    // Every flake of the list is in one of the two lists.
    assert(next == n);
    rng.s = step_rng.s;
    valued_.swap(next_valued_);
    waiting_.swap(next_waiting_);

    spawn(*this, std::int32_t(n));
    return std::int32_t(n);
}

}  // namespace snow
