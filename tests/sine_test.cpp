// The exact sine against a quadruple-precision reference, rounded to double.
#include <gtest/gtest.h>

#include <cmath>
#include <quadmath.h>

#include "scene/random.h"
#include "scene/sine.h"

namespace snow {
namespace {

double reference(double a) { return double(sinq(__float128(a))); }

void expect_exact(double a) { ASSERT_EQ(correctly_rounded_sin(a), reference(a)) << std::hexfloat << a; }

// The swing phases the snowfall feeds it (whole and fractional degrees up
// to far beyond what a flake reaches), and plain radians of either sign.
TEST(ExactSine, EqualsTheCorrectlyRoundedSine) {
    random_source r;
    for (int i = 0; i < 200000; ++i) {
        const float degrees = float(r.rnd(0, i % 2 ? 400 : 60000));
        expect_exact(double(degrees) * (3.14159265358979323846 / 180));
        expect_exact(r.rnd(-100, 100));
    }
}

// Next to multiples of pi/2 most of the argument cancels: the reduction
// must carry pi/2 to far more than a double's bits. Small arguments, where
// the sine is the argument to within the last bits, and the quadrant turns.
TEST(ExactSine, HardArguments) {
    for (int k = -4000; k <= 4000; ++k) {
        double a = double(k) * 1.57079632679489661923;
        for (int step = 0; step < 4; ++step, a = std::nextafter(a, HUGE_VAL)) expect_exact(a);
    }
    for (int k = 1; k < 1000000; k = k * 3 + 1) expect_exact(double(k) * 1.57079632679489661923);
    for (double a : {1e-300, -1e-300, 1e-8, 0x1p-26, 3e-5, 0.1, 0.5, 0.785398163397448, 0.7853981633974484, 1.0, 2.0,
                     3.0, 3.141592653589793, 4.0, 5.0, 6.283185307179586, 100.0, 1e5, 1.5e6}) {
        expect_exact(a);
        expect_exact(-a);
    }
}

TEST(ExactSine, OutsideItsRange) {
    EXPECT_TRUE(std::isnan(correctly_rounded_sin(NAN)));
    EXPECT_TRUE(std::isnan(correctly_rounded_sin(INFINITY)));
    EXPECT_EQ(correctly_rounded_sin(1e10), std::sin(1e10));
}

}  // namespace
}  // namespace snow
