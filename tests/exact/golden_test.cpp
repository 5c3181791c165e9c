// The snowfall to the bit: digests of the whole state at a few frames of a
// full-size scene. The same digests must come out of every build, at every
// optimisation level (test.sh runs these in an unoptimised build too).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "scene/flakes.h"
#include "tests/fixtures.h"

namespace snow {
namespace {

struct fnv {
    std::uint64_t h = 1469598103934665603ull;
    void add(const void* data, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
};

std::uint64_t digest(const snow_world& world) {
    snow_world w = world;
    w.flakes();
    fnv d;
    d.add(&w.rng.s, sizeof w.rng.s);
    d.add(w.flakes().data(), w.flake_count() * sizeof(snowflake));
    d.add(w.grid.cells.data(), w.grid.cells.size() * sizeof(std::int32_t));
    d.add(w.background.pixels.data(), w.background.pixels.size());
    d.add(w.sprites.data(), w.sprites.size() * sizeof(sprite_draw));
    return d.h;
}

// Roofs, a ground line, a few posts: shapes for snow to settle on.
pixmap test_matte(int w, int h) {
    return fixtures::make_pixmap(w, h, 1, [&](int x, int y, int) {
        const bool ground = y > h - 60 + int(12 * std::sin(x / 40.0));
        const bool roof = (x > 200 && x < 420 && y > 420 - (x < 310 ? x - 200 : 420 - x) / 2 && y < 430) ||
                          (x > 600 && x < 900 && y > 300 && y < 306);
        const bool post = (x % 97 == 0 && y > 500);
        return ground || roof || post ? 255 : 0;
    });
}

pixmap test_picture(int w, int h, int channels) {
    return fixtures::make_pixmap(w, h, channels, [](int x, int y, int c) { return (x * (c + 1) + y * 3) % 200; });
}

struct golden {
    int frame;
    std::size_t flakes;
    std::uint64_t digest;
};

void check_run(int channels, const std::vector<golden>& want) {
    snow_world w(1024, 768);
    w.background = test_picture(1024, 768, channels);
    seed_grid(w.grid, test_matte(1024, 768));
    std::size_t next = 0;
    for (int frame = 1; next < want.size(); ++frame) {
        w.update_flakes();
        if (frame == want[next].frame) {
            std::printf("frame %d: %zu flakes, digest 0x%016" PRIx64 "\n", frame, w.flake_count(), digest(w));
            EXPECT_EQ(w.flake_count(), want[next].flakes) << "frame " << frame;
            EXPECT_EQ(digest(w), want[next].digest) << "frame " << frame;
            ++next;
        }
    }
}

TEST(ExactSnowfall, RgbPicture) {
    check_run(3, {{1, 0, 0x77e69161765aaa5eull},
                  {100, 2221, 0xbb260caa48449c5full},
                  {1000, 20000, 0x36346b4e4fee2fbdull},
                  {2000, 20000, 0x19366748991edda0ull}});
}

TEST(ExactSnowfall, GreyPicture) { check_run(1, {{1200, 20000, 0x8e836bd6d7daada7ull}}); }

}  // namespace
}  // namespace snow
