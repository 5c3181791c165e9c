#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>

#include "scene/random.h"

namespace snow {
namespace {

TEST(Random, StepMatchesMinimalStandardGenerator) {
    random_source r;
    std::minstd_rand reference(random_seed);
    for (int i = 0; i < 2000000; ++i) ASSERT_EQ(std::uint32_t(r.step()), reference()) << "step " << i;
}

// The uniform is the 56-bit number hi * 2^27 + lo, rounded once to a
// double, over 2^56: worked out here in integers and long double (exact to
// 64 bits), not by the formula the source uses.
TEST(Random, UniformIsTheTwoStepsJoinedAndRoundedOnce) {
    std::minstd_rand steps(random_seed);
    random_source r;
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t hi = steps() & 0x1FFFFFFCu, lo = steps() & 0x1FFFFFF8u;
        const long double exact = static_cast<long double>((hi << 27) + lo);
        const double want = std::ldexp(static_cast<double>(exact), -56);
        ASSERT_EQ(r.uniform(), want) << "draw " << i;
    }
}

// rnd and rand scale the same uniform; rand cuts toward zero, so its
// values sit in the range even for a negative lo.
TEST(Random, RndAndRandScaleOneUniform) {
    for (std::int32_t seed : {1, 4660, 2147483646}) {
        random_source u, a, b;
        u.s = a.s = b.s = seed;
        const double x = u.uniform();
        EXPECT_EQ(a.rnd(-1, 1), -1 + x * 2) << seed;
        EXPECT_EQ(b.rand(-1, 1), -1 + int(std::floor(x * 3))) << seed;
        EXPECT_EQ(a.s, u.s);
        EXPECT_EQ(b.s, u.s);
    }
}

TEST(Random, UniformIsInsideUnitInterval) {
    random_source r;
    double lo = 1, hi = 0;
    for (int i = 0; i < 1000000; ++i) {
        const double u = r.uniform();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        lo = std::min(lo, u), hi = std::max(hi, u);
    }
    EXPECT_LT(lo, 1e-5);
    EXPECT_GT(hi, 1 - 1e-5);
}

struct rand_case {
    int lo, hi;
};

void PrintTo(const rand_case& c, std::ostream* os) { *os << "rand(" << c.lo << ", " << c.hi << ")"; }

class RandRange : public ::testing::TestWithParam<rand_case> {};

TEST_P(RandRange, CoversEveryValueEvenly) {
    const auto c = GetParam();
    random_source r;
    std::vector<int> seen(std::size_t(c.hi - c.lo + 1), 0);
    const int draws = 300000;
    for (int i = 0; i < draws; ++i) {
        const int v = r.rand(c.lo, c.hi);
        ASSERT_GE(v, c.lo);
        ASSERT_LE(v, c.hi);
        ++seen[std::size_t(v - c.lo)];
    }
    const double expected = double(draws) / double(seen.size());
    for (int n : seen) EXPECT_NEAR(n, expected, expected * 0.08);
}

INSTANTIATE_TEST_SUITE_P(Ranges, RandRange,
                         ::testing::Values(rand_case{-1, 1}, rand_case{0, 3}, rand_case{224, 255}, rand_case{1, 100}));

TEST(Random, SameCallsSameValues) {
    random_source a, b;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(a.rnd(0, 360), b.rnd(0, 360));
        ASSERT_EQ(a.rand(1, 100), b.rand(1, 100));
    }
}

}  // namespace
}  // namespace snow
