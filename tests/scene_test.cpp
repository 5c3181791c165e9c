// Start-up, the frame loop and the offscreen compositor.
#include <gtest/gtest.h>

#include <ostream>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <future>

#include "platform/offscreen/offscreen.h"
#include "platform/pictures.h"
#include "platform/pixels/drawable.h"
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

    const std::string pipe = dir + "/" + "Quillmere-Silent night (piano).ogg";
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

const char* const tune = "Quillmere-Silent night (piano).ogg";

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenAsset,
    ::testing::Values(broken_asset{"picture_missing", "imageVesk.jpg", remove_file, "No such file"},
                      broken_asset{"matte_missing", "matteVesk.png", remove_file, "No such file"},
                      broken_asset{"sprites_missing", "snow.png", remove_file, "No such file"},
                      broken_asset{"tune_missing", tune, remove_file, "No such file"},
                      broken_asset{"picture_empty", "imageVesk.jpg", make_empty, "empty"},
                      broken_asset{"matte_directory", "matteVesk.png", make_directory, "directory"},
                      broken_asset{"picture_truncated", "imageVesk.jpg", truncate_half, "JPEG"},
                      broken_asset{"matte_truncated", "matteVesk.png", truncate_half, "PNG"},
                      broken_asset{"tune_truncated", tune, truncate_half, ""},
                      broken_asset{"tune_noise", tune, write_noise, "not an Ogg Vorbis file"},
                      broken_asset{"picture_noise", "imageVesk.jpg", write_noise, "not a PNG or JPEG"},
                      broken_asset{"sheet_too_narrow", "snow.png", tiny_sheet, "at least 12 x 3"},
                      broken_asset{"sheet_too_low", "snow.png", flat_sheet, "at least 12 x 3"}),
    [](const auto& info) { return std::string(info.param.name); });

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

TEST(FrameLoop, RunsUntilEscapeAndPresentsEachFrame) {
    const std::string dir = fixtures::write_assets(fixtures::small_assets(64, 48, 30, 34));
    rig r;
    auto sc = start_up(r.s, dir);
    ASSERT_TRUE(sc) << sc.error;
    r.keys.queue(0);
    r.keys.queue(0);
    r.keys.queue(0);
    r.keys.queue(2);
    run(*sc, r.s);
    EXPECT_EQ(r.keys.queries(), 4);
    EXPECT_EQ(r.screen.presented(), 3);
}

// A frame's digest (FNV-1a over its words).
std::uint64_t digest(const std::vector<std::uint32_t>& frame) {
    std::uint64_t h = 1469598103934665603u;
    for (std::uint32_t v : frame) h = (h ^ v) * 1099511628211u;
    return h;
}

// Keeps every presented frame of the renderer it passes the drawing on to,
// or, for long runs, only each frame's digest and the whole frames from
// keep_from on. It holds frames for a cross-fade only when `fades` says so.
struct frame_recorder final : renderer {
    offscreen_display& to;
    bool only_digests;
    std::vector<std::vector<std::uint32_t>> frames;
    std::vector<std::uint64_t> digests;
    bool fades = false;
    std::size_t keep_from = std::size_t(-1);

    explicit frame_recorder(offscreen_display& d, bool digests_only = false) : to(d), only_digests(digests_only) {}
    image_id create_image(const pixmap& rgba) override { return to.create_image(rgba); }
    image_id create_picture(const pixmap& p) override { return to.create_picture(p); }
    void update_picture(image_id id, const painted_pixel* c, std::size_t n) override { to.update_picture(id, c, n); }
    void set_blend(blend_mode mode) override { to.set_blend(mode); }
    void clear() override { to.clear(); }
    void draw_picture(image_id id, int x, int y) override { to.draw_picture(id, x, y); }
    void draw_sprites(image_id image, const sprite_draw* s, std::size_t n) override { to.draw_sprites(image, s, n); }
    void present() override {
        if (only_digests) digests.push_back(digest(to.back_buffer()));
        if (!only_digests || digests.size() > keep_from) frames.push_back(to.back_buffer());
        to.present();
    }
    bool hold_frame() override { return fades && to.hold_frame(); }
    void fade_held(int weight) override { to.fade_held(weight); }
    void drop_held() override { to.drop_held(); }
};

