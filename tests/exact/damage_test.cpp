// What a window is handed of each frame: the damage the compositor marks,
// the bands it goes out in, and the frame scaled a changed part at a time.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

#include "platform/offscreen/offscreen.h"
#include "platform/pictures.h"
#include "platform/pixels/drawable.h"
#include "platform/software/compositor.h"
#include "platform/software/damage.h"
#include "platform/software/scaler.h"
#include "scene/random.h"
#include "scene/scene.h"
#include "tests/fixtures.h"
#include "tests/scene_rig.h"

namespace snow {

// Stands in the named namespace, outside the unnamed one, so that gtest finds it by
// argument-dependent lookup when it prints the vectors of a failed comparison. Without it a
// rectangle would come out as raw bytes.
void PrintTo(const screen_rect& r, std::ostream* os) {
    *os << "{" << r.x << "," << r.y << "," << r.w << "," << r.h << "}";
}

namespace {

// One frame size with its marks, the tile size to ask for, and the bands expected. The bands are
// compared as a vector, so `want` also fixes their order: by top edge, then from left to right.
struct bands_case {
    const char* name;
    int width, height;
    std::vector<screen_rect> marks;
    int tile_w, tile_h;
    std::vector<screen_rect> want;
    // Last and with a default, so that the cases for pixel marks can leave it out of their
    // initialisers.
    bool per_pixel = true;  // false: a map of whole rows
};

// The generated test names are "case" and a number, so this is what puts the readable name into a
// failure message.
void PrintTo(const bands_case& c, std::ostream* os) { *os << c.name; }

class Bands : public testing::TestWithParam<bands_case> {};

TEST_P(Bands, CoverTheMarksInTiles) {
    const bands_case& c = GetParam();
    damage_map d(c.width, c.height, c.per_pixel);
    for (const screen_rect& r : c.marks) d.add(r);
    std::vector<screen_rect> got;
    d.bands(c.tile_w, c.tile_h, got);
    EXPECT_EQ(got, c.want);
    // A map of whole rows keeps no rectangles even when rows were marked, so a caller has to ask
    // it for rows or bands.
    if (!c.per_pixel) {
        EXPECT_TRUE(d.rects().empty());
    }
}

// Marks are cut to the frame, widened to the tiles they touch, joined along a row of tiles, and
// joined downwards where the run below has the same left and right ends. {6,6,3,3} touches columns
// and rows 6 to 8, so tiles 4 and 8 of size 4, giving {4,4,8,8}. Runs 0 to 8 and 0 to 16 differ in
// width and stay two bands. The names handed to gtest are built from the index, as it takes no
// spaces or punctuation there.
INSTANTIATE_TEST_SUITE_P(
    Cases, Bands,
    testing::Values(
        bands_case{"nothing marked", 16, 16, {}, 4, 4, {}},
        bands_case{"a flake inside one tile", 16, 16, {{5, 5, 3, 3}}, 4, 4, {{4, 4, 4, 4}}},
        bands_case{"a flake over four tiles: one band", 16, 16, {{6, 6, 3, 3}}, 4, 4, {{4, 4, 8, 8}}},
        bands_case{"cut off at the top left", 10, 10, {{-2, -2, 4, 4}}, 4, 4, {{0, 0, 4, 4}}},
        bands_case{"cut off at the bottom right", 10, 10, {{8, 8, 5, 5}}, 4, 4, {{8, 8, 2, 2}}},
        bands_case{"wholly outside", 10, 10, {{10, 0, 3, 3}, {0, -3, 3, 3}}, 4, 4, {}},
        bands_case{"whole rows", 64, 32, {{3, 1, 3, 3}, {40, 20, 3, 1}}, 64, 8, {{0, 0, 64, 8}, {0, 16, 64, 8}}},
        bands_case{"rows of tiles in a row merge",
                   64,
                   32,
                   {{3, 1, 3, 3}, {40, 9, 3, 1}, {0, 16, 1, 1}},
                   64,
                   8,
                   {{0, 0, 64, 24}}},
        bands_case{"one band goes on below, the other not",
                   32,
                   16,
                   {{0, 0, 1, 1}, {20, 0, 1, 1}, {20, 8, 1, 1}},
                   8,
                   8,
                   {{0, 0, 8, 8}, {16, 0, 8, 16}}},
        bands_case{"a wider run below does not merge",
                   32,
                   16,
                   {{0, 0, 1, 1}, {0, 8, 9, 1}},
                   8,
                   8,
                   {{0, 0, 8, 8}, {0, 8, 16, 8}}},
        bands_case{"a run below the second of two",
                   32,
                   16,
                   {{0, 0, 1, 1}, {20, 0, 1, 1}, {16, 8, 1, 1}},
                   8,
                   8,
                   {{0, 0, 8, 8}, {16, 0, 8, 16}}},
        bands_case{"a last tile cut off by the frame", 100, 8, {{99, 0, 1, 1}}, 32, 8, {{96, 0, 4, 8}}},
        bands_case{"a mark across several words, exactly", 200, 4, {{10, 2, 150, 1}}, 1, 1, {{10, 2, 150, 1}}},
        bands_case{
            "across words, with a gap", 200, 1, {{0, 0, 64, 1}, {65, 0, 63, 1}}, 1, 1, {{0, 0, 64, 1}, {65, 0, 63, 1}}},
        bands_case{"whole rows only: a mark's rows across the frame",
                   64,
                   32,
                   {{3, 1, 3, 3}, {40, 20, 3, 1}},
                   8,
                   8,
                   {{0, 0, 64, 8}, {0, 16, 64, 8}},
                   false},
        bands_case{"whole rows only: a mark over two bands, cut off below",
                   70,
                   20,
                   {{60, 6, 30, 30}},
                   70,
                   8,
                   {{0, 0, 70, 20}},
                   false},
        bands_case{
            "whole rows only: a mark outside marks nothing", 16, 16, {{0, 16, 3, 3}, {-3, 0, 3, 3}}, 16, 4, {}, false}),
    [](const testing::TestParamInfo<bands_case>& i) { return "case" + std::to_string(i.index); });

TEST(Bands, AllIsTheWholeFrameAndClearForgetsEverything) {
    damage_map d(30, 20);
    d.add(screen_rect{3, 4, 5, 6});
    // Overrides the smaller mark before it. Tiles of 8 do not divide 30 x 20, yet the result has
    // to be one band ending exactly at the frame's edge.
    d.add_all();
    std::vector<screen_rect> got;
    d.bands(8, 8, got);
    EXPECT_EQ(got, (std::vector<screen_rect>{{0, 0, 30, 20}}));
    d.clear();
    EXPECT_TRUE(d.empty());
    // Emptied by hand, so that the check below looks at this call's bands and not at the one from
    // before.
    got.clear();
    d.bands(1, 1, got);
    EXPECT_TRUE(got.empty());
    // The rows marked before are clean again.
    d.add(screen_rect{0, 0, 1, 1});
    // With tiles of one pixel nothing is widened, so a row or pixel left over from {3,4,5,6} or
    // from add_all() would show up as an extra band.
    d.bands(1, 1, got);
    EXPECT_EQ(got, (std::vector<screen_rect>{{0, 0, 1, 1}}));
}

// Many marks of every size, anywhere: the bands cover every marked pixel,
// each tile inside a band holds a mark, and no two bands overlap.
TEST(Bands, CoverEveryMarkAndNoCleanTile) {
    random_source pick;
    for (int round = 0; round < 200; ++round) {
        const int w = pick.rand(1, 150), h = pick.rand(1, 70);
        const int tw = pick.rand(1, 40), th = pick.rand(1, 20);
        damage_map d(w, h);
        // A plain model of the map, one byte per pixel in row order, against which the bands are
        // checked.
        std::vector<char> marked(std::size_t(w) * h, 0);
        const int n = pick.rand(0, 12);
        for (int i = 0; i < n; ++i) {
            // Corners start up to 10 pixels outside and sizes may be 0, so marks that are cut off,
            // wholly outside or empty all occur.
            const screen_rect r{pick.rand(-10, w), pick.rand(-10, h), pick.rand(0, 70), pick.rand(0, 12)};
            d.add(r);
            // The same clipping the map has to do. For an empty or outside rectangle the ranges
            // are empty and nothing is set.
            for (int y = std::max(0, r.y); y < std::min(h, r.y + r.h); ++y)
                for (int x = std::max(0, r.x); x < std::min(w, r.x + r.w); ++x) marked[std::size_t(y) * w + x] = 1;
        }
        std::vector<screen_rect> bands;
        d.bands(tw, th, bands);
        std::vector<int> covered(std::size_t(w) * h, 0);
        for (const screen_rect& b : bands) {
            // Has to stop the test before the loops below, which use the band's corners as indices
            // into `covered`.
            ASSERT_TRUE(b.x >= 0 && b.y >= 0 && b.w > 0 && b.h > 0 && b.x + b.w <= w && b.y + b.h <= h) << round;
            for (int y = b.y; y < b.y + b.h; ++y)
                for (int x = b.x; x < b.x + b.w; ++x) ++covered[std::size_t(y) * w + x];
            // Steps in whole tiles from the band's corner. This meets the map's own tiles because
            // a band begins on a tile boundary, as {5,5,3,3} giving {4,4,4,4} shows above.
            for (int ty = b.y; ty < b.y + b.h; ty += th) {
                for (int tx = b.x; tx < b.x + b.w; tx += tw) {
                    bool any = false;
                    // The last tile of a band may be cut off by the frame: with a width of 100 and
                    // tiles of 32 it holds only columns 96 to 99.
                    for (int y = ty; y < std::min({h, ty + th, b.y + b.h}); ++y)
                        for (int x = tx; x < std::min({w, tx + tw, b.x + b.w}); ++x)
                            any |= marked[std::size_t(y) * w + x] != 0;
                    EXPECT_TRUE(any) << "round " << round << ": a clean tile at " << tx << "," << ty;
                }
            }
        }
        // A marked pixel must be covered exactly once. An unmarked one may be covered once, as
        // part of a tile that holds a mark, but not twice, or a window would be handed the same
        // pixels in two bands.
        for (std::size_t i = 0; i < marked.size(); ++i) {
            if (marked[i]) {
                ASSERT_GE(covered[i], 1) << "round " << round << ": pixel " << i << " is not covered";
            }
            ASSERT_LE(covered[i], 1) << "round " << round << ": bands overlap at pixel " << i;
        }
    }
}

// A frame of opaque pixels that differ everywhere.
std::vector<std::uint32_t> noise(int w, int h, random_source& pick) {
    std::vector<std::uint32_t> f(std::size_t(w) * h);
    // The top byte is fixed at FF because the scaled pixels are opaque too; otherwise a frame
    // could not be compared with its copy in the window.
    for (std::uint32_t& p : f) p = 0xFF000000u | std::uint32_t(pick.rand(0, 0xFFFFFF));
    return f;
}

// Its top byte is not FF, so it equals no opaque pixel: a place that was never written, or written
// by mistake, shows in a comparison.
constexpr std::uint32_t sentinel = 0x12345678u;

TEST(Scaler, AtTheFramesOwnSizeEveryPixelIsTheFrames) {
    random_source pick;
    const std::vector<std::uint32_t> frame = noise(37, 21, pick);
    damage_map all(37, 21);
    all.add_all();
    // Larger than the target on all sides: 2 columns left and right, 3 rows above and 1 below must
    // keep the sentinel.
    std::vector<std::uint32_t> window(std::size_t(41) * 25, sentinel);
    // The last argument is the length of a window row in pixels, 41, not the width of the target,
    // 37.
    frame_scaler(37, 21, screen_rect{2, 3, 37, 21}).scale(frame.data(), all, window.data(), 41);
    for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 41; ++x) {
            const bool inside = x >= 2 && x < 39 && y >= 3 && y < 24;
            ASSERT_EQ(window[std::size_t(y) * 41 + x], inside ? frame[std::size_t(y - 3) * 37 + x - 2] : sentinel)
                << x << "," << y;
        }
    }
}

