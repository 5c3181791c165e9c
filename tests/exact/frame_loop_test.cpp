// The frame loop: each frame is the one draw_frame draws, stepped ahead,
// paced, or started over.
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
    void fade_held(int weight) override {
        weights.push_back(weight);
        to.fade_held(weight);
    }
    void drop_held() override {
        drops_after.push_back(weights.size());
        to.drop_held();
    }
    std::vector<int> weights;              // every fade_held's weight, in order
    std::vector<std::size_t> drops_after;  // how many weights had come at each drop_held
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
    // Frame k of the n faded ones is mixed with the last frame weighted
    // 256 (n + 1 - k) / (n + 1): never all of it, never none; the held
    // frame goes with the last weight.
    std::vector<int> want;
    for (int k = 1; k <= fade; ++k) want.push_back(256 * (fade + 1 - k) / (fade + 1));
    EXPECT_EQ(l.rec.weights, want);
    ASSERT_FALSE(l.rec.drops_after.empty());
    EXPECT_EQ(l.rec.drops_after.front(), std::size_t(fade)) << "the held frame dropped after the fade";
}

// Six tenths of a second's worth of frames at the pace, at least one; 36
// unpaced.
TEST(FrameLoop, TheFadeLastsSixTenthsOfASecond) {
    const std::pair<int, int> cases[] = {{0, 36}, {1, 1}, {2, 1}, {5, 3}, {10, 6}, {60, 36}, {1000, 600}};
    for (const auto& [fps, frames] : cases) EXPECT_EQ(restart_fade_frames(fps), frames) << fps << " frames a second";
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
    const pixmap sheet = make_drawable(*decode_pixmap_file(dir + "/" + std::string(asset_files::sprites)));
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

}  // namespace
}  // namespace snow