// A scene that the frame loop runs for `frames` frames and then Escape,
// every presented frame recorded, beside a reference scene of the same
// assets, started the same way, to be drawn frame by frame.
struct recorded_loop {
    rig r, ref;
    frame_recorder rec{r.screen};
    result<scene> sc, want;

    explicit recorded_loop(int frames) {
        const std::string dir = fixtures::write_assets(fixtures::small_assets(64, 48, 30, 34), false);
        r.s.ren = &rec;
        r.s.open_tune = ref.s.open_tune = nullptr;
        sc = start_up(r.s, dir);
        want = start_up(ref.s, dir);
        for (int i = 0; i < frames; ++i) r.keys.queue(0);
        r.keys.queue(1);
    }
};

// The loop takes each flake step while the frame before is presented; what
// it shows must be exactly the frames drawn one after another, snow painted
// into the picture included, and it must stop on the query after the frame.
TEST(FrameLoop, StepsAheadYetShowsTheSameFrames) {
    constexpr int frames = 700;
    recorded_loop l(frames);
    ASSERT_TRUE(l.sc && l.want);
    run(*l.sc, l.r.s);
    ASSERT_EQ(l.rec.frames.size(), std::size_t(frames));
    EXPECT_EQ(l.r.keys.queries(), frames + 1);
    int painted = 0;
    for (int i = 0; i < frames; ++i) {
        const std::vector<std::uint8_t> before = l.want->world.background.pixels;
        draw_frame(*l.want, l.ref.screen);
        painted += l.want->world.background.pixels != before;
        ASSERT_EQ(l.rec.frames[std::size_t(i)], l.ref.screen.back_buffer()) << "frame " << i + 1;
    }
    EXPECT_GT(painted, 10);
}

// Frames nobody sees are only stepped; a frame drawn after any run of them
// must be the frame a scene that drew every frame draws, painted snow
// included. Runs of skipped frames short and long, and back to back draws.
TEST(FrameLoop, SteppedFramesLeaveTheDrawnOnesAsTheyWere) {
    const std::string dir = fixtures::write_assets(fixtures::small_assets(64, 48, 30, 34), false);
    for (const int every : {1, 2, 7, 150}) {
        rig r, ref;
        r.s.open_tune = ref.s.open_tune = nullptr;
        auto sc = start_up(r.s, dir);
        auto want = start_up(ref.s, dir);
        ASSERT_TRUE(sc && want);
        int painted = 0;
        for (int frame = 1; frame <= 600; ++frame) {
            const std::vector<std::uint8_t> before = want->world.background.pixels;
            draw_frame(*want, ref.screen);
            painted += want->world.background.pixels != before;
            if (frame % every != 0) {
                step_frame(*sc, r.screen);
                continue;
            }
            draw_frame(*sc, r.screen);
            ASSERT_EQ(r.screen.back_buffer(), ref.screen.back_buffer()) << "every " << every << ", frame " << frame;
        }
        EXPECT_GT(painted, 10);
    }
}

// Paced, the loop shows the same frames, one every 1 / fps seconds: 60
// frames at 200 a second take 0.3 s from the loop's start, not less (and not
// ten times more, however busy the machine).
TEST(FrameLoop, PacedFramesAreTheSameFramesAtTheirTimes) {
    constexpr int frames = 60;
    recorded_loop l(frames);
    ASSERT_TRUE(l.sc && l.want);
    const auto start = std::chrono::steady_clock::now();
    run(*l.sc, l.r.s, 200);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(l.rec.frames.size(), std::size_t(frames));
    EXPECT_GE(took, 0.3);
    EXPECT_LT(took, 3.0) << "far slower than the pace asked for";
    for (int i = 0; i < frames; ++i) {
        draw_frame(*l.want, l.ref.screen);
        ASSERT_EQ(l.rec.frames[std::size_t(i)], l.ref.screen.back_buffer()) << "frame " << i + 1;
    }
}

// ---- Starting over when the sky has filled ----------------------------------------

// Windows of counts in, and the window (counting from 1) after which the
// watch says the sky has filled, or 0 for never.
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

