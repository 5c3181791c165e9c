#include <gtest/gtest.h>

#include <random>

#include "scene/random.h"

namespace snow {
namespace {

TEST(Random, StepMatchesMinimalStandardGenerator) {
    random_source r;
    std::minstd_rand reference(random_seed);
    for (int i = 0; i < 2000000; ++i) ASSERT_EQ(std::uint32_t(r.step()), reference()) << "step " << i;
}

TEST(Random, FirstDrawsByHand) {
    // 4660 * 48271 = 224942860; * 48271 mod (2^31 - 1) = 1200400321 (by hand
    // with 64-bit arithmetic below, which Schrage's method must agree with).
    random_source r;
    const std::int64_t s1 = (std::int64_t(4660) * 48271) % 2147483647;
    const std::int64_t s2 = (s1 * 48271) % 2147483647;
    const double u = (double(s1 & 0x1FFFFFFC) + double(s2 & 0x1FFFFFF8) / 134217728.0) / 536870912.0;
    EXPECT_EQ(r.uniform(), u);
    EXPECT_EQ(s1, 224942860);
    random_source a, b;
    EXPECT_EQ(a.rnd(-1, 1), -1 + u * 2);
    EXPECT_EQ(b.rand(224, 255), 224 + int(u * 32));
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
