// Staged cases for the flake step: one or a few flakes on a small scene,
// with every random draw predicted from a copy of the generator.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/flakes.h"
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
    reset_flake(tmp, f);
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
        reset_flake(w, f);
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

TEST(Reset, DrawOrderIsXYColDirxDiryStyleSinus) {
    random_source r;
    snow_world w = make_world(1024, 768);
    snowflake f;
    reset_flake(w, f);
    EXPECT_EQ(f.x, float(r.rnd(0, 1023)));
    EXPECT_EQ(f.y, float(r.rnd(-768, -1)));
    EXPECT_EQ(f.col, r.rand(224, 255));
    EXPECT_EQ(f.dirx, float(r.rnd(-1, 1)));
    EXPECT_EQ(f.diry, float(r.rnd(0.5, 2)));
    EXPECT_EQ(f.style, float(r.rand(0, 3)));
    EXPECT_EQ(f.sinus, float(r.rnd(0, 360)));
}

TEST(Step, MoveIsEvaluatedInDoubleAndRoundedOnce) {
    snow_world w = make_world();
    w.flakes.push_back(flake(20.3f, 10.7f, 1.37f, -0.61f, 359.9f));
    random_source r = w.rng;
    const float sinus = float(double(359.9f) + r.rnd(0, 3));
    const float x = float((double(20.3f) + double(-0.61f)) + 0.5 * std::sin(double(sinus) * (3.14159265358979323846 / 180)));
    const float y = float(double(10.7f) + double(1.37f));
    update_flakes(w);
    EXPECT_EQ(w.flakes[0].sinus, sinus);
    EXPECT_EQ(w.flakes[0].x, x);
    EXPECT_EQ(w.flakes[0].y, y);
}

struct draw_case {
    const char* name;
    snowflake f;
    int flake_draws;   // uniforms taken for this flake
    int resets;        // 0, 1 or 2: whether its values were renewed
    bool drawn;
};

class StepCase : public ::testing::TestWithParam<draw_case> {};

