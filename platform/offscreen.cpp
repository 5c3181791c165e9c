#include "platform/offscreen.h"

#include <algorithm>
#include <cmath>

namespace snow {

offscreen_display::offscreen_display(const display_config& config)
    : width_(config.width), height_(config.height), back_(std::size_t(config.width) * config.height, 0xFF000000u) {}

image_id offscreen_display::create_image(const pixmap& rgba) {
    images_.push_back(rgba);
    return image_id(images_.size() - 1);
}

void offscreen_display::clear() { std::fill(back_.begin(), back_.end(), 0xFF000000u); }

void offscreen_display::draw_pixmap(const pixmap& p, int x0, int y0) {
    const int xa = std::max(0, x0), xb = std::min(width_, x0 + p.width);
    const int ya = std::max(0, y0), yb = std::min(height_, y0 + p.height);
    if (xa >= xb) return;
    for (int y = ya; y < yb; ++y) {
        std::uint32_t* out = back_.data() + std::size_t(y) * width_;
        const std::uint8_t* in = p.at(xa - x0, y - y0);
        switch (p.channels) {
            case 1:
                for (int x = xa; x < xb; ++x, in += 1) out[x] = 0xFF000000u | (std::uint32_t(in[0]) * 0x010101u);
                break;
            case 3:
                for (int x = xa; x < xb; ++x, in += 3)
                    out[x] = 0xFF000000u | (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
                break;
            default:  // opaque: the alpha byte is not used
                for (int x = xa; x < xb; ++x, in += 4)
                    out[x] = 0xFF000000u | (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
        }
    }
}

void offscreen_display::draw_sprites(image_id image, const sprite_draw* sprites, std::size_t count) {
    if (image < 0 || std::size_t(image) >= images_.size()) return;
    const pixmap& img = images_[std::size_t(image)];
    for (std::size_t i = 0; i < count; ++i) draw_one(img, sprites[i]);
}

// Source and destination are the same size, so every destination pixel
// centre falls on a texel centre and bilinear sampling returns that texel.
void offscreen_display::draw_one(const pixmap& img, const sprite_draw& s) {
    for (int dy = 0; dy < s.h; ++dy) {
        const int y = s.y + dy, ty = s.sy + dy;
        if (y < 0 || y >= height_ || ty < 0 || ty >= img.height) continue;
        std::uint32_t* row = back_.data() + std::size_t(y) * width_;
        for (int dx = 0; dx < s.w; ++dx) {
            const int x = s.x + dx, tx = s.sx + dx;
            if (x < 0 || x >= width_ || tx < 0 || tx >= img.width) continue;
            const std::uint8_t* t = img.at(tx, ty);
            const std::uint32_t a = t[3];
            if (blend_ == blend_mode::masked) {
                if (a >= 128) row[x] = 0xFF000000u | (std::uint32_t(t[0]) << 16) | (std::uint32_t(t[1]) << 8) | t[2];
                continue;
            }
            if (a == 0) continue;
            const std::uint32_t d = row[x];
            auto mix = [a](std::uint32_t src, std::uint32_t dst) { return (src * a + dst * (255 - a) + 127) / 255; };
            const std::uint32_t r = mix(t[0], (d >> 16) & 0xFF);
            const std::uint32_t g = mix(t[1], (d >> 8) & 0xFF);
            const std::uint32_t b = mix(t[2], d & 0xFF);
            row[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
}

pixmap offscreen_display::snapshot() const {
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