// Black and white side by side, twice as wide: the samples fall a quarter
// and three quarters of the way between the two, the edges held.
TEST(Scaler, WeighsTheTwoSamplesBy256ths) {
    const std::uint32_t frame[2] = {0xFF000000u, 0xFFFFFFFFu};
    damage_map all(2, 1);
    all.add_all();
    // Left uninitialised, as the target covers the whole window and the scaler has to write all 8
    // pixels.
    std::uint32_t window[4 * 2];
    frame_scaler(2, 1, screen_rect{0, 0, 4, 2}).scale(frame, all, window, 4);
    // Column 1 samples at 3 * 2 * 128 / 4 - 128 = 64, a quarter of the way: (255 * 64 + 128) / 256
    // = 64, which is 0x40. Column 2 samples at 192 and gives 191, 0xBF. Columns 0 and 3 fall at
    // -64 and 320 and are held to 0 and 256, the pixels themselves.
    const std::uint32_t want[4] = {0xFF000000u, 0xFF404040u, 0xFFBFBFBFu, 0xFFFFFFFFu};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(window[y * 4 + x], want[x]) << x << "," << y;
}

// The rule as written in scaler.h, a channel at a time.
std::vector<std::uint32_t> reference_scale(const std::vector<std::uint32_t>& frame, int w, int h, int tw, int th) {
    // Finds, for target pixel i of n, the two source pixels on either side of its centre and the
    // weight of the second in 256ths. Used for rows and columns alike.
    const auto where = [](int i, int length, int n, int& at, int& next, int& f) {
        // The centre (i + 1/2) * length / n less half a source pixel, in 256ths. The division
        // comes before the subtraction, while the value is still positive, so it rounds down; 2LL
        // keeps the product in 64 bits.
        long long u = (2LL * i + 1) * length * 128 / n - 128;
        // Holds samples beyond the first or last pixel centre to that pixel, so the edge is
        // repeated and not mixed with anything outside.
        u = std::max(0LL, std::min(u, (length - 1) * 256LL));
        at = int(u / 256);
        f = int(u % 256);
        // At the last pixel f is 0 after the clamp, so repeating the index changes no result and
        // only keeps the read inside the frame.
        next = std::min(at + 1, length - 1);
    };
    std::vector<std::uint32_t> out(std::size_t(tw) * th);
    for (int j = 0; j < th; ++j) {
        int y0, y1, fy;
        where(j, h, th, y0, y1, fy);
        for (int i = 0; i < tw; ++i) {
            int x0, x1, fx;
            where(i, w, tw, x0, x1, fx);
            // The loop below fills the three colour bytes; the top byte is always opaque, whatever
            // the frame holds there.
            std::uint32_t p = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                const auto ch = [&](int x, int y) { return int(frame[std::size_t(y) * w + x] >> shift & 255); };
                // Down first, then across, with rounding after each step; the order is part of the
                // rule. With 2 at the lower right, 0 elsewhere, fy = 64 and fx = 128, this order
                // gives 1 and then 1, while across first would give 1 and then 0.
                const int left = (ch(x0, y0) * (256 - fy) + ch(x0, y1) * fy + 128) / 256;
                const int right = (ch(x1, y0) * (256 - fy) + ch(x1, y1) * fy + 128) / 256;
                p |= std::uint32_t((left * (256 - fx) + right * fx + 128) / 256) << shift;
            }
            out[std::size_t(j) * tw + i] = p;
        }
    }
    return out;
}

