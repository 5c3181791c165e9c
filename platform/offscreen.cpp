#include "platform/offscreen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace snow {

offscreen_display::offscreen_display(const display_config& config)
    : width_(config.width), height_(config.height), back_(std::size_t(config.width) * config.height, 0xFF000000u) {}

image_id offscreen_display::create_image(const pixmap& rgba) {
    texture t;
    t.width = rgba.width;
    t.height = rgba.height;
    t.texels.resize(std::size_t(rgba.width) * rgba.height);
    for (int y = 0; y < rgba.height; ++y) {
        for (int x = 0; x < rgba.width; ++x) {
            const std::uint32_t c = read_pixel(rgba, x, y), a = c >> 24;
            offscreen_texel& tx = t.texels[std::size_t(y) * rgba.width + x];
            tx.argb = c;
            tx.inverse = 255 - a;
            tx.rb = (((c >> 16) & 0xFF) * a + 127) << 16 | ((c & 0xFF) * a + 127);
            tx.g = ((c >> 8) & 0xFF) * a + 127;
        }
    }
    images_.push_back(std::move(t));
    return image_id(images_.size() - 1);
}

// The back buffer is brought up to date lazily: a clear followed by a
// full-screen picture is just the picture, and the picture's copy is done
// row by row together with the sprites that follow it, while each row is
// in the cache.
void offscreen_display::settle() const {
    if (pending_ == pending::clear) std::fill(back_.begin(), back_.end(), 0xFF000000u);
    if (pending_ == pending::picture) std::memcpy(back_.data(), cache_.data(), back_.size() * 4);
    pending_ = pending::none;
}

const std::vector<std::uint32_t>& offscreen_display::converted(const pixmap& p) {
    const std::size_t size = std::size_t(p.width) * p.height;
    if (cached_ != &p || cache_.size() != size || p.all_damaged) {
        cache_.resize(size);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) cache_[std::size_t(y) * p.width + x] = read_pixel(p, x, y) | 0xFF000000u;
        cached_ = &p;
    } else {
        for (std::uint32_t d : p.damage) {
            const int x = int(d & 0xFFFF), y = int(d >> 16);
            cache_[std::size_t(y) * p.width + x] = read_pixel(p, x, y) | 0xFF000000u;
        }
    }
    p.damage.clear();
    p.all_damaged = false;
    return cache_;
}

// Opaque: the picture's alpha is not used. Its pixels as they are now are
// taken into the cache at once; pixels written into it later show only
// when it is drawn again.
void offscreen_display::draw_pixmap(const pixmap& p, int x0, int y0) {
    const int xa = std::max(0, x0), xb = std::min(width_, x0 + p.width);
    const int ya = std::max(0, y0), yb = std::min(height_, y0 + p.height);
    if (xa >= xb || ya >= yb) return;
    if (x0 == 0 && y0 == 0 && p.width == width_ && p.height == height_) {
        converted(p);
        pending_ = pending::picture;
        return;
    }
    settle();
    const std::vector<std::uint32_t>& src = converted(p);
    for (int y = ya; y < yb; ++y) {
        std::memcpy(back_.data() + std::size_t(y) * width_ + xa, src.data() + std::size_t(y - y0) * p.width + (xa - x0),
                    std::size_t(xb - xa) * 4);
    }
}

