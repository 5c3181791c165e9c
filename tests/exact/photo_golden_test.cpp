// Golden digests of the photo's picture and matte: the same photo gives the
// same scene to the byte at every optimisation level and on every system.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>

#include "scene/photo.h"
#include "tests/photo_fixtures.h"

namespace snow {
namespace {

using namespace photo_fixtures;

// ---- Golden digests ----------------------------------------------------------

std::uint64_t fnv1a(const pixmap& a, const pixmap& b) {
    std::uint64_t h = 1469598103934665603ull;
    for (const pixmap* p : {&a, &b})
        for (std::uint8_t v : p->pixels) h = (h ^ v) * 1099511628211ull;
    return h;
}

struct golden_case {
    const char* what;
    std::function<pixmap()> make;
    photo_grade grade;
    std::uint64_t digest;
};
void PrintTo(const golden_case& c, std::ostream* os) { *os << c.what; }

class PhotoGolden : public ::testing::TestWithParam<golden_case> {};

// The same photo gives the same picture and matte to the byte at every
// optimisation level and on every system.
TEST_P(PhotoGolden, Digest) {
    const golden_case& c = GetParam();
    auto s = photo_to_scene(c.make(), c.grade);
    ASSERT_TRUE(s) << s.error;
    const std::uint64_t d = fnv1a(s->picture, s->matte);
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(d));
    EXPECT_EQ(d, c.digest) << c.what << ": " << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhotoGolden,
    ::testing::Values(golden_case{"box", box_under_sky, photo_grade::automatic, 0x581975f520575bf8ull},
                      golden_case{"village, shrunk", [] { return textured_village(1400, 1050); },
                                  photo_grade::automatic, 0x7b8908abc4ebfbf2ull},
                      golden_case{"village, enlarged and moonlit", [] { return textured_village(320, 240); },
                                  photo_grade::moonlit, 0xeaea5a51992b90b7ull},
                      golden_case{"portrait", [] { return textured_village(300, 500); }, photo_grade::none,
                                  0xc6cc18efd795ca04ull},
                      golden_case{"panorama", [] { return textured_village(2400, 600); }, photo_grade::automatic,
                                  0x412e9a2e97f753afull}));

}  // namespace
}  // namespace snow
