// The photo turned into the scene: the fit rule, the resampling, the
// automatic matte on small synthetic landscapes that show its rules, the
// grade, bad photos, and golden digests of the whole result.
#include "scene/photo.h"

#include <gtest/gtest.h>

#include "tests/photo_fixtures.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

namespace snow {
namespace {

using namespace photo_fixtures;

bool matte_at(const pixmap& m, int x, int y) { return *m.at(x, y) != 0; }

int matte_count(const pixmap& m, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += matte_at(m, x, y);
    return n;
}

// ---- The fit ------------------------------------------------------------

struct fit_case {
    const char* what;
    int w, h;
    bool cover;
    int src_x, src_y, src_w, src_h, dst_x, dst_y, dst_w, dst_h;
    bool enlarges;
};
void PrintTo(const fit_case& c, std::ostream* os) { *os << c.what << " " << c.w << " x " << c.h; }

class PhotoFit : public ::testing::TestWithParam<fit_case> {};

TEST_P(PhotoFit, PlacesThePhoto) {
    const fit_case& c = GetParam();
    const photo_fit f = fit_photo(c.w, c.h);
    EXPECT_EQ(f.cover, c.cover);
    EXPECT_EQ(f.src_x, c.src_x);
    EXPECT_EQ(f.src_y, c.src_y);
    EXPECT_EQ(f.src_w, c.src_w);
    EXPECT_EQ(f.src_h, c.src_h);
    EXPECT_EQ(f.dst_x, c.dst_x);
    EXPECT_EQ(f.dst_y, c.dst_y);
    EXPECT_EQ(f.dst_w, c.dst_w);
    EXPECT_EQ(f.dst_h, c.dst_h);
    EXPECT_EQ(f.enlarges(), c.enlarges);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhotoFit,
    ::testing::Values(
        fit_case{"the screen's own", 1024, 768, true, 0, 0, 1024, 768, 0, 0, 1024, 768, false},
        fit_case{"a 12 MP camera", 4000, 3000, true, 0, 0, 4000, 3000, 0, 0, 1024, 768, false},
        fit_case{"16:9 keeps its centre columns", 1920, 1080, true, 240, 0, 1440, 1080, 0, 0, 1024, 768, false},
        fit_case{"5:4 keeps its centre rows", 1280, 1024, true, 0, 32, 1280, 960, 0, 0, 1024, 768, false},
        fit_case{"just narrower than 5:4", 1279, 1024, false, 0, 0, 1279, 1024, 32, 0, 959, 768, false},
        fit_case{"just wider than 16:9", 1921, 1080, false, 0, 0, 1921, 1080, 0, 96, 1024, 576, false},
        fit_case{"square", 1000, 1000, false, 0, 0, 1000, 1000, 128, 0, 768, 768, false},
        fit_case{"portrait", 3000, 4000, false, 0, 0, 3000, 4000, 224, 0, 576, 768, false},
        fit_case{"panorama", 4000, 1000, false, 0, 0, 4000, 1000, 0, 256, 1024, 256, false},
        fit_case{"small landscape", 800, 600, true, 0, 0, 800, 600, 0, 0, 1024, 768, true},
        fit_case{"the smallest", 64, 64, false, 0, 0, 64, 64, 128, 0, 768, 768, true},
        fit_case{"portrait taller than the screen", 700, 1400, false, 0, 0, 700, 1400, 320, 0, 384, 768, false}));

// ---- The resampling ---------------------------------------------------------

struct size_case {
    int w, h;
};
void PrintTo(const size_case& c, std::ostream* os) { *os << c.w << " x " << c.h; }

class PhotoResample : public ::testing::TestWithParam<size_case> {};

// A flat photo stays flat (the weights add up), black outside the photo's
// place; a ramp from left to right stays in order (the taps run forwards).
TEST_P(PhotoResample, KeepsFlatColourAndOrder) {
    const auto [w, h] = GetParam();
    auto flat =
        photo_to_scene(make_rgb(w, h, [](int, int, std::uint8_t* q) { set(q, 200, 37, 121); }), photo_grade::none);
    ASSERT_TRUE(flat) << flat.error;
    const photo_fit f = flat->fit;
    for (int y = 0; y < photo_scene_height; ++y)
        for (int x = 0; x < photo_scene_width; ++x) {
            const bool inside = x >= f.dst_x && x < f.dst_x + f.dst_w && y >= f.dst_y && y < f.dst_y + f.dst_h;
            const std::uint32_t want = inside ? 0xFFC82579u : 0xFF000000u;
            ASSERT_EQ(read_pixel(flat->picture, x, y), want) << x << ", " << y;
            if (!inside) {
                ASSERT_FALSE(matte_at(flat->matte, x, y)) << x << ", " << y;
            }
        }
    auto ramp = photo_to_scene(make_rgb(w, h, [w](int x, int, std::uint8_t* q) { set(q, x * 255 / (w - 1), 0, 0); }),
                               photo_grade::none);
    ASSERT_TRUE(ramp);
    const int y = f.dst_y + f.dst_h / 2;
    for (int x = f.dst_x + 1; x < f.dst_x + f.dst_w; ++x)
        ASSERT_GE(ramp->picture.at(x, y)[0], ramp->picture.at(x - 1, y)[0]) << x;
    EXPECT_LT(ramp->picture.at(f.dst_x, y)[0], 40);
    EXPECT_GT(ramp->picture.at(f.dst_x + f.dst_w - 1, y)[0], 215);
}

INSTANTIATE_TEST_SUITE_P(Cases, PhotoResample,
                         ::testing::Values(size_case{1500, 1000}, size_case{500, 375}, size_case{100, 300},
                                           size_case{3000, 700}, size_case{1024, 768}, size_case{64, 64}));

// ---- The matte's rules on synthetic landscapes ------------------------------------

TEST(PhotoMatte, BoxUnderSkyGetsSnowOnItsTopNotItsSides) {
    auto s = photo_to_scene(box_under_sky(), photo_grade::none);
    ASSERT_TRUE(s) << s.error;
    const pixmap& m = s->matte;
    // Its top: nearly every column, within a few rows of the edge.
    int columns = 0;
    for (int x = box_left + 8; x <= box_right - 8; ++x) columns += matte_count(m, x, box_top, x, box_top + 6) > 0;
    EXPECT_GE(columns, (box_right - box_left - 16) * 9 / 10);
    // Not its sides, below the top's band and above the ground.
    EXPECT_EQ(matte_count(m, box_left - 6, box_top + 12, box_left + 6, horizon - 12), 0);
    EXPECT_EQ(matte_count(m, box_right - 6, box_top + 12, box_right + 6, horizon - 12), 0);
    // Not the sky, nor the wall's face.
    EXPECT_EQ(matte_count(m, 0, 0, 1023, box_top - 2), 0);
    EXPECT_EQ(matte_count(m, box_left + 12, box_top + 12, box_right - 12, horizon - 12), 0);
    // The ground's edge beside the box, and the bottom rows.
    EXPECT_GT(matte_count(m, 100, horizon, 300, horizon + 6), 150);
    EXPECT_EQ(matte_count(m, 0, 760, 1023, 767), 1024 * 8);
}

struct cloud_case {
    const char* what;
    int softness;  // pixels over which the cloud's edge fades into the sky
};
void PrintTo(const cloud_case& c, std::ostream* os) { *os << c.what; }

class PhotoCloud : public ::testing::TestWithParam<cloud_case> {};

// A white cloud in a blue sky gets no snow, on any edge.
TEST_P(PhotoCloud, GetsNone) {
    const int soft = GetParam().softness;
    const int cx = 500, cy = 200, rx = 180, ry = 60;
    auto photo = make_rgb(1024, 768, [&](int x, int y, std::uint8_t* q) {
        if (y >= 600) return set(q, 95 + noise(x, y, 12), 85 + noise(x, y, 10), 70);
        sky(q, y);
        // Distance outside the ellipse, roughly in pixels.
        const double dx = double(x - cx) / rx, dy = double(y - cy) / ry;
        const double d = (dx * dx + dy * dy - 1.0) * ry / 2;
        const int a = d <= 0 ? 256 : d >= soft ? 0 : int(256 * (soft - d) / soft);
        for (int c = 0; c < 3; ++c) q[c] = std::uint8_t((q[c] * (256 - a) + (236 + c * 4) * a) / 256);
    });
    auto s = photo_to_scene(photo, photo_grade::none);
    ASSERT_TRUE(s) << s.error;
    EXPECT_EQ(matte_count(s->matte, cx - rx - 20, cy - ry - 20, cx + rx + 20, cy + ry + 40), 0);
    EXPECT_EQ(matte_count(s->matte, 0, 0, 1023, 590), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PhotoCloud,
                         ::testing::Values(cloud_case{"soft-edged", 12}, cloud_case{"hard-edged", 1}));

// A far shore between the sky and calm water: nothing settles on it.
TEST(PhotoMatte, FarShoreOverWaterGetsNone) {
    auto photo = make_rgb(1024, 768, [](int x, int y, std::uint8_t* q) {
        if (y < 300) return sky(q, y);
        if (y < 314) return set(q, 60 + noise(x, y, 10), 72 + noise(x, y, 10), 40);
        set(q, 55 + (y - 314) / 30, 95 + (y - 314) / 30, 165);
    });
    auto s = photo_to_scene(photo, photo_grade::none);
    ASSERT_TRUE(s) << s.error;
    EXPECT_EQ(matte_count(s->matte, 0, 0, 1023, 750), 0);
}

// A shore with a slab of land under it is solid: the same line does get
// snow (so the test above shows the water, not a shore line too thin).
TEST(PhotoMatte, ShoreOverLandGetsSnow) {
    auto photo = make_rgb(1024, 768, [](int x, int y, std::uint8_t* q) {
        if (y < 300) return sky(q, y);
        set(q, 60 + noise(x, y, 10), 72 + noise(x, y, 10), 40);
    });
    auto s = photo_to_scene(photo, photo_grade::none);
    ASSERT_TRUE(s) << s.error;
    EXPECT_GT(matte_count(s->matte, 0, 298, 1023, 308), 900);
}

// A lit ledge inside the picture (a sill: dark shadow above, a bright
// level top below) gets snow; the wall's brick-like texture does not.
TEST(PhotoMatte, LitLedgeInsideTheWall) {
    auto photo = make_rgb(1024, 768, [](int x, int y, std::uint8_t* q) {
        if (y < 150) return sky(q, y);
        if (x >= 300 && x < 700 && y >= 400 && y < 412) return set(q, 200, 195, 185);  // the sill's top
        set(q, 90 + noise(x / 3, y / 3, 4), 70 + noise(x / 3, y / 3, 4), 60);
    });
    auto s = photo_to_scene(photo, photo_grade::none);
    ASSERT_TRUE(s) << s.error;
    EXPECT_GT(matte_count(s->matte, 310, 396, 690, 408), 300);
    EXPECT_EQ(matte_count(s->matte, 0, 170, 1023, 380), 0);
}

// A lit level edge on skin (a brow over a forehead, lips over a chin) gets
// no snow, where the same edge on roof tiles does.
struct face_case {
    const char* what;
    int r, g, b;  // the lit surface under the dark band
    bool snow;
};
void PrintTo(const face_case& c, std::ostream* os) { *os << c.what; }

class PhotoFace : public ::testing::TestWithParam<face_case> {};

TEST_P(PhotoFace, LedgeOnSkin) {
    const face_case& c = GetParam();
    auto photo = make_rgb(1024, 768, [&](int x, int y, std::uint8_t* q) {
        if (y < 100) return sky(q, y);
        const bool inside = x >= 300 && x < 700 && y >= 250 && y < 650;
        if (!inside) return set(q, 70 + noise(x / 3, y / 3, 4), 75 + noise(x / 3, y / 3, 4), 80);
        if (y < 330) return set(q, 60, 40, 30);  // the dark band above
        set(q, c.r + noise(x / 4, y / 4, 3), c.g + noise(x / 4, y / 4, 3), c.b + noise(x / 4, y / 4, 3));
    });
    auto s = photo_to_scene(photo, photo_grade::none);
    ASSERT_TRUE(s) << s.error;
    const int n = matte_count(s->matte, 310, 320, 690, 345);
    if (c.snow) {
        EXPECT_GT(n, 300);
    } else {
        EXPECT_EQ(n, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PhotoFace,
                         ::testing::Values(face_case{"lit skin", 222, 178, 158, false},
                                           face_case{"skin in shade", 170, 128, 100, false},
                                           face_case{"orange tiles", 200, 112, 62, true},
                                           face_case{"brown stone", 135, 122, 105, true}));

// ---- The grade -----------------------------------------------------------------

struct grade_case {
    const char* what;
    int sky_level;
    photo_grade grade;
    bool graded;
};
void PrintTo(const grade_case& c, std::ostream* os) { *os << c.what; }

class PhotoGrade : public ::testing::TestWithParam<grade_case> {};

TEST_P(PhotoGrade, DarkensOnlyABrightSky) {
    const grade_case& c = GetParam();
    auto photo = make_rgb(1024, 768, [&](int x, int y, std::uint8_t* q) {
        if (y < 400) return set(q, c.sky_level - 20, c.sky_level, std::min(255, c.sky_level + 30));
        set(q, 95 + noise(x, y, 12), 85 + noise(x, y, 10), 70);
    });
    auto s = photo_to_scene(photo, c.grade);
    ASSERT_TRUE(s) << s.error;
    EXPECT_EQ(s->graded, c.graded);
    const std::uint8_t* q = s->picture.at(10, 10);
    if (c.graded) {
        EXPECT_EQ(q[0], ((c.sky_level - 20) * 148 + 128) >> 8);
        EXPECT_EQ(q[2], (std::min(255, c.sky_level + 30) * 200 + 128) >> 8);
    } else {
        EXPECT_EQ(q[0], c.sky_level - 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PhotoGrade,
                         ::testing::Values(grade_case{"bright, automatic", 200, photo_grade::automatic, true},
                                           grade_case{"bright, none", 200, photo_grade::none, false},
                                           grade_case{"dusk, automatic", 110, photo_grade::automatic, false},
                                           grade_case{"dusk, moonlit", 110, photo_grade::moonlit, true}));

TEST(PhotoGrade, Words) {
    EXPECT_EQ(parse_photo_grade("auto"), photo_grade::automatic);
    EXPECT_EQ(parse_photo_grade("moonlit"), photo_grade::moonlit);
    EXPECT_EQ(parse_photo_grade("none"), photo_grade::none);
    EXPECT_FALSE(parse_photo_grade("None"));
    EXPECT_FALSE(parse_photo_grade(""));
}

// ---- Bad photos -----------------------------------------------------------------

struct bad_case {
    const char* what;
    int w, h, channels;
    std::ptrdiff_t extra_bytes;
    const char* error;
};
void PrintTo(const bad_case& c, std::ostream* os) { *os << c.what; }

class PhotoRefused : public ::testing::TestWithParam<bad_case> {};

TEST_P(PhotoRefused, WithItsReason) {
    const bad_case& c = GetParam();
    pixmap p;
    p.width = c.w, p.height = c.h, p.channels = c.channels;
    p.pixels.resize(std::size_t(std::ptrdiff_t(c.w) * c.h * c.channels + c.extra_bytes), 128);
    auto s = photo_to_scene(p);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhotoRefused,
    ::testing::Values(bad_case{"too narrow", 63, 480, 3, 0, "the photo is 63 x 480, smaller than 64 x 64"},
                      bad_case{"too low", 640, 63, 1, 0, "the photo is 640 x 63, smaller than 64 x 64"},
                      bad_case{"empty", 0, 0, 3, 0, "the photo's pixels do not match its size"},
                      bad_case{"short buffer", 100, 100, 3, -1, "the photo's pixels do not match its size"},
                      bad_case{"two channels", 100, 100, 2, 0, "the photo has 2 channels"}));

TEST(PhotoAccepted, GreyAndAlphaPhotos) {
    pixmap grey;
    grey.width = 64, grey.height = 64, grey.channels = 1;
    grey.pixels.assign(64 * 64, 77);
    auto g = photo_to_scene(grey, photo_grade::none);
    ASSERT_TRUE(g) << g.error;
    EXPECT_EQ(read_pixel(g->picture, 512, 384), 0xFF4D4D4Du);
    pixmap rgba;
    rgba.width = 64, rgba.height = 64, rgba.channels = 4;
    for (int i = 0; i < 64 * 64; ++i) rgba.pixels.insert(rgba.pixels.end(), {200, 100, 50, 128});
    auto a = photo_to_scene(rgba, photo_grade::none);
    ASSERT_TRUE(a) << a.error;
    EXPECT_EQ(read_pixel(a->picture, 512, 384), 0xFF643219u);  // over black
}

}  // namespace
}  // namespace snow
