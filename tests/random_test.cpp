#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <vector>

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

// A generator that gives the steps it is handed, for draws at the ends of
// the unit interval.
struct scripted : random_draws<scripted> {
    std::vector<std::int32_t> steps;
    std::size_t next = 0;
    std::int32_t step() { return steps.at(next++); }
};

struct edge_case {
    const char* name;
    std::int32_t hi, lo;  // the two steps of the one uniform
    double rnd_lo, rnd_hi, rnd_want;
    std::int32_t rand_lo, rand_hi, rand_want;
};

void PrintTo(const edge_case& c, std::ostream* os) { *os << c.name; }

class Draws : public ::testing::TestWithParam<edge_case> {};

// rnd and rand each take one uniform (two steps) and scale it: rnd to
// [lo, hi), never reaching hi; rand to lo..hi, hi only for the top of the
// interval, the value cut toward zero.
TEST_P(Draws, ScaleOneUniformToTheirRange) {
    const edge_case& c = GetParam();
    scripted a, b;
    a.steps = b.steps = {c.hi, c.lo, 0, 0};
    EXPECT_EQ(a.rnd(c.rnd_lo, c.rnd_hi), c.rnd_want);
    EXPECT_EQ(a.next, 2u);
    EXPECT_EQ(b.rand(c.rand_lo, c.rand_hi), c.rand_want);
    EXPECT_EQ(b.next, 2u);
}

// The largest uniform the masks allow, just under 1.
constexpr std::int32_t top_hi = 0x1FFFFFFC, top_lo = 0x1FFFFFF8;
constexpr double top = (double(top_hi) + double(top_lo) / 134217728.0) / 536870912.0;

INSTANTIATE_TEST_SUITE_P(
    Cases, Draws,
    ::testing::Values(edge_case{"zero", 0, 0, -1, 1, -1.0, -1, 1, -1},
                      edge_case{"zero_shifted", 0, 0, 224, 255, 224.0, 224, 255, 224},
                      edge_case{"top", top_hi, top_lo, 0, 360, top * 360, -1, 1, 1},
                      edge_case{"top_of_a_wide_range", top_hi, top_lo, -768, -1, -768 + top * 767, 1, 100, 100},
                      edge_case{"a_third", 0x0AAAAAA8, 0, -1, 1, -1 + (double(0x0AAAAAA8) / 536870912.0) * 2, -1, 1,
                                -1},
                      edge_case{"past_a_third", 0x0AAAAAAC, 0, 0, 3, 3 * (double(0x0AAAAAAC) / 536870912.0), -1, 1, 0},
                      edge_case{"masked_bits_ignored", 0x7FFFFFFF, 0x7FFFFFFF, 0, 1, top, 0, 3, 3}),
    [](const ::testing::TestParamInfo<edge_case>& i) { return std::string(i.param.name); });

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

INSTANTIATE_TEST_SUITE_P(Cases, RandRange,
                         ::testing::Values(rand_case{-1, 1}, rand_case{0, 3}, rand_case{224, 255}, rand_case{1, 100}));

}  // namespace
}  // namespace snow