TEST(Scaler, FollowsTheRuleAtAnySize) {
    random_source pick;
    for (int round = 0; round < 60; ++round) {
        // Frame and target sizes are drawn independently, so one axis may grow while the other
        // shrinks, and frames one pixel wide or high occur.
        const int w = pick.rand(1, 40), h = pick.rand(1, 30), tw = pick.rand(1, 70), th = pick.rand(1, 50);
        const std::vector<std::uint32_t> frame = noise(w, h, pick);
        damage_map all(w, h);
        all.add_all();
        // Exactly the target's size, so comparing the whole vector also proves that no pixel was
        // left out.
        std::vector<std::uint32_t> window(std::size_t(tw) * th, sentinel);
        frame_scaler(w, h, screen_rect{0, 0, tw, th}).scale(frame.data(), all, window.data(), std::size_t(tw));
        ASSERT_EQ(window, reference_scale(frame, w, h, tw, th)) << w << "x" << h << " to " << tw << "x" << th;
    }
}

// Frames changed inside random rectangles (a pixel, a flake, rows across
// the frame, some partly outside), each change marked and the window kept
// between them: after every change the window holds exactly what scaling
// the whole frame gives, outside `to` nothing is written, at any size and
// place of `to`, marked pixel by pixel or as whole rows.
TEST(Scaler, ChangeByChangeEqualsTheWhole) {
    random_source pick;
    for (int round = 0; round < 150; ++round) {
        const int w = pick.rand(1, 90), h = pick.rand(1, 50);
        const screen_rect to{pick.rand(0, 9), pick.rand(0, 5), pick.rand(1, 300), pick.rand(1, 90)};
        const int window_w = to.x + to.w + pick.rand(0, 9), window_h = to.y + to.h + pick.rand(0, 3);
        // One round in five marks whole rows, where the scaler has no rectangles to go by.
        const bool per_pixel = round % 5 != 0;
        const frame_scaler scaler(w, h, to);
        damage_map all(w, h);
        all.add_all();
        std::vector<std::uint32_t> frame = noise(w, h, pick);
        // `whole` is copied from `kept`, so both start with the same sentinel around the target.
        std::vector<std::uint32_t> kept(std::size_t(window_w) * window_h, sentinel), whole(kept);
        // The one time `kept` is scaled in full. From here on it gets just the marked parts, so a
        // pixel missed in one change stays stale and fails the comparison.
        scaler.scale(frame.data(), all, kept.data(), std::size_t(window_w));
        for (int change = 0; change < 8; ++change) {
            damage_map d(w, h, per_pixel);
            // There may be no rectangle at all; then the frame is unchanged and an empty map must
            // leave the window right as it is.
            for (int n = pick.rand(0, 6); n > 0; --n) {
                const int kind = pick.rand(0, 3);
                // In order: one pixel, a 3 x 3 square that may cross an edge, full rows reaching
                // one pixel past both sides, and any rectangle, possibly empty or outside.
                const screen_rect r =
                    kind == 0   ? screen_rect{pick.rand(0, w - 1), pick.rand(0, h - 1), 1, 1}
                    : kind == 1 ? screen_rect{pick.rand(-2, w), pick.rand(-2, h), 3, 3}
                    : kind == 2 ? screen_rect{-1, pick.rand(0, h - 1), w + 2, pick.rand(1, 3)}
                                : screen_rect{pick.rand(-20, w), pick.rand(-5, h), pick.rand(0, 80), pick.rand(0, 12)};
                // Handed over uncut, while the loops below clip it, so the map's own clipping is
                // tested along with the scaler.
                d.add(r);
                for (int y = std::max(0, r.y); y < std::min(h, r.y + r.h); ++y)
                    for (int x = std::max(0, r.x); x < std::min(w, r.x + r.w); ++x)
                        frame[std::size_t(y) * w + x] = 0xFF000000u | std::uint32_t(pick.rand(0, 0xFFFFFF));
            }
            // More than the marked pixels' direct images must be redrawn: a window pixel mixes up
            // to four frame pixels, so those beside a change may depend on it too.
            scaler.scale(frame.data(), d, kept.data(), std::size_t(window_w));
            scaler.scale(frame.data(), all, whole.data(), std::size_t(window_w));
            ASSERT_EQ(kept, whole) << "round " << round << ", change " << change << ": " << w << "x" << h << " to {"
                                   << to.x << "," << to.y << "," << to.w << "," << to.h << "}"
                                   << (per_pixel ? "" : ", whole rows");
        }
    }
}