INSTANTIATE_TEST_SUITE_P(Table, SkyWatch,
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
struct filling_sky {
    static constexpr int w = 256, h = 192;
    std::string dir;
    std::vector<std::uint64_t> digests;
    std::vector<std::vector<std::uint32_t>> first;
    int fills_at = 0;

    static const filling_sky& get() {
        static const filling_sky sky = [] {
            filling_sky f;
            f.dir = fixtures::write_assets(fixtures::small_assets(w, h, 180, 184), false);
            rig ref(w, h);
            ref.s.open_tune = nullptr;
            auto want = start_up(ref.s, f.dir);
            if (!want) return f;
            sky_watch watch;
            for (int step = 1; step <= 30 * sky_watch::window && !f.fills_at; ++step) {
                draw_frame(*want, ref.screen);
                f.digests.push_back(digest(ref.screen.back_buffer()));
                if (step <= 100) f.first.push_back(ref.screen.back_buffer());
                if (watch.filled(want->world.sprites.size())) f.fills_at = step;
            }
            return f;
        }();
        return sky;
    }
};

// The loop over that scene for `frames` frames, started over from the world
// as start-up left it; the frames from the last one before it starts over
// are kept whole.
struct restarting_loop {
    rig r{filling_sky::w, filling_sky::h};
    frame_recorder rec{r.screen, true};

    restarting_loop(int frames, bool fades) {
        const filling_sky& sky = filling_sky::get();
        rec.fades = fades;
        rec.keep_from = std::size_t(sky.fills_at - 2);
        r.s.ren = &rec;
        r.s.open_tune = nullptr;
        auto sc = start_up(r.s, sky.dir);
        if (!sc) return;
        const snow_world start = sc->world;
        for (int i = 0; i < frames; ++i) r.keys.queue(0);
        r.keys.queue(1);
        run(*sc, r.s, 0, &start);
    }

    // The first frame (counting from 1) shown before the sky filled that
    // is not the filling sky's own, or 0 when every one of them is.
    int first_unlike_the_sky() const {
        const filling_sky& sky = filling_sky::get();
        for (int i = 0; i < sky.fills_at - 1; ++i) {
            if (std::size_t(i) >= rec.digests.size() || rec.digests[std::size_t(i)] != sky.digests[std::size_t(i)])
                return i + 1;
        }
        return 0;
    }
};

// After the window in which the sky filled the loop shows the first frames
// again, exactly: here with a renderer that holds no frames, so there is no
// cross-fade.
TEST(FrameLoop, StartsOverExactlyWhenTheSkyHasFilled) {
    const filling_sky& sky = filling_sky::get();
    ASSERT_GT(sky.fills_at, 0) << "the small sky never filled";
    constexpr int again = 50;
    const int frames = sky.fills_at - 1 + again;
    restarting_loop l(frames, false);
    const std::vector<std::uint64_t>& shown = l.rec.digests;
    ASSERT_EQ(shown.size(), std::size_t(frames));
    ASSERT_EQ(l.first_unlike_the_sky(), 0) << "a frame before the sky filled";
    for (int i = 0; i < again; ++i)
        ASSERT_EQ(shown[std::size_t(sky.fills_at - 1 + i)], sky.digests[std::size_t(i)])
            << "frame " << i + 1 << " again";
}

// With a renderer that holds frames, the last frame before the scene
// starts over fades out over the first frames after it: each of them lies,
// channel by channel, between that last frame and the frame of the fresh
// start, and comes nearer the fresh one frame by frame; after the fade
// every frame is exactly the fresh start's.
TEST(FrameLoop, StartingOverFadesFromTheLastFrameThenShowsTheStartExactly) {
    const filling_sky& sky = filling_sky::get();
    ASSERT_GT(sky.fills_at, 0) << "the small sky never filled";
    const int fade = restart_fade_frames(0);
    ASSERT_LT(fade, int(sky.first.size()) - 10);
    const int again = fade + 30;
    const int frames = sky.fills_at - 1 + again;
    restarting_loop l(frames, true);
    const std::vector<std::uint64_t>& shown = l.rec.digests;
    ASSERT_EQ(shown.size(), std::size_t(frames));
    ASSERT_EQ(l.first_unlike_the_sky(), 0) << "a frame before the sky filled";
    // kept: the last frame before, then every frame after.
    const std::vector<std::vector<std::uint32_t>>& kept = l.rec.frames;
    ASSERT_EQ(kept.size(), std::size_t(again + 1));
    const std::vector<std::uint32_t>& last = kept[0];
    const auto channel = [](std::uint32_t v, int c) { return int(v >> (8 * c) & 0xFF); };
    long before = -1;  // how far the frame before was from its fresh one
    for (int k = 1; k <= fade; ++k) {
        const std::vector<std::uint32_t>& got = kept[std::size_t(k)];
        const std::vector<std::uint32_t>& fresh = sky.first[std::size_t(k - 1)];
        long off = 0;
        for (std::size_t p = 0; p < got.size(); ++p) {
            for (int c = 0; c < 3; ++c) {
                const int g = channel(got[p], c), a = channel(last[p], c), b = channel(fresh[p], c);
                if (g < std::min(a, b) || g > std::max(a, b))
                    FAIL() << "fade frame " << k << ", pixel " << p << ": " << g << " is not between " << a << " and "
                           << b;
                off += std::abs(g - b);
            }
        }
        EXPECT_GT(off, 0) << "fade frame " << k << " is already the fresh one";
        if (before >= 0) {
            EXPECT_LT(off, before) << "fade frame " << k << " is no nearer the fresh one";
        }
        before = off;
    }
    for (int i = fade; i < again; ++i)
        ASSERT_EQ(shown[std::size_t(sky.fills_at - 1 + i)], sky.digests[std::size_t(i)])
            << "frame " << i + 1 << " again";
}

TEST(FrameLoop, EscapeDuringStartUpEndsBeforeTheFirstFrame) {
    const std::string dir = fixtures::write_assets(fixtures::small_assets(64, 48, 30, 34));
    rig r;
    r.keys.queue(1);
    auto sc = start_up(r.s, dir);
    ASSERT_TRUE(sc) << sc.error;
    run(*sc, r.s);
    EXPECT_EQ(r.screen.presented(), 0);
    EXPECT_TRUE((sc->world.flake_count() == 0));
    EXPECT_EQ(sc->world.rng.s, random_seed);
}

TEST(FrameLoop, FrameShowsTheBackgroundWithTheSpritesOver) {
    const std::string dir = fixtures::write_assets(fixtures::small_assets(64, 48, 200, 200));
    rig r;
    auto sc = start_up(r.s, dir);
    ASSERT_TRUE(sc) << sc.error;
    for (int i = 0; i < 200; ++i) draw_frame(*sc, r.screen);
    ASSERT_FALSE(sc->world.sprites.empty());
    const auto& back = r.screen.back_buffer();
    std::vector<bool> under_sprite(back.size(), false);
    for (const sprite_draw& d : sc->world.sprites)
        for (int y = d.y; y < d.y + 3; ++y)
            for (int x = d.x; x < d.x + 3; ++x) under_sprite[std::size_t(y) * 64 + x] = true;
    int white = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const std::uint32_t px = back[std::size_t(y) * 64 + x];
            if (!under_sprite[std::size_t(y) * 64 + x]) {
                ASSERT_EQ(px, read_pixel(sc->world.background, x, y)) << x << "," << y;
            } else {
                white += px == 0xFFFFFFFFu;
            }
        }
    }
    EXPECT_GT(white, 0);
}

