// The fast flake step against the readable one, in lockstep over thousands
// of frames: the generator, the grid, the painted picture, the sprites and
// the flakes must agree to the bit.
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstring>

#include "scene/flakes.h"
#include "scene/sine.h"
#include "tests/fixtures.h"

namespace snow {
namespace {

bool same_flakes(snow_world fast, snow_world& slow) {
    const auto& a = fast.flakes();
    const auto& b = slow.flakes();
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

void PrintTo(const lockstep_case& c, std::ostream* os) {
    *os << c.name << " (" << c.w << " x " << c.h << ", " << c.channels << " channels, " << c.frames << " frames)";
}

class FastStep : public ::testing::TestWithParam<lockstep_case> {};

TEST_P(FastStep, AgreesWithTheBaselineFrameForFrame) {
    const lockstep_case& c = GetParam();
    snow_world fast(c.w, c.h);
    fast.background =
        fixtures::make_pixmap(c.w, c.h, c.channels, [](int x, int y, int ch) { return (x + y * ch) & 127; });
    seed_grid(fast.grid, matte(c.kind, c.w, c.h));
    snow_world slow = fast;

    for (int frame = 1; frame <= c.frames; ++frame) {
        ASSERT_EQ(fast.update_flakes(), slow.update_flakes_baseline()) << "frame " << frame;
        ASSERT_EQ(fast.rng.s, slow.rng.s) << "frame " << frame;
        ASSERT_TRUE(same_sprites(fast, slow)) << "frame " << frame;
        if (frame % 97 == 0 || frame == c.frames) {
            ASSERT_EQ(fast.grid.cells, slow.grid.cells) << "frame " << frame;
            ASSERT_EQ(fast.background.pixels, slow.background.pixels) << "frame " << frame;
            ASSERT_TRUE(same_flakes(fast, slow)) << "frame " << frame;
        }
    }
    EXPECT_GT(fast.flake_count(), std::size_t(max_flakes - 100)) << "the list should have filled";
}

INSTANTIATE_TEST_SUITE_P(Cases, FastStep,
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
        a.update_flakes();
        b.update_flakes();
        if (frame % 10 == 0) b.flakes();
    }
    EXPECT_EQ(a.rng.s, b.rng.s);
    EXPECT_TRUE(same_flakes(a, b));
    EXPECT_EQ(a.background.pixels, b.background.pixels);
}

}  // namespace
}  // namespace snow

namespace snow {
namespace {

// The sideways move without the exact sine must give the same float for
// every input, near float rounding boundaries included.
TEST(FastMove, SameFloatAsTheExactSine) {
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

namespace snow {
namespace {

// The polynomial sine against the sine in long double (64-bit mantissa) over
// the range the snowfall uses and near each quarter turn, where the argument
// reduction changes branch.
TEST(FastMove, PolynomialSineIsWithinItsErrorBound) {
    random_source r;
    long double worst = 0;
    const auto check = [&](double a) {
        const long double err =
            std::fabs(static_cast<long double>(fast_sine(a)) - std::sin(static_cast<long double>(a)));
        worst = std::max(worst, err);
        ASSERT_LE(err, fast_sine_error) << "a = " << a;
    };
    for (int i = 0; i < 2000000; ++i) check(r.rnd(0, 1000));
    for (int k = 0; k < 636; ++k) {
        const double q = k * 1.5707963267948966;
        for (double d : {-0.78, -1e-3, -1e-9, 0.0, 1e-9, 1e-3, 0.78})
            if (q + d >= 0) check(q + d);
    }
    std::printf("largest error of the polynomial sine: %.3Lg\n", worst);
}

// Where the sum lies closer to a float rounding boundary than the two sines
// can be told apart, the fast move must leave the answer to moved_x.
// The cases are made near midpoints between two floats: x a float, dirx a
// float that brings x + dirx + 0.5 sin as close to the midpoint as its
// precision allows.
TEST(FastMove, DefersToTheExactSineNearRoundingBoundaries) {
    random_source r;
    int close = 0;
    for (int i = 0; i < 20000; ++i) {
        const float x = 1.25f * float(1 << (i % 10));   // 1.25 .. 640, not a power of two
        const float sinus = float(r.rnd(0.001, 0.01));  // a small angle
        const long double half_sin =
            0.5L * std::sin(static_cast<long double>(double(sinus) * (3.14159265358979323846 / 180)));
        const long double ulp = std::ldexp(1.0L, std::ilogb(x) - 23);
        const int side = i % 2 ? 1 : -1;
        const long double midpoint = static_cast<long double>(x) + side * ulp / 2;
        const float dirx = float(midpoint - static_cast<long double>(x) - half_sin);
        const long double sum = static_cast<long double>(x) + dirx + half_sin;
        // Closer than the two sums can differ: half the sines' errors and
        // the rounding of each sum.
        if (std::fabs(sum - midpoint) > 1e-15L + std::ldexp(static_cast<long double>(x), -51)) continue;
        ++close;
        bool deferred = false;
        const float fast = moved_x_fast(x, dirx, sinus, &deferred);
        EXPECT_TRUE(deferred) << x << " " << dirx << " " << sinus << ": " << double(sum - midpoint)
                              << " from a midpoint";
        EXPECT_EQ(fast, moved_x(x, dirx, sinus));
    }
    EXPECT_GT(close, 500);
}

}  // namespace
}  // namespace snow
