// The offscreen platform: a display, software renderer, keyboard and sound
// output that need no window system and no audio device.
//
// Contract
// - offscreen_display reports the configured size; its back buffer is a
//   W x H array of ARGB words that the software renderer composes into with
//   the same rules as the real renderer (see renderer.h).
// - Drawing is done lazily; finish() (or reading the back buffer) brings the
//   back buffer up to date. It can live in memory given by compose_into(),
//   such as a window's texture, which then needs no copy of the frame.
// - offscreen_keyboard reports the Escape presses a test has queued.
// - offscreen_sound remembers what it was asked to play.
// Tests, benchmarks and the record tool run on it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/renderer.h"
#include "platform/sound.h"

namespace snow {

// A rectangle of the back buffer.
struct screen_rect {
    int x, y, w, h;
};

// A texel of a drawable image with its share of an alpha blend worked out.
struct offscreen_texel {
    std::uint32_t argb;
    std::uint32_t inverse;  // 255 - alpha
    std::uint32_t rb;       // (red * alpha + 127) << 16 | (blue * alpha + 127)
    std::uint32_t g;        // green * alpha + 127
};

class offscreen_display final : public display, public renderer {
public:
    // Composes into memory of its own, or into `pixels` as compose_into()
    // would, starting black.
    explicit offscreen_display(const display_config& config = {}, std::uint32_t* pixels = nullptr);

    int width() const override { return width_; }
    int height() const override { return height_; }

    image_id create_image(const pixmap& rgba) override;
    void set_blend(blend_mode mode) override { blend_ = mode; }
    void clear() override { pending_ = pending::clear; }
    void draw_pixmap(const pixmap& p, int x, int y) override;
    void draw_sprites(image_id image, const sprite_draw* sprites, std::size_t count) override;
    void present() override { ++presented_; }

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

    // Brings the back buffer up to date with everything drawn.
    void finish() const { settle(); }

private:
    struct texture {
        int width = 0, height = 0;
        std::vector<offscreen_texel> texels;
        // The same blend shares as 16-bit lanes in the back buffer's byte
        // order (blue, green, red, alpha): 255 - alpha for each colour and 0
        // for alpha, then colour * alpha + 127 and 255 * 255 + 127 for alpha.
        std::vector<std::array<std::uint16_t, 8>> lanes;
    };
    void draw_one(const texture& img, const sprite_draw& s, const screen_rect& r);
    void settle() const;
    void restore_marks() const;
    const std::vector<std::uint32_t>& converted(const pixmap& p);

    int width_, height_;
    std::size_t size_;
    // What the back buffer still owes: a clear, or a copy of the cached
    // full-screen picture.
    enum class pending { none, clear, picture };
    mutable pending pending_ = pending::none;
    // The back buffer: own_, or memory given by compose_into(), in which
    // case own_ is only a copy made for back_buffer() (empty until then).
    mutable std::vector<std::uint32_t> own_;
    std::uint32_t* back_;
    // The last picture drawn, as opaque ARGB words, kept up to date from the
    // pixels written into it since.
    const pixmap* cached_ = nullptr;
    std::vector<std::uint32_t> cache_;
    // When `marked_`, the back buffer holds the full-screen cached picture
    // except inside `marks_`: where sprites went over it and where the
    // picture has changed since. The next copy of the picture then only
    // restores those rectangles.
    mutable bool marked_ = false;
    mutable std::vector<screen_rect> marks_;
    // Scratch for drawing sprites row by row: each sprite row clipped to
    // the screen, as `count` texels from `texel` drawn from column `x`.
    struct texel_run {
        std::uint32_t x, count, texel;
    };
    std::vector<std::size_t> row_start_, fill_;
    std::vector<texel_run> row_runs_;
    std::vector<texture> images_;
    blend_mode blend_ = blend_mode::masked;
    long presented_ = 0;
};

class offscreen_keyboard final : public keyboard {
public:
    // The next calls of escape_presses() return these counts, then 0.
    void queue(int presses) { script_.push_back(presses); }
    int escape_presses() override;
    int queries() const { return queries_; }

private:
    std::deque<int> script_;
    int queries_ = 0;
};

class offscreen_sound final : public sound_output {
public:
    void play_loop(std::shared_ptr<const tune> t) override { playing_ = std::move(t); }
    const std::shared_ptr<const tune>& playing() const { return playing_; }

private:
    std::shared_ptr<const tune> playing_;
};

}  // namespace snow