namespace {

// Source-over for 8-bit channels, rounded: (src * a + dst * (255 - a) + 127)
// / 255 per channel, exactly what the real renderer's blend gives. The
// texel's share is worked out once; red and blue go through together in one
// word, and the division by 255 is (t + 1 + (t >> 8)) >> 8, exact for
// every t up to 65534 (here at most 255 * 255 + 127).
inline std::uint32_t over(const offscreen_texel& t, std::uint32_t dst) {
    std::uint32_t rb = (dst & 0xFF00FFu) * t.inverse + t.rb;
    std::uint32_t g = ((dst >> 8) & 0xFFu) * t.inverse + t.g;
    rb = ((rb + 0x10001u + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
    g = ((g + 1 + (g >> 8)) >> 8) & 0xFFu;
    return 0xFF000000u | rb | g << 8;
}

inline std::uint32_t composite(blend_mode mode, const offscreen_texel& t, std::uint32_t dst) {
    if (mode == blend_mode::masked) return (t.argb >> 24) >= 128 ? (t.argb | 0xFF000000u) : dst;
    return over(t, dst);
}

}  // namespace

void offscreen_display::draw_sprites(image_id image, const sprite_draw* sprites, std::size_t count) {
    if (image < 0 || std::size_t(image) >= images_.size()) return;
    const texture& img = images_[std::size_t(image)];
    if (pending_ != pending::picture) {
        settle();
        for (std::size_t i = 0; i < count; ++i) draw_one(img, sprites[i]);
        return;
    }

    // Each row: the picture's row, then the rows of the sprites over it, in
    // the order given, so every pixel sees its sprites in that order. Each
    // sprite row is listed, already clipped, under the screen row it lands on.
    row_start_.assign(std::size_t(height_) + 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const sprite_draw& s = sprites[i];
        const int y0 = std::max({0, s.y, s.y - s.sy}), y1 = std::min({height_, s.y + s.h, s.y - s.sy + img.height});
        for (int y = y0; y < y1; ++y) ++row_start_[std::size_t(y) + 1];
    }
    for (int y = 0; y < height_; ++y) row_start_[std::size_t(y) + 1] += row_start_[std::size_t(y)];
    row_runs_.resize(row_start_[std::size_t(height_)]);
    fill_.assign(row_start_.begin(), row_start_.end() - 1);
    for (std::size_t i = 0; i < count; ++i) {
        const sprite_draw& s = sprites[i];
        const int y0 = std::max({0, s.y, s.y - s.sy}), y1 = std::min({height_, s.y + s.h, s.y - s.sy + img.height});
        const int x0 = std::max({0, s.x, s.x - s.sx}), x1 = std::min({width_, s.x + s.w, s.x - s.sx + img.width});
        for (int y = y0; y < y1; ++y) {
            texel_run& r = row_runs_[fill_[std::size_t(y)]++];
            r.x = std::uint32_t(x0);
            r.count = std::uint32_t(std::max(0, x1 - x0));
            r.texel = std::uint32_t((s.sy + (y - s.y)) * img.width + (s.sx + (x0 - s.x)));
        }
    }
    const offscreen_texel* const texels = img.texels.data();
    for (int y = 0; y < height_; ++y) {
        std::uint32_t* row = back_.data() + std::size_t(y) * width_;
        std::memcpy(row, cache_.data() + std::size_t(y) * width_, std::size_t(width_) * 4);
        const texel_run* r = row_runs_.data() + row_start_[std::size_t(y)];
        const texel_run* const end = row_runs_.data() + row_start_[std::size_t(y) + 1];
        for (; r != end; ++r) {
            std::uint32_t* out = row + r->x;
            const offscreen_texel* in = texels + r->texel;
            if (blend_ == blend_mode::alpha) {
                for (std::uint32_t j = 0; j < r->count; ++j) out[j] = over(in[j], out[j]);
            } else {
                for (std::uint32_t j = 0; j < r->count; ++j) out[j] = composite(blend_, in[j], out[j]);
            }
        }
    }
    pending_ = pending::none;
}

// Source and destination are the same size, so every destination pixel
// centre falls on a texel centre and bilinear sampling returns that texel.
void offscreen_display::draw_one(const texture& img, const sprite_draw& s) {
    const bool inside = s.x >= 0 && s.y >= 0 && s.x + s.w <= width_ && s.y + s.h <= height_ && s.sx >= 0 && s.sy >= 0 &&
                        s.sx + s.w <= img.width && s.sy + s.h <= img.height;
    if (inside) {
        for (int dy = 0; dy < s.h; ++dy) {
            std::uint32_t* out = back_.data() + std::size_t(s.y + dy) * width_ + s.x;
            const offscreen_texel* in = img.texels.data() + std::size_t(s.sy + dy) * img.width + s.sx;
            for (int dx = 0; dx < s.w; ++dx) out[dx] = composite(blend_, in[dx], out[dx]);
        }
        return;
    }
    for (int dy = 0; dy < s.h; ++dy) {
        const int y = s.y + dy, ty = s.sy + dy;
        if (y < 0 || y >= height_ || ty < 0 || ty >= img.height) continue;
        for (int dx = 0; dx < s.w; ++dx) {
            const int x = s.x + dx, tx = s.sx + dx;
            if (x < 0 || x >= width_ || tx < 0 || tx >= img.width) continue;
            std::uint32_t& out = back_[std::size_t(y) * width_ + x];
            out = composite(blend_, img.texels[std::size_t(ty) * img.width + tx], out);
        }
    }
}

pixmap offscreen_display::snapshot() const {
    settle();
    pixmap p;
    p.width = width_;
    p.height = height_;
    p.channels = 3;
    p.pixels.resize(back_.size() * 3);
    for (std::size_t i = 0; i < back_.size(); ++i) {
        p.pixels[i * 3 + 0] = std::uint8_t(back_[i] >> 16);
        p.pixels[i * 3 + 1] = std::uint8_t(back_[i] >> 8);
        p.pixels[i * 3 + 2] = std::uint8_t(back_[i]);
    }
    return p;
}

int offscreen_keyboard::escape_presses() {
    ++queries_;
    if (script_.empty()) return 0;
    const int n = script_.front();
    script_.pop_front();
    return n;
}

}  // namespace snow