// Each frame against one built here from the rule alone, not by the
// compositor: the background as it was before the frame's step, then the
// step's sprites blended over it in order, source-over rounded per channel.
// The matte's band makes the snow settle and paint from early on.
TEST(FrameLoop, EachFrameIsThePictureBeforeItsStepWithItsSpritesOver) {
    const fixtures::asset_set assets = fixtures::small_assets(64, 48, 30, 40);
    const std::string dir = fixtures::write_assets(assets);
    const pixmap sheet = make_drawable(*decode_pixmap_file(dir + "/snow.png"));
    rig r;
    auto sc = start_up(r.s, dir);
    ASSERT_TRUE(sc) << sc.error;
    auto blend = [](std::uint32_t src, std::uint32_t dst) {
        const std::uint32_t a = src >> 24;
        std::uint32_t out = 0xFF000000u;
        for (int shift : {0, 8, 16}) {
            const std::uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
            out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
        }
        return out;
    };
    int painted_frames = 0;
    for (int k = 1; k <= 400; ++k) {
        const pixmap before = sc->world.background;
        draw_frame(*sc, r.screen);
        painted_frames += !sc->world.painted.empty();
        std::vector<std::uint32_t> want(64 * 48);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) want[std::size_t(y) * 64 + x] = 0xFF000000u | read_pixel(before, x, y);
        for (const sprite_draw& d : sc->world.sprites)
            for (int y = 0; y < d.h; ++y)
                for (int x = 0; x < d.w; ++x) {
                    const int px = d.x + x, py = d.y + y;
                    if (px < 0 || py < 0 || px >= 64 || py >= 48) continue;
                    std::uint32_t& dst = want[std::size_t(py) * 64 + px];
                    dst = blend(read_pixel(sheet, d.sx + x, d.sy + y), dst);
                }
        ASSERT_TRUE(r.screen.back_buffer() == want) << "frame " << k;
    }
    EXPECT_GT(painted_frames, 20) << "the snow should have settled and painted";
}

