// The software compositor: a renderer (renderer.h) that composes frames in
// memory, as W x H ARGB words, with the exact integer blend of
// platform/pixels/blend.h. The window shows what it composes, the record
// tool writes it, the tests compare it: the same pixels everywhere.
//
// Contract
// - What renderer.h says, plus: the back buffer starts opaque black; it can
//   live in memory the caller gives (compose_into(), a window's locked
//   texture), which then needs no copy of the frame.
// - Drawing is done lazily; finish(), back_buffer() and snapshot() bring
//   the back buffer up to date.
// - It keeps its frame: when the next frame starts with the same full-screen
//   picture, only the places where sprites went and where the picture was
//   updated since are copied back.
// - Once track_damage() is called, every pixel of the back buffer that
//   drawing may have changed is marked in damage() (the whole frame for a
//   clear, a whole copy, or memory given without its frame), until the
//   caller clears it: a window then shows only those.
//
// Ownership: the compositor owns its copies of images and pictures and,
// unless given memory, its back buffer. Memory given by compose_into() stays
// the caller's and must outlive its use (until the next compose_into()).
// Threads: one thread at a time, as for any renderer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/display.h"
#include "platform/pixels/blend.h"
#include "platform/renderer.h"
#include "platform/software/damage.h"

namespace snow {

class software_compositor : public renderer {
public:
    // A width x height back buffer of its own, or `pixels` as compose_into()
    // would take them; either starts opaque black.
    software_compositor(int width, int height, std::uint32_t* pixels = nullptr);

    image_id create_image(const pixmap& rgba) override;
    image_id create_picture(const pixmap& picture) override;
    void update_picture(image_id picture, const painted_pixel* changes, std::size_t count) override;
    void set_blend(blend_mode mode) override { blend_ = mode; }
    void clear() override { pending_ = pending::clear; }
    void draw_picture(image_id picture, int x, int y) override;
    void draw_sprites(image_id image, const sprite_draw* sprites, std::size_t count) override;
    void present() override { ++presented_; }
    bool hold_frame() override;
    void fade_held(int weight) override;
    void drop_held() override { held_ = {}; }

    // Whether the marks are restored and the sprites drawn band by band of
    // rows (the default) rather than each in turn. Both give the same
    // pixels. Band by band costs a frame less when its memory has left the
    // processor's caches since the frame before (frames shown at a pace),
    // and more when it has not (frames shown as fast as they come).
    void draw_in_bands(bool on) { in_bands_ = on; }

    // The back buffer, W x H ARGB words, rows top first.
    const std::vector<std::uint32_t>& back_buffer() const;
    // Composes into `pixels` from now on (W x H words, rows W apart, which
    // keep what is written into them), or into memory of its own again when
    // null. With `keep`, what the back buffer holds is copied there first;
    // without, what is there counts as unknown.
    void compose_into(std::uint32_t* pixels, bool keep);
    // The back buffer as an 8-bit RGB pixmap.
    pixmap snapshot() const;
    long presented() const { return presented_; }
    blend_mode blend() const { return blend_; }
    int frame_width() const { return width_; }
    int frame_height() const { return height_; }

    // Brings the back buffer up to date with everything drawn.
    void finish() { draw_pending(); }

    // Marks from now on what the back buffer changes, starting with all of
    // it, pixel by pixel or (per_pixel false) as whole rows (damage.h);
    // damage() is brought up to date by finish(). Called again, it starts
    // anew with all of it marked.
    void track_damage(bool per_pixel = true);
    damage_map& damage() { return *damage_; }

private:
    struct texture {
        int width = 0, height = 0;
        std::vector<blend_texel> texels;
        std::vector<blend_lanes> lanes;
    };
    // A picture as opaque ARGB words; empty for an image id.
    struct picture {
        int width = 0, height = 0;
        std::vector<std::uint32_t> argb;
    };
    void draw_one(const texture& img, const sprite_draw& s, const screen_rect& r);
    screen_rect landed(const texture& img, const sprite_draw& s) const;
    // Draws what was asked and not yet drawn into the back buffer. The back
    // buffer is what the calls so far make, drawn when it is read; reading
    // it (back_buffer(), snapshot(), all const) brings it up to date.
    void draw_pending() const;
    void restore_marks() const;
    void restore_and_draw(const texture& img, const sprite_draw* sprites, std::size_t count);
    void changed(const screen_rect& r) const {
        if (damage_) damage_->add(r);
    }
    void changed_all() const {
        if (damage_) damage_->add_all();
    }
    bool full_screen(image_id id) const;

    int width_, height_;
    std::size_t size_;
    // What the back buffer still owes: a clear, or a copy of the full-screen
    // picture `pending_picture_`.
    enum class pending { none, clear, picture };
    mutable pending pending_ = pending::none;
    image_id pending_picture_ = -1;
    // The back buffer: own_, or memory given by compose_into(), in which
    // case own_ is only a copy made for back_buffer() (empty until then).
    mutable std::vector<std::uint32_t> own_;
    std::uint32_t* back_;
    // When not -1, the back buffer holds this full-screen picture except
    // inside `marks_` and the saved pieces (saved_rects_): where sprites went
    // over it and where the picture was updated since. The next copy of the
    // picture then only restores those.
    mutable image_id kept_ = -1;
    mutable std::vector<screen_rect> marks_;
    // What changed since the caller last cleared it; null until tracked.
    std::unique_ptr<damage_map> damage_;
    // Scratch for drawing sprites row by row: each sprite row clipped to
    // the screen, as `count` texels from `texel` drawn from column `x`.
    struct texel_run {
        std::uint32_t x, count, texel;
    };
    std::vector<std::size_t> row_start_, fill_;
    std::vector<texel_run> row_runs_;
    // Scratch for restoring marks and drawing sprites band by band: each
    // rectangle cut at the bands' edges, a mark's (`what` all ones) or
    // sprite `what`'s; band b's pieces from band_start_[b].
    struct piece {
        screen_rect r;
        std::uint32_t what;
    };
    std::vector<std::size_t> band_start_;
    std::vector<piece> pieces_;
    std::vector<screen_rect> landed_;  // each sprite's part on the screen
    // What lay under the sprites last drawn band by band (the picture as it
    // was then), as pieces cut at the bands' edges in the order of the
    // bands, and their pixels row by row in the same order: restored before
    // the marks. saving_ is the next frame's, being made.
    mutable std::vector<screen_rect> saved_rects_;
    mutable std::vector<std::uint32_t> saved_;
    std::vector<screen_rect> saving_rects_;
    std::vector<std::uint32_t> saving_;
    // Indexed by image_id: an image has a texture, a picture a picture.
    std::vector<texture> images_;
    std::vector<picture> pictures_;
    blend_mode blend_ = blend_mode::masked;
    bool in_bands_ = true;
    long presented_ = 0;
    std::vector<std::uint32_t> held_;  // hold_frame()'s copy, empty when none
};

// The part of a sprite that lands on the screen, empty when none does.
// Inline, in plain comparisons: it is worked out for every sprite of every
// frame.
inline screen_rect software_compositor::landed(const texture& img, const sprite_draw& s) const {
    const int y0 = std::max(std::max(0, s.y), s.y - s.sy),
              y1 = std::min(std::min(height_, s.y + s.h), s.y - s.sy + img.height);
    const int x0 = std::max(std::max(0, s.x), s.x - s.sx),
              x1 = std::min(std::min(width_, s.x + s.w), s.x - s.sx + img.width);
    return screen_rect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

}  // namespace snow