// Past its limit of marks a map counts as all of the frame, and the window
// is given all of it; cleared, it starts again with none.
TEST(Scaler, TooManyMarksAreTheWholeFrame) {
    damage_map d(16, 8);
    // One mark more than the limit, all inside the top row, so the whole frame can come only from
    // their number and not from where they lie.
    for (std::size_t i = 0; i <= d.max_rects(); ++i) d.add(screen_rect{int(i % 16), 0, 1, 1});
    EXPECT_TRUE(d.all());
    std::vector<screen_rect> got;
    d.bands(4, 4, got);
    EXPECT_EQ(got, (std::vector<screen_rect>{{0, 0, 16, 8}}));
    random_source pick;
    const std::vector<std::uint32_t> frame = noise(16, 8, pick);
    std::vector<std::uint32_t> window(std::size_t(24) * 12, sentinel);
    frame_scaler(16, 8, screen_rect{0, 0, 24, 12}).scale(frame.data(), d, window.data(), 24);
    // Rows of the window far below the marked one must be filled as well, since the map now stands
    // for everything.
    EXPECT_EQ(window, reference_scale(frame, 16, 8, 24, 12));
    d.clear();
    EXPECT_TRUE(d.empty());
    EXPECT_TRUE(d.rects().empty());
}

// The scene started on a 64 x 48 offscreen display from small assets
// (with `sprites` as its sprite sheet, when given).
struct small_scene {
    fixtures::scene_rig parts;
    // Refers into `parts`, which therefore has to be declared first. A copy of this struct would
    // still refer to the screen of the one it was copied from.
    offscreen_display& screen = parts.screen;
    std::optional<scene> sc;
    // Stays empty when the scene started. Tests check `sc` first and print this if it is not
    // there.
    std::string error;

