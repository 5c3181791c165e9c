// Start-up and the sky watch.
#include <gtest/gtest.h>

#include <ostream>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <future>

#include "platform/offscreen/offscreen.h"
#include "platform/pictures.h"
#include "platform/pixels/drawable.h"
#include "scene/asset_files.h"
#include "scene/random.h"
#include "scene/scene.h"
#include "tests/fixtures.h"
#include "tests/scene_rig.h"

namespace snow {
namespace {

using rig = fixtures::scene_rig;

TEST(StartUp, LoadsEverythingAndSeedsTheGrid) {
    const std::string dir = fixtures::write_assets(fixtures::small_assets(64, 48, 30, 34));
    rig r;
    auto sc = start_up(r.s, dir);
    ASSERT_TRUE(sc) << sc.error;
    EXPECT_EQ(sc->world.W, 64);
    EXPECT_EQ(sc->world.H, 48);
    EXPECT_TRUE((sc->world.flake_count() == 0));
    EXPECT_EQ(sc->world.background.width, 64);
    EXPECT_EQ(sc->world.background.channels, 3);
    for (int y = 0; y < 48; ++y) EXPECT_EQ(sc->world.grid.at(5, y), y >= 30 && y < 34 ? 1 : 0) << y;
    ASSERT_TRUE(r.sound.playing());
    EXPECT_EQ(r.sound.playing()->rate(), 22050);
    EXPECT_EQ(r.screen.blend(), blend_mode::alpha);
    // The generator has not been touched yet.
    EXPECT_EQ(sc->world.rng.s, random_seed);
}

// Loaded on a thread of its own, the assets make the same scene; and a file
// that never finishes arriving (a pipe nobody writes) keeps only that thread
// waiting: the program can give up on it at once.
TEST(StartUp, LoadsInTheBackground) {
    const std::string dir = fixtures::write_assets(fixtures::small_assets(64, 48, 30, 34));
    rig r, ref;
    auto loaded = load_assets_in_background(r.s, dir).get();
    ASSERT_TRUE(loaded) << loaded.error;
    auto sc = start_up(r.s, std::move(*loaded));
    auto want = start_up(ref.s, dir);
    ASSERT_TRUE(sc && want);
    EXPECT_EQ(sc->world.background.pixels, want->world.background.pixels);
    EXPECT_EQ(sc->world.grid.cells, want->world.grid.cells);
    ASSERT_TRUE(r.sound.playing());
    EXPECT_EQ(r.sound.playing()->rate(), 22050);
    for (int i = 0; i < 50; ++i) {
        draw_frame(*sc, r.screen);
        draw_frame(*want, ref.screen);
    }
    EXPECT_EQ(r.screen.back_buffer(), ref.screen.back_buffer());

    const std::string pipe = dir + "/" + asset_files::tune;
    std::remove(pipe.c_str());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    {
        auto waiting = load_assets_in_background(r.s, dir);
        EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    }  // dropped without waiting
    // Let the abandoned thread finish: a writer that closes at once.
    std::fclose(std::fopen(pipe.c_str(), "w"));
}

struct broken_asset {
    const char* name;
    const char* file;
    void (*spoil)(const std::string& path);
    const char* reason;
};

void PrintTo(const broken_asset& c, std::ostream* os) { *os << c.name << " (" << c.file << ": " << c.reason << ")"; }

void remove_file(const std::string& p) { std::remove(p.c_str()); }
void make_empty(const std::string& p) { std::fclose(std::fopen(p.c_str(), "w")); }
void make_directory(const std::string& p) {
    std::remove(p.c_str());
    ::mkdir(p.c_str(), 0755);
}
void truncate_half(const std::string& p) {
    auto b = fixtures::read_bytes(p);
    b.resize(b.size() / 2);
    fixtures::write_bytes(p, b);
}
void write_noise(const std::string& p) {
    std::vector<std::uint8_t> b(1000);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t(i * 37 + 11);
    fixtures::write_bytes(p, b);
}
void tiny_sheet(const std::string& p) {
    write_png_file(p, fixtures::make_pixmap(11, 3, 3, [](int, int, int) { return 255; }));
}
void flat_sheet(const std::string& p) {
    write_png_file(p, fixtures::make_pixmap(12, 2, 3, [](int, int, int) { return 255; }));
}

class BrokenAsset : public ::testing::TestWithParam<broken_asset> {};

TEST_P(BrokenAsset, StartUpFailsNamingTheFile) {
    const broken_asset& c = GetParam();
    const std::string dir = fixtures::write_assets(fixtures::small_assets(64, 48, 30, 34));
    c.spoil(dir + "/" + c.file);
    rig r;
    auto sc = start_up(r.s, dir);
    ASSERT_FALSE(sc);
    EXPECT_EQ(sc.error.rfind(std::string("cannot load ") + c.file + ": ", 0), 0u) << sc.error;
    EXPECT_NE(sc.error.find(c.reason), std::string::npos) << sc.error;
    EXPECT_FALSE(r.sound.playing()) << "no music for a scene that did not start";
    // Loaded on a thread of its own while the display opens: the same error.
    auto loaded = load_assets_in_background(r.s, dir).get();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error, sc.error);
}

const char* const tune = asset_files::tune;

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenAsset,
    ::testing::Values(broken_asset{"picture_missing", asset_files::picture, remove_file, "No such file"},
                      broken_asset{"matte_missing", asset_files::matte, remove_file, "No such file"},
                      broken_asset{"sprites_missing", asset_files::sprites, remove_file, "No such file"},
                      broken_asset{"tune_missing", tune, remove_file, "No such file"},
                      broken_asset{"picture_empty", asset_files::picture, make_empty, "empty"},
                      broken_asset{"matte_directory", asset_files::matte, make_directory, "directory"},
                      broken_asset{"picture_truncated", asset_files::picture, truncate_half, "JPEG"},
                      broken_asset{"matte_truncated", asset_files::matte, truncate_half, "PNG"},
                      broken_asset{"tune_truncated", tune, truncate_half, ""},
                      broken_asset{"tune_noise", tune, write_noise, "not an Ogg Vorbis file"},
                      broken_asset{"picture_noise", asset_files::picture, write_noise, "not a PNG or JPEG"},
                      broken_asset{"sheet_too_narrow", asset_files::sprites, tiny_sheet, "at least 12 x 3"},
                      broken_asset{"sheet_too_low", asset_files::sprites, flat_sheet, "at least 12 x 3"}),
    [](const auto& info) { return std::string(info.param.name); });

