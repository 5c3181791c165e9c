// The page's canvas: what the module hands it of each frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "scene_rig.h"
#include "platform/offscreen/offscreen.h"
#include "platform/web/web.h"
#include "scene/random.h"
#include "scene/scene.h"

namespace snow {
namespace {

TEST(CanvasRgba, TurnsArgbWordsIntoRgbaBytesWithAlphaOpaque) {
    const std::vector<std::uint32_t> argb = {0x00112233u, 0x80a0b0c0u, 0xffffffffu};
    std::vector<std::uint8_t> rgba;
    canvas_rgba(argb, rgba);
    EXPECT_EQ(rgba, (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 255, 0xa0, 0xb0, 0xc0, 255, 0xff, 0xff, 0xff, 255}));
}

// Only the rectangles given change, each pixel of them in full, whatever
// their place: at the frame's edges, one pixel, whole rows.
TEST(CanvasRgba, WritesOnlyTheRectanglesGiven) {
    const int w = 7, h = 5;
    std::vector<std::uint32_t> argb(std::size_t(w) * h);
    for (std::size_t i = 0; i < argb.size(); ++i) argb[i] = 0x010203u * std::uint32_t(i + 1);
    std::vector<std::uint8_t> full;
    canvas_rgba(argb, full);
    const std::vector<screen_rect> rects = {{0, 0, 2, 1}, {6, 4, 1, 1}, {3, 2, 1, 1}, {0, 3, 7, 1}};
    std::vector<std::uint8_t> rgba(full.size(), 7);
    canvas_rgba(argb, w, rects, rgba);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            bool inside = false;
            for (const screen_rect& r : rects) inside |= x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
            for (int c = 0; c < 4; ++c) {
                const std::size_t at = (std::size_t(y) * w + x) * 4 + c;
                ASSERT_EQ(rgba[at], inside ? full[at] : 7) << "pixel (" << x << "," << y << ") byte " << c;
            }
        }
    }
}

// The page's frames: a canvas that takes only what canvas_changes hands it
// holds every frame exactly, with the pace's skipped frames (only stepped)
// between some of them, and many frames hand on less than the whole frame;
// damage marked pixel by pixel in tiles, or as whole rows in bands of rows
// (as the page has it).
struct changes_case {
    const char* name;
    bool per_pixel;
    int tile_w, tile_h;
    int partial;  // at least this many of the 600 frames hand on less than the whole frame
};

void PrintTo(const changes_case& c, std::ostream* os) { *os << c.name; }

class CanvasChanges : public testing::TestWithParam<changes_case> {};

TEST_P(CanvasChanges, KeepACanvasEqualToEveryFrame) {
    const changes_case& c = GetParam();
    fixtures::scene_rig parts;
    const std::string dir = fixtures::write_assets(fixtures::small_assets(64, 48, 30, 34), false);
    parts.s.open_tune = nullptr;
    auto started = start_up(parts.s, dir);
    ASSERT_TRUE(started) << started.error;
    scene& sc = *started;
    offscreen_display& screen = parts.screen;
    screen.track_damage(c.per_pixel);

    std::vector<std::uint8_t> canvas(64 * 48 * 4, 0), whole;
    std::vector<screen_rect> changed;
    random_source pick;
    int partial = 0;
    for (int frame = 0; frame < 600; ++frame) {
        for (int skipped = pick.rand(0, 3) == 0 ? pick.rand(1, 3) : 0; skipped > 0; --skipped) step_frame(sc, screen);
        draw_frame(sc, screen);
        screen.present();
        canvas_changes(screen, c.tile_w, c.tile_h, changed, canvas);
        long area = 0;
        for (const screen_rect& r : changed) {
            ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= 64 && r.y + r.h <= 48);
            area += long(r.w) * r.h;
        }
        partial += area < 64 * 48;
        canvas_rgba(screen.back_buffer(), whole);
        ASSERT_EQ(canvas, whole) << "frame " << frame;
    }
    EXPECT_GE(partial, c.partial);
}

INSTANTIATE_TEST_SUITE_P(Cases, CanvasChanges,
                         testing::Values(changes_case{"pixels_in_tiles", true, 16, 4, 400},
                                         changes_case{"whole_rows", false, 64, 4, 60}),
                         [](const testing::TestParamInfo<changes_case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace snow