    explicit small_scene(const pixmap* sprites = nullptr) {
        fixtures::asset_set a = fixtures::small_assets(64, 48, 30, 34);
        if (sprites) a.sprites = *sprites;
        const std::string dir = fixtures::write_assets(a, false);
        // Has to be set before start_up(), which is given these settings.
        parts.s.open_tune = nullptr;
        auto r = start_up(parts.s, dir);
        if (r)
            sc = std::move(*r);
        else
            error = r.error;
    }
};

// A window size and the rectangle in it that the 64 x 48 frame is scaled to; the rest of the
// window must stay untouched.
struct scale_case {
    const char* name;
    int window_w, window_h;
    screen_rect to;
};

void PrintTo(const scale_case& c, std::ostream* os) { *os << c.name; }

class ScaledFrames : public testing::TestWithParam<scale_case> {};

// The scene's frames, composed with damage marked, scaled into a window a
// changed part at a time: after every frame the window holds exactly what
// scaling the whole frame gives, and nothing outside the frame's rectangle
// is written.
TEST_P(ScaledFrames, APartAtATimeEqualsTheWhole) {
    const scale_case& c = GetParam();
    small_scene rig;
    ASSERT_TRUE(rig.sc) << rig.error;
    offscreen_display& screen = rig.screen;
    std::optional<scene>& sc = rig.sc;
    // Switched on before the first frame. The window kept below starts as sentinel, so that
    // frame's damage has to bring in all of the picture.
    screen.track_damage();

    const frame_scaler scaler(64, 48, c.to);
    damage_map all(64, 48);
    all.add_all();
    std::vector<std::uint32_t> kept(std::size_t(c.window_w) * c.window_h, sentinel);
    std::vector<std::uint32_t> whole(kept.size(), sentinel);
    int partial = 0;
    for (int frame = 0; frame < 400; ++frame) {
        draw_frame(*sc, screen);
        // The frame has to be finished before its damage and pixels are read.
        screen.finish();
        partial += !screen.damage().all();
        scaler.scale(screen.back_buffer().data(), screen.damage(), kept.data(), std::size_t(c.window_w));
        // Cleared after the marks were used and before the next frame adds its own; otherwise they
        // would pile up until the map counts as the whole frame.
        screen.damage().clear();
        scaler.scale(screen.back_buffer().data(), all, whole.data(), std::size_t(c.window_w));
        ASSERT_EQ(kept, whole) << "frame " << frame;
    }
    // Guards the test itself: a compositor that marked everything each time would pass the
    // comparison without scaling any part.
    EXPECT_GT(partial, 300);
    EXPECT_GT(sc->world.flake_count(), 100u);
}