TEST_P(StepCase, DrawsResetsAndDrawing) {
    const draw_case& c = GetParam();
    snow_world w = make_world();
    w.flakes.push_back(c.f);
    const random_source before = w.rng;

    // Where a reset takes its values from: after the phase draw, and after a
    // first reset for a second one.
    random_source r = before;
    r.uniform();
    const snowflake first = reset_from(r);
    for (int i = 0; i < 7; ++i) r.uniform();
    const snowflake second = reset_from(r);

    snow_world baseline = w;
    EXPECT_EQ(update_flakes(w), 1);
    EXPECT_EQ(update_flakes_baseline(baseline), 1);
    materialise_flakes(w);
    EXPECT_EQ(w.rng.s, baseline.rng.s);
    EXPECT_TRUE(same(w.flakes[0], baseline.flakes[0]));
    const int total = draws_between(before, w.rng);
    EXPECT_EQ(total - spawn_draws(w.flakes.size() - 1), c.flake_draws);
    if (c.resets == 1) {
        EXPECT_TRUE(same(w.flakes[0], first));
    } else if (c.resets == 2) {
        EXPECT_TRUE(same(w.flakes[0], second));
    } else {
        EXPECT_GE(w.flakes[0].y, 0.0f);
    }
    EXPECT_EQ(w.sprites.size(), c.drawn ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StepCase,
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
    w.flakes.push_back(flake(12.5f, 7.2f, 1.0f, 0, 0, 2));
    update_flakes(w);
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

class SettleCell : public ::testing::TestWithParam<settle_case> {};

TEST_P(SettleCell, TestsTheRightCell) {
    const settle_case& c = GetParam();
    // Blocked only at the expected cell: the flake settles.
    snow_world w = make_world();
    w.rng = settling_state(c.m);
    w.grid.set(c.cell_x, c.cell_y, 1);
    w.flakes.push_back(flake(c.x, c.y, 0.5f));
    update_flakes(w);
    EXPECT_LT(w.flakes[0].y, 0.0f) << "did not settle on " << c.cell_x << "," << c.cell_y;

    // Blocked everywhere but there: it does not.
    snow_world v = make_world();
    v.rng = settling_state(c.m);
    for (int x = 0; x <= W; ++x)
        for (int y = 0; y <= H; ++y) v.grid.set(x, y, !(x == c.cell_x && y == c.cell_y));
    v.flakes.push_back(flake(c.x, c.y, 0.5f));
    update_flakes(v);
    EXPECT_GE(v.flakes[0].y, 0.0f) << "settled elsewhere";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettleCell,
    ::testing::Values(
        // Column 0 with m = 1 wraps to column W - 2; with m = 0 or -1 it is
        // clamped to column 1.
        settle_case{"col0_m1_wraps", 0.5f, 10, 1, W - 2, 10},
        settle_case{"col0_m0", 0.5f, 10, 0, 1, 10},
        settle_case{"col0_m_minus1", 0.5f, 10, -1, 1, 10},
        settle_case{"col1_m1", 1.5f, 10, 1, 1, 10},
        // Clamped into 1..W-2 and 1..H-2.
        settle_case{"last_col", W - 0.5f, 10, 0, W - 2, 10},
        settle_case{"top_row", 10, -0.25f, 0, 10, 1},
        settle_case{"bottom_row", 10, H - 1.5f, -1, 10, H - 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct grow_case {
    const char* name;
    float x, y;
    int ix, iy;
    bool up, left, right;
};

class Grow : public ::testing::TestWithParam<grow_case> {};

TEST_P(Grow, BlocksAboveLeftAndRightInsideTheBorders) {
    const grow_case& c = GetParam();
    snow_world w = make_world();
    w.rng = settling_state(0);
    w.grid.set(c.ix, c.iy, 1);
    w.flakes.push_back(flake(c.x, c.y, 0.5f));
    update_flakes(w);
    ASSERT_LT(w.flakes[0].y, 0.0f);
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
                                           grow_case{"top_left", 1.2f, 0.6f, 1, 1, false, false, true}),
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
            w.flakes.push_back(flake(10.5f, 10.2f, 0.5f));
            update_flakes(w);
            ASSERT_EQ(w.flakes[0].col, col);
            auto painted = [&](int x, int y) { return read_pixel(w.background, x, y) == pack_argb(255, col, col, col); };
            EXPECT_TRUE(painted(10, 10));
            EXPECT_EQ(painted(9, 10), bool(r1)) << r1 << r2;
            EXPECT_EQ(painted(10, 11), bool(r1)) << r1 << r2;
            EXPECT_EQ(painted(11, 10), bool(r2)) << r1 << r2;
            EXPECT_EQ(painted(10, 9), bool(r2)) << r1 << r2;
            int n = 0;
            for (std::uint8_t b : w.background.pixels) n += b != 0;
            EXPECT_EQ(n, 3 * (1 + 2 * r1 + 2 * r2));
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
        w.flakes.push_back(flake(10.5f, 10.2f, 0.5f));
        update_flakes(w);
        EXPECT_GE(w.flakes[0].y, 0.0f);
        EXPECT_EQ(draws_between(no_settle, w.rng) - spawn_draws(w.flakes.size() - 1), 2 + blocked);
    }
}

TEST(Settle, ThresholdIsTheSinglePrecisionPointEight) {
    // 0.8f is a little above 0.8: a draw between them does not settle.
    EXPECT_GT(double(0.8f), 0.8);
    EXPECT_LT(double(0.8f) - 0.8, 1e-7);
}

// ---- Spawning --------------------------------------------------------------------

TEST(Spawn, FirstFrameDrawsCountThenMaybeAFlakeBatch) {
    snow_world w = make_world();
    random_source r = w.rng;
    const int n = r.rand(1, 100);
    const bool spawn = r.rnd(0, 1) > 0.5;
    EXPECT_EQ(update_flakes(w), 0);
    EXPECT_EQ(w.flakes.size(), spawn ? std::size_t(n) : 0u);
    EXPECT_TRUE(w.sprites.empty());
    // The new flakes are reset one after the other and not moved yet.
    for (const snowflake& f : w.flakes) {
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
        w.flakes.assign(max_flakes - 50, flake(-1000, 5, 0.5f));
        w.rng.s = seed;
        random_source r = w.rng;
        for (int i = 0; i < max_flakes - 50; ++i) r.uniform();
        const int n = r.rand(1, 100);
        bool spawn = false;
        if (n <= 50) spawn = r.rnd(0, 1) > 0.5;
        for (int i = 0; spawn && i < 7 * n; ++i) r.uniform();

        EXPECT_EQ(update_flakes(w), max_flakes - 50);
        EXPECT_EQ(w.rng.s, r.s) << "seed " << seed << " n " << n;
        EXPECT_EQ(w.flakes.size(), std::size_t(max_flakes - 50 + (spawn ? n : 0)));
        saw_skip |= n > 50;
        saw_spawn |= spawn;
    }
    EXPECT_TRUE(saw_skip && saw_spawn);
}

TEST(Spawn, ListFillsToTheLimitAndStops) {
    snow_world w = make_world(200, 150);
    std::size_t last = 0;
    for (int frame = 0; frame < 1500; ++frame) {
        update_flakes(w);
        ASSERT_LE(w.flakes.size(), std::size_t(max_flakes));
        ASSERT_GE(w.flakes.size(), last);
        last = w.flakes.size();
    }
    EXPECT_GT(w.flakes.size(), std::size_t(max_flakes - 100));
}

TEST(PackArgb, ShiftsWithoutMasking) {
    EXPECT_EQ(pack_argb(0xE0, 0xE0, 0xE0, 0xE0), 0xE0E0E0E0u);
    EXPECT_EQ(pack_argb(1, 2, 3, 4), 0x01020304u);
    EXPECT_EQ(pack_argb(0, 0x1FF, 0, 0), 0x01FF0000u);  // not masked to a byte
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