// A sprite sheet far larger than its four sprites: only they, and the
// pixels round them that masking reads, are kept, and they come out as
// from the whole sheet. Black texels next to the sheet's used part take
// their colour from its neighbours outside it.
TEST(StartUp, ALargeSheetKeepsOnlyItsSpritesAsTheWholeSheetMakesThem) {
    fixtures::asset_set a = fixtures::small_assets(64, 48, 30, 34);
    a.sprites = fixtures::make_pixmap(2000, 1500, 3, [](int x, int y, int c) {
        if ((x + y) % 3 == 0) return 0;  // black: masked, coloured from its neighbours
        return (x * 7 + y * 13 + c * 29) % 250 + 5;
    });
    const std::string dir = fixtures::write_assets(a, false);
    rig r;
    r.s.open_tune = nullptr;
    auto loaded = load_assets(r.s, dir);
    ASSERT_TRUE(loaded) << loaded.error;
    const pixmap& got = loaded->sprites;
    EXPECT_LE(std::size_t(got.width) * std::size_t(got.height), 13u * 4u) << got.width << " x " << got.height;
    const pixmap whole = make_drawable(*decode_pixmap_file(dir + "/" + asset_files::sprites));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 12; ++x) ASSERT_EQ(read_pixel(got, x, y), read_pixel(whole, x, y)) << x << "," << y;
}

TEST(StartUp, SmallerPictureAndMatteAreNeverReadOrWrittenOutside) {
    // A 64 x 48 display over a 20 x 10 picture and matte, fully blocked.
    fixtures::asset_set a = fixtures::small_assets(20, 10, 0, 10);
    const std::string dir = fixtures::write_assets(a);
    rig r;
    auto sc = start_up(r.s, dir);
    ASSERT_TRUE(sc) << sc.error;
    int blocked = 0;
    for (int v : sc->world.grid.cells) blocked += v;
    EXPECT_EQ(blocked, 200);
    for (int frame = 0; frame < 3000; ++frame) draw_frame(*sc, r.screen);
    EXPECT_EQ(sc->world.background.pixels.size(), 20u * 10u * 3u);
}

struct sky_case {
    const char* name;
    std::vector<std::uint64_t> per_frame;  // one count a frame for each window
    int fills_after;
};

void PrintTo(const sky_case& c, std::ostream* os) { *os << c.name; }

class SkyWatch : public testing::TestWithParam<sky_case> {};

TEST_P(SkyWatch, SaysWhenTheSnowfallHasAllButStopped) {
    const sky_case& c = GetParam();
    sky_watch sky;
    int filled = 0;
    for (std::size_t w = 0; w < c.per_frame.size() && !filled; ++w) {
        for (int f = 1; f <= sky_watch::window; ++f) {
            const bool said = sky.filled(c.per_frame[w]);
            if (said) {
                ASSERT_EQ(f, sky_watch::window) << "only at the end of a window";
                filled = int(w) + 1;
            }
        }
    }
    EXPECT_EQ(filled, c.fills_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, SkyWatch,
                         testing::Values(sky_case{"steady snowfall", {1900, 1900, 1900, 1900}, 0},
                                         sky_case{"no snow at all", {0, 0, 0}, 0},
                                         // The list fills at the start: the counts rise, which is no fall.
                                         sky_case{"rising from nothing", {0, 10, 200, 1900}, 0},
                                         sky_case{"falls below a twentieth", {1900, 1000, 400, 94, 28}, 4},
                                         sky_case{"a twentieth exactly is still snowfall", {2000, 100, 100}, 0},
                                         sky_case{"the most is remembered", {2000, 1000, 1000, 99}, 4}));

// A small scene whose sky fills within some thousands of frames: the band
// of blocked rows near the bottom grows up to the top (a scene much smaller
// than this one fills before its snowfall is at its fullest). Drawn frame by
// frame with a watch of its own: every frame's digest, the first frames
// whole, and the step at which the sky has filled.
}  // namespace
}  // namespace snow