// ---- The compositor -------------------------------------------------------------

TEST(Compositor, AlphaBlendsAndMaskCutsAt128) {
    software_compositor d(4, 1);
    pixmap bg = fixtures::make_pixmap(4, 1, 3, [](int, int, int) { return 100; });
    // Texels: alpha 0, 127, 128, 255, colour 200.
    pixmap img = fixtures::make_pixmap(4, 1, 4, [](int x, int, int c) {
        const int a[4] = {0, 127, 128, 255};
        return c == 3 ? a[x] : 200;
    });
    const image_id id = d.create_image(img);
    const image_id picture = d.create_picture(bg);
    const sprite_draw s{0, 0, 0, 0, 4, 1};

    d.draw_picture(picture, 0, 0);
    d.set_blend(blend_mode::masked);
    d.draw_sprites(id, &s, 1);
    EXPECT_EQ(d.back_buffer(), (std::vector<std::uint32_t>{0xFF646464u, 0xFF646464u, 0xFFC8C8C8u, 0xFFC8C8C8u}));

    d.draw_picture(picture, 0, 0);
    d.set_blend(blend_mode::alpha);
    d.draw_sprites(id, &s, 1);
    const auto mix = [](int a) { return std::uint32_t((200 * a + 100 * (255 - a) + 127) / 255); };
    for (int x = 0; x < 4; ++x) {
        const int a[4] = {0, 127, 128, 255};
        EXPECT_EQ(d.back_buffer()[std::size_t(x)], 0xFF000000u | mix(a[x]) * 0x010101u) << x;
    }
}

TEST(Compositor, ClippedAtTheEdges) {
    software_compositor d(4, 4);
    pixmap img = fixtures::make_pixmap(3, 3, 4, [](int, int, int) { return 255; });
    const image_id id = d.create_image(img);
    d.set_blend(blend_mode::alpha);
    const sprite_draw s[2] = {{-1, -1, 0, 0, 3, 3}, {3, 3, 0, 0, 3, 3}};
    d.draw_sprites(id, s, 2);
    int white = 0;
    for (std::uint32_t px : d.back_buffer()) white += px == 0xFFFFFFFFu;
    EXPECT_EQ(white, 4 + 1);
    d.draw_picture(d.create_picture(fixtures::make_pixmap(8, 8, 1, [](int, int, int) { return 7; })), -2, -2);
    EXPECT_EQ(d.back_buffer()[0], 0xFF070707u);
}

