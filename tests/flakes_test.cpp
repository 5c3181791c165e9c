// Staged cases for the flake step: one or a few flakes on a small scene,
// with every random draw predicted from a copy of the generator.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <utility>
#include <vector>

#include "scene/flakes.h"
#include "scene/sine.h"
#include "tests/fixtures.h"

namespace snow {
namespace {

constexpr int W = 40, H = 30;

snow_world make_world(int w = W, int h = H) {
    snow_world world(w, h);
    world.background = fixtures::make_pixmap(w, h, 3, [](int, int, int) { return 0; });
    return world;
}

snowflake flake(float x, float y, float diry, float dirx = 0, float sinus = 0, float style = 0) {
    snowflake f;
    f.x = x, f.y = y, f.col = 230, f.dirx = dirx, f.diry = diry, f.style = style, f.sinus = sinus;
    return f;
}

// How many uniform draws took the generator from `before` to `after`.
int draws_between(random_source before, const random_source& after) {
    for (int n = 0; n < 1000000; ++n) {
        if (before.s == after.s) return n;
        before.uniform();
    }
    return -1;
}

// The draws the spawn rule made at the end of a step that added `added`
// flakes (the list here is always far from full).
int spawn_draws(std::size_t added) { return 2 + 7 * int(added); }

// The values reset_flake gives from generator state s.
snowflake reset_from(random_source r, int w = W, int h = H) {
    snow_world tmp;
    tmp.W = w, tmp.H = h, tmp.rng = r;
    snowflake f;
    tmp.reset_flake(f);
    return f;
}

bool same(const snowflake& a, const snowflake& b) {
    return a.x == b.x && a.y == b.y && a.col == b.col && a.dirx == b.dirx && a.diry == b.diry && a.style == b.style &&
           a.sinus == b.sinus;
}

// Finds a generator state from which `pred(copy)` holds, so that a staged
// case meets the draw it needs (a given m, a settle, ...).
template <class Pred>
random_source state_where(Pred pred) {
    random_source r;
    for (std::int32_t s = 1; s < 100000; ++s) {
        r.s = s;
        if (pred(r)) {
            r.s = s;
            return r;
        }
    }
    ADD_FAILURE() << "no generator state found";
    return r;
}

TEST(Reset, SevenDrawsIntoTheirRanges) {
    snow_world w = make_world(1024, 768);
    for (int i = 0; i < 20000; ++i) {
        snowflake f;
        const random_source before = w.rng;
        w.reset_flake(f);
        ASSERT_EQ(draws_between(before, w.rng), 7);
        ASSERT_GE(f.x, 0.0f);
        ASSERT_LE(f.x, 1023.0f);
        ASSERT_GE(f.y, -768.0f);
        ASSERT_LE(f.y, -1.0f);
        ASSERT_GE(f.col, 224);
        ASSERT_LE(f.col, 255);
        ASSERT_GE(f.dirx, -1.0f);
        ASSERT_LT(f.dirx, 1.0f);
        ASSERT_GE(f.diry, 0.5f);
        ASSERT_LE(f.diry, 2.0f);
        ASSERT_TRUE(f.style == 0 || f.style == 1 || f.style == 2 || f.style == 3);
        ASSERT_GE(f.sinus, 0.0f);
        ASSERT_LE(f.sinus, 360.0f);
    }
}

// The first reset from the seed, worked out once and written down: the
// seven draws in their order (x, y, col, dirx, diry, style, sinus), each
// scaled to its range and rounded to a float once. Any other order, range
// or rounding gives other values.
TEST(Reset, TheFirstResetFromTheSeed) {
    snow_world w = make_world(1024, 768);
    snowflake f;
    w.reset_flake(f);
    EXPECT_EQ(f.x, 0x1.aca01ep+8f);
    EXPECT_EQ(f.y, -0x1.2e7b68p+9f);
    EXPECT_EQ(f.col, 246);
    EXPECT_EQ(f.dirx, -0x1.670d86p-1f);
    EXPECT_EQ(f.diry, 0x1.5b3c1cp+0f);
    EXPECT_EQ(f.style, 0.0f);
    EXPECT_EQ(f.sinus, 0x1.1223c2p+8f);
}

// One move worked out once and written down, for a flake where evaluating
// in float (or rounding each step) gives x one ulp off: 0x1.2238f6p+9.
TEST(Step, MoveIsEvaluatedInDoubleAndRoundedOnce) {
    snow_world w = make_world(1024, 768);
    w.place_flake(flake(0x1.2251a8p+9f, 0x1.a1533p+8f, 0x1.3566e4p+0f, 0x1.115cc6p-2f, 0x1.23d6d6p+8f));
    w.update_flakes();
    EXPECT_EQ(w.flakes()[0].sinus, 0x1.25189ep+8f);
    EXPECT_EQ(w.flakes()[0].x, 0x1.2238f4p+9f);
    EXPECT_EQ(w.flakes()[0].y, 0x1.a28896p+8f);
}

struct draw_case {
    const char* name;
    snowflake f;
    int flake_draws;  // uniforms taken for this flake
    int resets;       // 0, 1 or 2: whether its values were renewed
    bool drawn;
};

void PrintTo(const draw_case& c, std::ostream* os) {
    *os << c.name << " (x " << c.f.x << ", y " << c.f.y << ", diry " << c.f.diry << ": " << c.flake_draws << " draws, "
        << c.resets << " resets, " << (c.drawn ? "drawn" : "not drawn") << ")";
}

class StepCase : public ::testing::TestWithParam<draw_case> {};

TEST_P(StepCase, DrawsResetsAndDrawing) {
    const draw_case& c = GetParam();
    snow_world w = make_world();
    w.place_flake(c.f);
    const random_source before = w.rng;

    // Where a reset takes its values from: after the phase draw, and after a
    // first reset for a second one.
    random_source r = before;
    r.uniform();
    const snowflake first = reset_from(r);
    for (int i = 0; i < 7; ++i) r.uniform();
    const snowflake second = reset_from(r);

    snow_world baseline = w;
    EXPECT_EQ(w.update_flakes(), 1);
    EXPECT_EQ(baseline.update_flakes_baseline(), 1);
    w.flakes();
    EXPECT_EQ(w.rng.s, baseline.rng.s);
    EXPECT_TRUE(same(w.flakes()[0], baseline.flakes()[0]));
    const int total = draws_between(before, w.rng);
    EXPECT_EQ(total - spawn_draws(w.flake_count() - 1), c.flake_draws);
    if (c.resets == 1) {
        EXPECT_TRUE(same(w.flakes()[0], first));
    } else if (c.resets == 2) {
        EXPECT_TRUE(same(w.flakes()[0], second));
    } else {
        EXPECT_GE(w.flakes()[0].y, 0.0f);
    }
    EXPECT_EQ(w.sprites.size(), c.drawn ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, StepCase,
                         ::testing::Values(
                             // Waiting above: reset once (phase + 7).
                             draw_case{"waiting", flake(10, -5, 1), 8, 1, false},
                             // A waiting flake that reaches row 0 enters the display: phase + m.
                             draw_case{"entering", flake(10, -1, 1), 2, 0, false},
                             // Moved to y = H - 1 exactly: stays; the settle test runs (m).
                             draw_case{"bottom_row", flake(10, H - 2, 1), 2, 0, false},
                             // Moved to y = H - 0.5: reset past the bottom, then again above the top.
                             draw_case{"past_bottom", flake(10, H - 1.5f, 1), 15, 2, false},
                             // Falling in the middle of the display: drawn.
                             draw_case{"falling", flake(10, 10, 1), 2, 0, true},
                             // Drawing margins: y must be above 1 and below H - 2.
                             draw_case{"y_is_1", flake(10, 0.5f, 0.5f), 2, 0, false},
                             draw_case{"y_above_1", flake(10, 0.5f, 0.75f), 2, 0, true},
                             draw_case{"y_is_H_minus_2", flake(10, H - 2.5f, 0.5f), 2, 0, false},
                             // x margins; the swing adds at most 0.5 * sin(3 degrees).
                             draw_case{"x_below_1", flake(0.98f, 10, 1), 2, 0, false},
                             draw_case{"x_above_1", flake(1.001f, 10, 1), 2, 0, true},
                             draw_case{"x_near_right", flake(W - 2.0f, 10, 1), 2, 0, false},
                             // Off to the left or right: falls on unseen, no settle test.
                             draw_case{"off_left", flake(-3, 10, 1), 1, 0, false},
                             draw_case{"off_right", flake(W + 0.5f, 10, 1), 1, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Step, SpriteIsCentredOnTheFlakeWithItsStyle) {
    snow_world w = make_world();
    w.place_flake(flake(12.5f, 7.2f, 1.0f, 0, 0, 2));
    w.update_flakes();
    ASSERT_EQ(w.sprites.size(), 1u);
    EXPECT_EQ(w.sprites[0].x, 11);
    EXPECT_EQ(w.sprites[0].y, 7);
    EXPECT_EQ(w.sprites[0].sx, 6);
    EXPECT_EQ(w.sprites[0].sy, 0);
    EXPECT_EQ(w.sprites[0].w, 3);
    EXPECT_EQ(w.sprites[0].h, 3);
}

// ---- Settling ---------------------------------------------------------------------

// A generator state from which a flake staged with sinus 0 draws the given
// m and then settles (r > 0.8f), with the given r1, r2 outcomes.
random_source settling_state(int m, int r1 = -1, int r2 = -1) {
    return state_where([&](random_source r) {
        r.uniform();  // phase
        if (r.rand(-1, 1) != m) return false;
        if (!(r.rnd(0, 1) > double(0.8f))) return false;
        for (int i = 0; i < 7; ++i) r.uniform();  // reset
        const bool a = r.rnd(0, 1) > 0.75, b = r.rnd(0, 1) > 0.75;
        return (r1 < 0 || a == bool(r1)) && (r2 < 0 || b == bool(r2));
    });
}

struct settle_case {
    const char* name;
    float x, y;
    int m;
    int cell_x, cell_y;  // the cell that is tested
};

void PrintTo(const settle_case& c, std::ostream* os) {
    *os << c.name << " (x " << c.x << ", y " << c.y << ", m " << c.m << " -> cell " << c.cell_x << "," << c.cell_y
        << ")";
}

class SettleCell : public ::testing::TestWithParam<settle_case> {};

TEST_P(SettleCell, TestsTheRightCell) {
    const settle_case& c = GetParam();
    // Blocked only at the expected cell: the flake settles.
    snow_world w = make_world();
    w.rng = settling_state(c.m);
    w.grid.set(c.cell_x, c.cell_y, 1);
    w.place_flake(flake(c.x, c.y, 0.5f));
    w.update_flakes();
    EXPECT_LT(w.flakes()[0].y, 0.0f) << "did not settle on " << c.cell_x << "," << c.cell_y;

    // Blocked everywhere but there: it does not.
    snow_world v = make_world();
    v.rng = settling_state(c.m);
    for (int x = 0; x <= W; ++x)
        for (int y = 0; y <= H; ++y) v.grid.set(x, y, !(x == c.cell_x && y == c.cell_y));
    v.place_flake(flake(c.x, c.y, 0.5f));
    v.update_flakes();
    EXPECT_GE(v.flakes()[0].y, 0.0f) << "settled elsewhere";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettleCell,
    ::testing::Values(
        // Column 0 with m = 1 wraps to column W - 2; with m = 0 or -1 it is
        // clamped to column 1.
        settle_case{"col0_m1_wraps", 0.5f, 10, 1, W - 2, 10}, settle_case{"col0_m0", 0.5f, 10, 0, 1, 10},
        settle_case{"col0_m_minus1", 0.5f, 10, -1, 1, 10}, settle_case{"col1_m1", 1.5f, 10, 1, 1, 10},
        // Clamped into 1..W-2 and 1..H-2.
        settle_case{"last_col", W - 0.5f, 10, 0, W - 2, 10},
        // Either side of each clamp: the cells 1, 2, W - 3, W - 2 (and rows).
        settle_case{"col2", 2.5f, 10, 0, 2, 10}, settle_case{"col_W_minus_3", W - 2.5f, 10, 0, W - 3, 10},
        settle_case{"col_W_minus_2", W - 1.5f, 10, 0, W - 2, 10}, settle_case{"row1", 10, 1.25f, 0, 10, 1},
        settle_case{"row2", 10, 2.25f, 0, 10, 2}, settle_case{"row_H_minus_3", 10, H - 2.75f, 0, 10, H - 3},
        settle_case{"top_row", 10, -0.25f, 0, 10, 1}, settle_case{"bottom_row", 10, H - 1.5f, -1, 10, H - 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct grow_case {
    const char* name;
    float x, y;
    int ix, iy;
    bool up, left, right;
};

void PrintTo(const grow_case& c, std::ostream* os) {
    *os << c.name << " (cell " << c.ix << "," << c.iy << ": up " << c.up << ", left " << c.left << ", right " << c.right
        << ")";
}

class Grow : public ::testing::TestWithParam<grow_case> {};

TEST_P(Grow, BlocksAboveLeftAndRightInsideTheBorders) {
    const grow_case& c = GetParam();
    snow_world w = make_world();
    w.rng = settling_state(0);
    w.grid.set(c.ix, c.iy, 1);
    w.place_flake(flake(c.x, c.y, 0.5f));
    w.update_flakes();
    ASSERT_LT(w.flakes()[0].y, 0.0f);
    int blocked = 0;
    for (int v : w.grid.cells) blocked += v;
    EXPECT_EQ(blocked, 1 + c.up + c.left + c.right);
    EXPECT_EQ(w.grid.at(c.ix, c.iy - 1), int(c.up));
    EXPECT_EQ(w.grid.at(c.ix - 1, c.iy), int(c.left));
    EXPECT_EQ(w.grid.at(c.ix + 1, c.iy), int(c.right));
    EXPECT_EQ(w.grid.at(c.ix, c.iy + 1), 0) << "never grows down";
}

INSTANTIATE_TEST_SUITE_P(Cases, Grow,
                         ::testing::Values(grow_case{"inside", 10.5f, 10.2f, 10, 10, true, true, true},
                                           grow_case{"top_row", 10.5f, 0.6f, 10, 1, false, true, true},
                                           grow_case{"left_col", 1.5f, 10.2f, 1, 10, true, false, true},
                                           grow_case{"right_col", W - 1.5f, 10.2f, W - 2, 10, true, true, false},
                                           grow_case{"top_left", 1.2f, 0.6f, 1, 1, false, false, true},
                                           // One cell in from each border: all three grow.
                                           grow_case{"second_row", 10.5f, 1.6f, 10, 2, true, true, true},
                                           grow_case{"second_col", 2.5f, 10.2f, 2, 10, true, true, true},
                                           grow_case{"second_to_right", W - 2.5f, 10.2f, W - 3, 10, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Settle, PaintsTheNewGreyInTheDrawnPattern) {
    for (int r1 = 0; r1 <= 1; ++r1) {
        for (int r2 = 0; r2 <= 1; ++r2) {
            snow_world w = make_world();
            w.rng = settling_state(0, r1, r2);
            // The grey comes from the reset that follows the settle.
            random_source r = w.rng;
            r.uniform(), r.uniform(), r.uniform();
            const int col = reset_from(r).col;

            w.grid.set(10, 10, 1);
            w.place_flake(flake(10.5f, 10.2f, 0.5f));
            w.update_flakes();
            ASSERT_EQ(w.flakes()[0].col, col);
            auto painted = [&](int x, int y) {
                return read_pixel(w.background, x, y) == pack_argb(255, col, col, col);
            };
            EXPECT_TRUE(painted(10, 10));
            EXPECT_EQ(painted(9, 10), bool(r1)) << r1 << r2;
            EXPECT_EQ(painted(10, 11), bool(r1)) << r1 << r2;
            EXPECT_EQ(painted(11, 10), bool(r2)) << r1 << r2;
            EXPECT_EQ(painted(10, 9), bool(r2)) << r1 << r2;
            int n = 0;
            for (std::uint8_t b : w.background.pixels) n += b != 0;
            EXPECT_EQ(n, 3 * (1 + 2 * r1 + 2 * r2));
            // The step reports each painted pixel, in the order it painted.
            std::vector<std::pair<int, int>> want = {{10, 10}};
            if (r1) want.insert(want.end(), {{9, 10}, {10, 11}});
            if (r2) want.insert(want.end(), {{11, 10}, {10, 9}});
            ASSERT_EQ(w.painted.size(), want.size());
            for (std::size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(w.painted[i].x, want[i].first);
                EXPECT_EQ(w.painted[i].y, want[i].second);
                EXPECT_EQ(w.painted[i].argb, read_pixel(w.background, want[i].first, want[i].second));
            }
        }
    }
}

TEST(Settle, FreeCellTakesNoSettleDraw) {
    // The same staged flake over a free and a blocked cell: the blocked one
    // takes one draw more, whether or not it settles.
    const random_source no_settle = state_where([](random_source r) {
        r.uniform();
        r.rand(-1, 1);
        return !(r.rnd(0, 1) > double(0.8f));
    });
    for (int blocked = 0; blocked <= 1; ++blocked) {
        snow_world w = make_world();
        w.rng = no_settle;
        w.grid.set(10, 10, blocked);
        w.place_flake(flake(10.5f, 10.2f, 0.5f));
        w.update_flakes();
        EXPECT_GE(w.flakes()[0].y, 0.0f);
        EXPECT_EQ(draws_between(no_settle, w.rng) - spawn_draws(w.flake_count() - 1), 2 + blocked);
    }
}

// The generator state from which the k-th uniform drawn gives exactly this
// high step (a state in 1..2^31 - 2): the states run backwards by the
// inverse multiplier.
random_source state_before_uniform(std::int32_t high_step, int k) {
    const std::int64_t m = 2147483647;
    std::int64_t inverse = 1, base = 48271, e = m - 2;  // a^(m-2) = a^-1 mod m
    for (; e; e >>= 1, base = base * base % m)
        if (e & 1) inverse = inverse * base % m;
    std::int64_t s = high_step;
    for (int i = 0; i < 2 * k + 1; ++i) s = s * inverse % m;
    random_source r;
    r.s = std::int32_t(s);
    return r;
}

// The settle draw is compared with 0.8 as a float, 0.800000011920928955...:
// a draw between 0.8 and that does not settle, one just above it does. The
// third uniform of the visit (after the phase and m) is the settle draw;
// its high step decides the case (0.8f * 2^29 = 429496736 exactly).
TEST(Settle, ThresholdIsTheSinglePrecisionPointEight) {
    struct threshold_case {
        std::int32_t high_step;
        bool settles;
    };
    for (const threshold_case c : {threshold_case{429496732, false}, threshold_case{429496736 + 4, true}}) {
        snow_world w = make_world();
        for (int x = 0; x <= W; ++x)
            for (int y = 0; y <= H; ++y) w.grid.set(x, y, 1);
        w.rng = state_before_uniform(c.high_step, 2);
        random_source r = w.rng;
        r.uniform(), r.uniform();
        const double u = r.rnd(0, 1);
        ASSERT_EQ(u > 0.8, true) << u;
        ASSERT_EQ(u > double(0.8f), c.settles) << u;
        w.place_flake(flake(10.5f, 10.2f, 0.5f));
        w.update_flakes();
        EXPECT_EQ(w.flakes()[0].y < 0, c.settles) << "draw " << u;
    }
}

// On a picture with alpha, the painted word's top byte, the grey, is stored.
TEST(Settle, PaintsTheGreyIntoTheAlphaOfAPictureWithAlpha) {
    snow_world w = make_world();
    w.background = fixtures::make_pixmap(W, H, 4, [](int, int, int) { return 0; });
    w.rng = settling_state(0, 0, 0);
    w.grid.set(10, 10, 1);
    w.place_flake(flake(10.5f, 10.2f, 0.5f));
    w.update_flakes();
    const int col = w.flakes()[0].col;
    EXPECT_EQ(read_pixel(w.background, 10, 10), std::uint32_t(col) * 0x01010101u);
}

// The list never grows past max_flakes, however flakes are added.
TEST(Spawn, ListIsBoundedWhateverAddsToIt) {
    snow_world w = make_world();
    w.add_flakes(max_flakes - 1);
    EXPECT_TRUE(w.add_flake());
    EXPECT_FALSE(w.add_flake());
    EXPECT_FALSE(w.place_flake(flake(1, 1, 1)));
    w.add_flakes(10);
    EXPECT_EQ(w.flake_count(), std::size_t(max_flakes));
    EXPECT_EQ(w.update_flakes(), max_flakes);
}

// ---- Spawning --------------------------------------------------------------------

TEST(Spawn, FirstFrameDrawsCountThenMaybeAFlakeBatch) {
    snow_world w = make_world();
    random_source r = w.rng;
    const int n = r.rand(1, 100);
    const bool spawn = r.rnd(0, 1) > 0.5;
    EXPECT_EQ(w.update_flakes(), 0);
    EXPECT_EQ(w.flake_count(), spawn ? std::size_t(n) : 0u);
    EXPECT_TRUE(w.sprites.empty());
    // The new flakes are reset one after the other and not moved yet.
    for (const snowflake& f : w.flakes()) {
        EXPECT_TRUE(same(f, reset_from(r)));
        for (int i = 0; i < 7; ++i) r.uniform();
    }
    EXPECT_EQ(r.s, w.rng.s);
}

// 19950 flakes far off to the left take one draw each, so the spawn draws
// that follow can be predicted.
TEST(Spawn, FiftyShortOfTheLimit) {
    bool saw_skip = false, saw_spawn = false;
    for (std::int32_t seed = 1; seed < 200 && !(saw_skip && saw_spawn); ++seed) {
        snow_world w = make_world();
        for (int i = 0; i < max_flakes - 50; ++i) w.place_flake(flake(-1000, 5, 0.5f));
        w.rng.s = seed;
        random_source r = w.rng;
        for (int i = 0; i < max_flakes - 50; ++i) r.uniform();
        const int n = r.rand(1, 100);
        bool spawn = false;
        if (n <= 50) spawn = r.rnd(0, 1) > 0.5;
        for (int i = 0; spawn && i < 7 * n; ++i) r.uniform();

        EXPECT_EQ(w.update_flakes(), max_flakes - 50);
        EXPECT_EQ(w.rng.s, r.s) << "seed " << seed << " n " << n;
        EXPECT_EQ(w.flake_count(), std::size_t(max_flakes - 50 + (spawn ? n : 0)));
        saw_skip |= n > 50;
        saw_spawn |= spawn;
    }
    EXPECT_TRUE(saw_skip && saw_spawn);
}

TEST(Spawn, ListFillsToTheLimitAndStops) {
    snow_world w = make_world(200, 150);
    std::size_t last = 0;
    for (int frame = 0; frame < 1500; ++frame) {
        w.update_flakes();
        ASSERT_LE(w.flake_count(), std::size_t(max_flakes));
        ASSERT_GE(w.flake_count(), last);
        last = w.flake_count();
    }
    EXPECT_GT(w.flake_count(), std::size_t(max_flakes - 100));
}

TEST(SeedGrid, RedAbove192Blocks) {
    // x: red 192 free, 193 blocked; a grey matte uses its grey.
    const pixmap rgb = fixtures::make_pixmap(4, 2, 3, [](int x, int, int c) { return c == 0 ? 191 + x : 255; });
    const pixmap grey = fixtures::make_pixmap(4, 2, 1, [](int x, int, int) { return 191 + x; });
    for (const pixmap* m : {&rgb, &grey}) {
        settle_grid g(4, 2);
        seed_grid(g, *m);
        for (int y = 0; y < 2; ++y) {
            EXPECT_EQ(g.at(0, y), 0);
            EXPECT_EQ(g.at(1, y), 0);  // 192
            EXPECT_EQ(g.at(2, y), 1);  // 193
            EXPECT_EQ(g.at(3, y), 1);
            EXPECT_EQ(g.at(4, y), 0);  // the extra column
        }
        for (int x = 0; x <= 4; ++x) EXPECT_EQ(g.at(x, 2), 0);  // the extra row
    }
}

TEST(SeedGrid, SmallerMatteLeavesTheRestFree) {
    const pixmap m = fixtures::make_pixmap(3, 2, 3, [](int, int, int) { return 255; });
    settle_grid g(6, 5);
    seed_grid(g, m);
    int blocked = 0;
    for (int v : g.cells) blocked += v;
    EXPECT_EQ(blocked, 6);
    EXPECT_EQ(g.at(2, 1), 1);
    EXPECT_EQ(g.at(3, 1), 0);
    EXPECT_EQ(g.at(2, 2), 0);
}

}  // namespace
}  // namespace snow