// The rectangles cover enlarging with a border, shrinking, no scaling, and different factors for
// the two axes: 200 / 64 = 3.125 across and 60 / 48 = 1.25 down.
INSTANTIATE_TEST_SUITE_P(Cases, ScaledFrames,
                         testing::Values(scale_case{"larger, letterboxed", 100, 80, {5, 3, 90, 67}},
                                         scale_case{"smaller", 40, 30, {0, 0, 40, 30}},
                                         scale_case{"the frame's own size, offset", 70, 50, {3, 1, 64, 48}},
                                         scale_case{"stretched unevenly", 200, 60, {0, 0, 200, 60}}),
                         [](const testing::TestParamInfo<scale_case>& i) { return "case" + std::to_string(i.index); });

// cover(r) holds every window pixel that a change inside r can change.
TEST(Scaler, CoverHoldsEveryPixelAChangeReaches) {
    random_source pick;
    // One target larger than the 32 x 24 frame, one smaller and one of its own size. All of them
    // fit into the 60 x 40 window used below.
    for (const screen_rect to : {screen_rect{4, 2, 45, 33}, screen_rect{0, 0, 13, 9}, screen_rect{1, 1, 32, 24}}) {
        const frame_scaler scaler(32, 24, to);
        damage_map all(32, 24);
        all.add_all();
        for (int round = 0; round < 50; ++round) {
            std::vector<std::uint32_t> frame = noise(32, 24, pick);
            std::vector<std::uint32_t> before(std::size_t(60) * 40, sentinel), after(before);
            scaler.scale(frame.data(), all, before.data(), 60);
            const screen_rect r{pick.rand(-3, 31), pick.rand(-3, 23), pick.rand(1, 8), pick.rand(1, 8)};
            for (int y = std::max(0, r.y); y < std::min(24, r.y + r.h); ++y)
                for (int x = std::max(0, r.x); x < std::min(32, r.x + r.w); ++x)
                    frame[std::size_t(y) * 32 + x] ^= 0xFFFFFFu;
            scaler.scale(frame.data(), all, after.data(), 60);
            const screen_rect c = scaler.cover(r);
            for (int y = 0; y < 40; ++y) {
                for (int x = 0; x < 60; ++x) {
                    // Skips what did not change, so the cover may be larger than needed; it must
                    // not be too small.
                    if (before[std::size_t(y) * 60 + x] == after[std::size_t(y) * 60 + x]) continue;
                    ASSERT_TRUE(x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h)
                        << "(" << x << "," << y << ") changed outside the cover of a change at (" << r.x << "," << r.y
                        << ")";
                }
            }
        }
    }
}