// A compositor kept from frame to frame copies only what changed; whatever
// was drawn before, each frame must equal the same frame composed by a new
// compositor, also when it composes into memory it was given (a window's
// texture), moved to other memory with its frame or without. The frames of
// a snowing scene (sprites in soft alpha, clipped at the edges, snow
// painting the picture, taken into each compositor's own copy) are mixed
// with frames of the picture alone, clears, a partial picture and masked
// sprites.
TEST(Compositor, KeptFrameEqualsAFreshOne) {
    fixtures::asset_set a = fixtures::small_assets(64, 48, 30, 34);
    a.sprites = fixtures::make_pixmap(12, 3, 4, [](int x, int y, int c) { return (x * 37 + y * 91 + c * 53) % 256; });
    const std::string dir = fixtures::write_assets(a, false);
    rig r;
    r.s.open_tune = nullptr;
    auto sc = start_up(r.s, dir);
    ASSERT_TRUE(sc) << sc.error;
    const pixmap patch = fixtures::make_pixmap(10, 7, 3, [](int x, int y, int c) { return x * 20 + y * 9 + c; });

    // Two kept compositors: the scene's own, and one composing into memory
    // it is given.
    struct kept {
        software_compositor* d;
        image_id picture, sheet, patch;
    };
    software_compositor into(64, 48);
    kept both[2] = {{&r.screen, sc->picture, sc->sprite_sheet, r.screen.create_picture(patch)},
                    {&into, into.create_picture(sc->world.background), into.create_image(make_drawable(a.sprites)),
                     into.create_picture(patch)}};
    into.set_blend(blend_mode::alpha);
    // The scene's own draws band by band, the other sprite by sprite.
    into.draw_in_bands(false);
    std::vector<std::uint32_t> memory[2] = {std::vector<std::uint32_t>(64 * 48, 0x5A5A5A5Au),
                                            std::vector<std::uint32_t>(64 * 48, 0x5A5A5A5Au)};
    int in_use = 0;
    into.compose_into(memory[0].data(), true);

    int painted_frames = 0;
    random_source pick;
    for (int frame = 0; frame < 1500; ++frame) {
        if (frame % 97 == 50) {  // moved with its frame
            in_use ^= 1;
            into.compose_into(memory[in_use].data(), true);
        } else if (frame % 131 == 70) {  // moved without: the memory holds rubbish
            in_use ^= 1;
            std::fill(memory[in_use].begin(), memory[in_use].end(), 0x5A5A5A5Au);
            into.compose_into(memory[in_use].data(), false);
        }
        const int kind = pick.rand(0, 9);
        software_compositor fresh(64, 48);
        const image_id fresh_sheet = fresh.create_image(make_drawable(a.sprites));
        const auto each = [&](auto&& draw) {
            for (kept& k : both) draw(k);
        };
        if (kind == 0) {  // a clear alone
            each([](kept& k) { k.d->clear(); });
            fresh.clear();
        } else if (kind == 1) {  // the picture alone
            each([](kept& k) {
                k.d->clear();
                k.d->draw_picture(k.picture, 0, 0);
            });
            fresh.draw_picture(fresh.create_picture(sc->world.background), 0, 0);
        } else {  // a frame of the scene, sometimes with a patch or masked
            each([](kept& k) {
                k.d->clear();
                k.d->draw_picture(k.picture, 0, 0);
            });
            fresh.draw_picture(fresh.create_picture(sc->world.background), 0, 0);
            sc->world.update_flakes();
            painted_frames += !sc->world.painted.empty();
            const blend_mode mode = kind == 3 ? blend_mode::masked : blend_mode::alpha;
            each([&](kept& k) {
                if (kind == 2) k.d->draw_picture(k.patch, 50, 43);
                k.d->set_blend(mode);
                k.d->draw_sprites(k.sheet, sc->world.sprites.data(), sc->world.sprites.size());
                k.d->update_picture(k.picture, sc->world.painted.data(), sc->world.painted.size());
            });
            if (kind == 2) fresh.draw_picture(fresh.create_picture(patch), 50, 43);
            fresh.set_blend(mode);
            fresh.draw_sprites(fresh_sheet, sc->world.sprites.data(), sc->world.sprites.size());
        }
        ASSERT_EQ(r.screen.back_buffer(), fresh.back_buffer()) << "frame " << frame << ", kind " << kind;
        into.finish();
        ASSERT_EQ(memory[in_use], fresh.back_buffer()) << "frame " << frame << ", kind " << kind;
    }
    EXPECT_GT(painted_frames, 10);
}

// Each consumer keeps its own copy of the picture: one that has not taken
// the painted pixels still shows the picture as it was, and a pending copy
// of the picture shows it as it was when drawn.
TEST(Compositor, PictureCopiesAreTheirOwn) {
    const pixmap grey = fixtures::make_pixmap(4, 2, 1, [](int x, int y, int) { return 10 * x + y; });
    software_compositor a(4, 2), b(4, 2);
    const image_id pa = a.create_picture(grey), pb = b.create_picture(grey);
    a.draw_picture(pa, 0, 0);
    const painted_pixel change{2, 1, 0xFFE0E0E0u};
    a.update_picture(pa, &change, 1);
    EXPECT_EQ(a.back_buffer()[6], 0xFF151515u) << "drawn before the update";
    a.draw_picture(pa, 0, 0);
    b.draw_picture(pb, 0, 0);
    EXPECT_EQ(a.back_buffer()[6], 0xFFE0E0E0u);
    EXPECT_EQ(b.back_buffer()[6], 0xFF151515u);
    // Changes outside the picture are ignored.
    const painted_pixel outside[2] = {{4, 0, 0xFFFFFFFFu}, {-1, 1, 0xFFFFFFFFu}};
    a.update_picture(pa, outside, 2);
    a.draw_picture(pa, 0, 0);
    EXPECT_EQ(a.back_buffer()[4], 0xFF010101u);
}

}  // namespace
}  // namespace snow
