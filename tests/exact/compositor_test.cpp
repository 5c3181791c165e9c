// The software compositor: the blend, the clipping, the kept frame.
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
            // The scene's sprites, and some that cross each edge and
            // corner, a few pixels further out every frame, so that what a
            // frame restores was itself clipped.
            std::vector<sprite_draw> sprites = sc->world.sprites;
            const int out = frame % 4;  // 0 to 3 pixels outside
            const int sx = 3 * (frame % 4);
            for (const auto& [x, y] : {std::pair<int, int>{-out, 20},
                                       {64 - 3 + out, 11},
                                       {30, -out},
                                       {17, 48 - 3 + out},
                                       {-out, -out},
                                       {64 - 3 + out, 48 - 3 + out},
                                       {-out, 48 - 3 + out}})
                sprites.push_back(sprite_draw{x, y, sx, 0, 3, 3});
            each([&](kept& k) {
                if (kind == 2) k.d->draw_picture(k.patch, 50, 43);
                k.d->set_blend(mode);
                k.d->draw_sprites(k.sheet, sprites.data(), sprites.size());
                k.d->update_picture(k.picture, sc->world.painted.data(), sc->world.painted.size());
            });
            if (kind == 2) fresh.draw_picture(fresh.create_picture(patch), 50, 43);
            fresh.set_blend(mode);
            fresh.draw_sprites(fresh_sheet, sprites.data(), sprites.size());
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