// What the compositor marks is all that changed: a copy of its frame that
// takes only the marked pixels after each frame is the frame, whatever is
// drawn (a clear, the picture alone, the scene's frames, a picture at a
// place, sprites masked), and ordinary frames are not marked whole.
// Marked as whole rows, every changed row is marked.
class CompositorDamage : public testing::TestWithParam<bool> {};

TEST_P(CompositorDamage, MarksEveryPixelThatChanged) {
    const bool per_pixel = GetParam();
    const pixmap sheet =
        fixtures::make_pixmap(12, 3, 4, [](int x, int y, int c) { return (x * 37 + y * 91 + c * 53) % 256; });
    small_scene rig(&sheet);
    ASSERT_TRUE(rig.sc) << rig.error;
    offscreen_display& screen = rig.screen;
    std::optional<scene>& sc = rig.sc;
    const image_id patch =
        screen.create_picture(fixtures::make_pixmap(10, 7, 3, [](int x, int y, int c) { return x * 20 + y * 9 + c; }));
    // The parameter chooses between marks by pixel and by whole rows; the checks below follow the
    // same choice.
    screen.track_damage(per_pixel);

    // Holds nothing of the frame yet, so the first one must be marked completely for the
    // comparison to pass.
    std::vector<std::uint32_t> shown(64 * 48, sentinel);
    random_source pick;
    int partial = 0;
    for (int frame = 0; frame < 1500; ++frame) {
        // 0 is a clear alone, 1 the picture alone, 2 adds the patch, 3 draws masked, and 4 to 15
        // are ordinary frames of the scene, so these make up most of the run.
        const int kind = pick.rand(0, 15);
        screen.clear();
        if (kind != 0) screen.draw_picture(sc->picture, 0, 0);
        if (kind > 1) {
            sc->world.update_flakes();
            // The 10 x 7 patch may hang over any edge of the 64 x 48 frame, so the marks for it
            // have to be clipped.
            if (kind == 2) screen.draw_picture(patch, pick.rand(-5, 60), pick.rand(-5, 45));
            screen.set_blend(kind == 3 ? blend_mode::masked : blend_mode::alpha);
            screen.draw_sprites(sc->sprite_sheet, sc->world.sprites.data(), sc->world.sprites.size());
            // After the drawing, as a frame shows the picture as it was when drawn; the newly
            // painted pixels appear, and must be marked, when the picture is drawn next.
            screen.update_picture(sc->picture, sc->world.painted.data(), sc->world.painted.size());
        }
        screen.finish();
        damage_map& d = screen.damage();
        partial += !d.all();
        const std::vector<std::uint32_t>& now = screen.back_buffer();
        const auto take = [&](int x0, int x1, int y) {
            for (int x = x0; x < x1; ++x) shown[std::size_t(y) * 64 + x] = now[std::size_t(y) * 64 + x];
        };
        // Takes full rows when the map holds no usable rectangles: it counts as the whole frame,
        // or it was asked for rows.
        for (int y = 0; y < 48; ++y)
            if (d.row_marked(y) && (d.all() || !per_pixel)) take(0, 64, y);
        if (per_pixel && !d.all()) {
            for (const screen_rect& r : d.rects()) {
                // Checked before the copy, which uses these corners as indices.
                ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= 64 && r.y + r.h <= 48);
                for (int y = r.y; y < r.y + r.h; ++y) {
                    // The two views of the map must agree: a row that a rectangle touches is also
                    // reported as marked.
                    ASSERT_TRUE(d.row_marked(y));
                    take(r.x, r.x + r.w, y);
                }
            }
        }
        // `shown` has taken these marks; left in place, they would hide a pixel that a later frame
        // fails to mark.
        d.clear();
        ASSERT_EQ(shown, now) << "frame " << frame << ", kind " << kind;
    }
    // Rules out passing by marking all of the frame each time, which would make the comparison
    // above trivially true.
    EXPECT_GT(partial, 1000);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompositorDamage, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "pixels" : "rows"; });

}  // namespace
}  // namespace snow
