// The fast flake step against the readable one, in lockstep over thousands
// of frames: the generator, the grid, the painted picture, the sprites and
// the flakes must agree to the bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "scene/flakes.h"
#include "tests/fixtures.h"

namespace snow {
namespace {

bool same_flakes(snow_world fast, snow_world& slow) {
    const auto& a = materialise_flakes(fast);
    const auto& b = materialise_flakes(slow);
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(snowflake)) == 0);
}

bool same_sprites(const snow_world& a, const snow_world& b) {
    return a.sprites.size() == b.sprites.size() &&
           (a.sprites.empty() ||
            std::memcmp(a.sprites.data(), b.sprites.data(), a.sprites.size() * sizeof(sprite_draw)) == 0);
}

enum class matte_kind { shapes, dense, empty, full };

pixmap matte(matte_kind kind, int w, int h) {
    return fixtures::make_pixmap(w, h, 3, [&](int x, int y, int c) {
        if (c) return 0;
        switch (kind) {
            case matte_kind::shapes:
                return (y > h - h / 8 + int(6 * std::sin(x / 17.0))) || (x % 50 < 30 && y % 90 > 84) ? 255 : 0;
            case matte_kind::dense: return (x * 7 + y * 13) % 5 < 3 ? 255 : 0;
            case matte_kind::full: return 255;
            case matte_kind::empty: return 0;
        }
        return 0;
    });
}

struct lockstep_case {
    const char* name;
    int w, h, channels;
    matte_kind kind;
    int frames;
};

class FastStep : public ::testing::TestWithParam<lockstep_case> {};

TEST_P(FastStep, AgreesWithTheBaselineFrameForFrame) {
    const lockstep_case& c = GetParam();
    snow_world fast(c.w, c.h);
    fast.background = fixtures::make_pixmap(c.w, c.h, c.channels, [](int x, int y, int ch) { return (x + y * ch) & 127; });
    seed_grid(fast.grid, matte(c.kind, c.w, c.h));
    snow_world slow = fast;

    for (int frame = 1; frame <= c.frames; ++frame) {
        ASSERT_EQ(update_flakes(fast), update_flakes_baseline(slow)) << "frame " << frame;
        ASSERT_EQ(fast.rng.s, slow.rng.s) << "frame " << frame;
        ASSERT_TRUE(same_sprites(fast, slow)) << "frame " << frame;
        if (frame % 97 == 0 || frame == c.frames) {
            ASSERT_EQ(fast.grid.cells, slow.grid.cells) << "frame " << frame;
            ASSERT_EQ(fast.background.pixels, slow.background.pixels) << "frame " << frame;
            ASSERT_TRUE(same_flakes(fast, slow)) << "frame " << frame;
        }
    }
    EXPECT_GT(fast.flakes.size(), std::size_t(max_flakes - 100)) << "the list should have filled";
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, FastStep,
    ::testing::Values(lockstep_case{"full_size_shapes", 1024, 768, 3, matte_kind::shapes, 1200},
                      lockstep_case{"full_size_dense_grey", 1024, 768, 1, matte_kind::dense, 1000},
                      lockstep_case{"full_size_empty", 1024, 768, 4, matte_kind::empty, 1000},
                      lockstep_case{"small_full", 40, 30, 3, matte_kind::full, 1500},
                      lockstep_case{"small_shapes", 64, 48, 3, matte_kind::shapes, 1500},
                      lockstep_case{"tiny", 3, 2, 3, matte_kind::dense, 1000},
                      lockstep_case{"short", 300, 5, 3, matte_kind::shapes, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

// Materialising in the middle of a run changes nothing that follows.
TEST(FastStep, MaterialisingMidwayKeepsTheRunExact) {
    snow_world a(200, 150);
    a.background = fixtures::make_pixmap(200, 150, 3, [](int, int, int) { return 0; });
    seed_grid(a.grid, matte(matte_kind::shapes, 200, 150));
    snow_world b = a;
    for (int frame = 1; frame <= 2000; ++frame) {
        update_flakes(a);
        update_flakes(b);
        if (frame % 10 == 0) materialise_flakes(b);
    }
    EXPECT_EQ(a.rng.s, b.rng.s);
    EXPECT_TRUE(same_flakes(a, b));
    EXPECT_EQ(a.background.pixels, b.background.pixels);
}

}  // namespace
}  // namespace snow

namespace snow {
namespace {

// The sideways move without the library's sine must give the same float for
// every input, near float rounding boundaries included.
TEST(FastMove, SameFloatAsTheLibrarySine) {
    random_source r;
    for (int i = 0; i < 3000000; ++i) {
        const float x = float(r.rnd(-50, 1100));
        const float dirx = float(r.rnd(-1, 1));
        const float sinus = float(r.rnd(0, i % 3 ? 2000 : 60000));
        ASSERT_EQ(moved_x_fast(x, dirx, sinus), moved_x(x, dirx, sinus)) << x << " " << dirx << " " << sinus;
    }
    // Sums exactly halfway between two floats (ties go to the even one),
    // or just beside that, and sums at or near zero; whole multiples of 90
    // degrees, where the sine is 0, +-1 or a rounding speck.
    const float tiny = 0x1p-24f;
    for (float sinus : {0.0f, 90.0f, 180.0f, 270.0f, 360.0f, 30.0f, 1e5f, 3e7f}) {
        for (float x : {0.0f, 1.0f, 3.0f, 512.0f, 1023.0f, -0.5f, -1.0f, 1e-30f}) {
            for (float dirx : {0.0f, tiny, -tiny, 3 * tiny, 0.5f, -0.5f, x == 0 ? 0.0f : -x}) {
                EXPECT_EQ(moved_x_fast(x, dirx, sinus), moved_x(x, dirx, sinus)) << x << " " << dirx << " " << sinus;
            }
        }
    }
}

}  // namespace
}  // namespace snow
