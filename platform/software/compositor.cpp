#include "platform/software/compositor.h"

#include <algorithm>
#include <cstring>

#include "platform/software/copy_rect.h"

namespace snow {

software_compositor::software_compositor(int width, int height, std::uint32_t* pixels)
    : width_(width), height_(height), size_(std::size_t(width) * height) {
    if (!pixels) {
        own_.resize(size_);
        pixels = own_.data();
    }
    back_ = pixels;
    std::fill_n(back_, size_, 0xFF000000u);
}

void software_compositor::compose_into(std::uint32_t* pixels, bool keep) {
    draw_pending();
    if (!pixels) {
        own_.resize(size_);
        pixels = own_.data();
    }
    if (keep && pixels != back_) std::copy_n(back_, size_, pixels);
    back_ = pixels;
    if (!keep) {
        // Nothing is known of what is there: the next picture is copied whole.
        kept_ = -1;
        marks_.clear();
        saved_rects_.clear();
        changed_all();
    }
}

void software_compositor::track_damage(bool per_pixel) {
    if (!damage_ || damage_->per_pixel() != per_pixel)
        damage_ = std::make_unique<damage_map>(width_, height_, per_pixel);
    damage_->add_all();
}

const std::vector<std::uint32_t>& software_compositor::back_buffer() const {
    draw_pending();
    if (back_ != own_.data()) own_.assign(back_, back_ + size_);
    return own_;
}

image_id software_compositor::create_image(const pixmap& rgba) {
    texture t;
    t.width = rgba.width;
    t.height = rgba.height;
    t.texels.reserve(std::size_t(rgba.width) * rgba.height);
    t.lanes.reserve(t.texels.capacity());
    for (int y = 0; y < rgba.height; ++y) {
        for (int x = 0; x < rgba.width; ++x) {
            const std::uint32_t c = read_pixel(rgba, x, y);
            t.texels.push_back(make_blend_texel(c));
            t.lanes.push_back(make_blend_lanes(c));
        }
    }
    images_.push_back(std::move(t));
    pictures_.emplace_back();
    return image_id(images_.size() - 1);
}

image_id software_compositor::create_picture(const pixmap& p) {
    picture pic;
    pic.width = p.width;
    pic.height = p.height;
    pic.argb.resize(std::size_t(p.width) * p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) pic.argb[std::size_t(y) * p.width + x] = read_pixel(p, x, y) | 0xFF000000u;
    pictures_.push_back(std::move(pic));
    images_.emplace_back();
    return image_id(pictures_.size() - 1);
}

bool software_compositor::full_screen(image_id id) const {
    const picture& p = pictures_[std::size_t(id)];
    return p.width == width_ && p.height == height_;
}

// Opaque: the picture's alpha is not used.
void software_compositor::update_picture(image_id id, const painted_pixel* changes, std::size_t count) {
    if (id < 0 || std::size_t(id) >= pictures_.size()) return;
    // A copy still owed shows the picture as it was when it was drawn.
    if (pending_ == pending::picture && pending_picture_ == id) draw_pending();
    picture& p = pictures_[std::size_t(id)];
    for (std::size_t i = 0; i < count; ++i) {
        const painted_pixel& c = changes[i];
        if (c.x < 0 || c.y < 0 || c.x >= p.width || c.y >= p.height) continue;
        p.argb[std::size_t(c.y) * p.width + c.x] = c.argb | 0xFF000000u;
        if (kept_ == id) marks_.push_back(screen_rect{c.x, c.y, 1, 1});
    }
}

// The back buffer is brought up to date lazily: a clear followed by a
// full-screen picture is just the picture, and the picture's copy is done
// row by row together with the sprites that follow it, while each row is
// in the cache. When the back buffer already holds the picture but for a
// few marked rectangles, only those are copied.
void software_compositor::draw_pending() const {
    if (pending_ == pending::clear) {
        std::fill_n(back_, size_, 0xFF000000u);
        kept_ = -1;
        marks_.clear();
        saved_rects_.clear();
        changed_all();
    } else if (pending_ == pending::picture) {
        if (kept_ == pending_picture_) {
            restore_marks();
        } else {
            std::memcpy(back_, pictures_[std::size_t(pending_picture_)].argb.data(), size_ * 4);
            kept_ = pending_picture_;
            marks_.clear();
            saved_rects_.clear();
            changed_all();
        }
    }
    pending_ = pending::none;
}

void software_compositor::restore_marks() const {
    // What was under the sprites first: a mark of the picture updated since
    // then lies over it.
    const std::uint32_t* saved = saved_.data();
    for (const screen_rect& r : saved_rects_) {
        changed(r);
        copy_rect(back_ + std::size_t(r.y) * width_ + r.x, std::size_t(width_), saved, std::size_t(r.w), r.w, r.h);
        saved += std::size_t(r.w) * std::size_t(r.h);
    }
    saved_rects_.clear();
    const std::uint32_t* const from = pictures_[std::size_t(kept_)].argb.data();
    // The marks lie all over the screen, mostly out of the processor's
    // caches by now: their rows are asked for a few marks ahead.
    constexpr std::size_t ahead = 8;
    for (std::size_t i = 0; i < marks_.size(); ++i) {
#if defined(__GNUC__)
        if (i + ahead < marks_.size()) {
            const screen_rect& n = marks_[i + ahead];
            for (int y = n.y; y < n.y + n.h; ++y) {
                __builtin_prefetch(from + std::size_t(y) * width_ + n.x);
                __builtin_prefetch(back_ + std::size_t(y) * width_ + n.x, 1);
            }
        }
#endif
        const screen_rect r = marks_[i];
        changed(r);
        const std::size_t at = std::size_t(r.y) * width_ + r.x;
        copy_rect(back_ + at, std::size_t(width_), from + at, std::size_t(width_), r.w, r.h);
    }
    marks_.clear();
}

void software_compositor::draw_picture(image_id id, int x0, int y0) {
    if (id < 0 || std::size_t(id) >= pictures_.size()) return;
    const picture& p = pictures_[std::size_t(id)];
    const int xa = std::max(0, x0), xb = std::min(width_, x0 + p.width);
    const int ya = std::max(0, y0), yb = std::min(height_, y0 + p.height);
    if (xa >= xb || ya >= yb) return;
    if (x0 == 0 && y0 == 0 && full_screen(id)) {
        // A clear or an earlier picture still owed is covered by this one.
        pending_ = pending::picture;
        pending_picture_ = id;
        return;
    }
    draw_pending();
    kept_ = -1;
    changed(screen_rect{xa, ya, xb - xa, yb - ya});
    for (int y = ya; y < yb; ++y) {
        std::memcpy(back_ + std::size_t(y) * width_ + xa, p.argb.data() + std::size_t(y - y0) * p.width + (xa - x0),
                    std::size_t(xb - xa) * 4);
    }
}

void software_compositor::draw_sprites(image_id image, const sprite_draw* sprites, std::size_t count) {
    if (image < 0 || std::size_t(image) >= images_.size()) return;
    const texture& img = images_[std::size_t(image)];
    if (in_bands_ && pending_ == pending::picture && kept_ == pending_picture_) {
        restore_and_draw(img, sprites, count);
        return;
    }
    if (pending_ != pending::picture || kept_ == pending_picture_) {
        // Over what the back buffer holds: restore the few marked places of
        // a picture still to be drawn, then draw each sprite and remember
        // where it went.
        draw_pending();
        for (std::size_t i = 0; i < count; ++i) {
            const screen_rect r = landed(img, sprites[i]);
            if (r.w == 0 || r.h == 0) continue;
            const sprite_draw& s = sprites[i];
            if (blend_ == blend_mode::alpha && r.w == 3 && r.h == 3 && s.w == 3 && s.h == 3) {
                const std::size_t texel = std::size_t(s.sy) * img.width + s.sx;
                over_3x3(back_ + std::size_t(r.y) * width_ + r.x, std::size_t(width_), img.texels.data() + texel,
                         img.lanes.data() + texel, std::size_t(img.width));
            } else {
                draw_one(img, s, r);
            }
            if (kept_ >= 0) marks_.push_back(r);
            changed(r);
        }
        return;
    }

    // Each row: the picture's row, then the rows of the sprites over it, in
    // the order given, so every pixel sees its sprites in that order. Each
    // sprite row is listed, already clipped, under the screen row it lands on.
    marks_.clear();
    saved_rects_.clear();
    row_start_.assign(std::size_t(height_) + 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const screen_rect r = landed(img, sprites[i]);
        if (r.w == 0 || r.h == 0) continue;
        marks_.push_back(r);
        for (int y = r.y; y < r.y + r.h; ++y) ++row_start_[std::size_t(y) + 1];
    }
    for (int y = 0; y < height_; ++y) row_start_[std::size_t(y) + 1] += row_start_[std::size_t(y)];
    row_runs_.resize(row_start_[std::size_t(height_)]);
    fill_.assign(row_start_.begin(), row_start_.end() - 1);
    for (std::size_t i = 0; i < count; ++i) {
        const sprite_draw& s = sprites[i];
        const screen_rect r = landed(img, s);
        if (r.w == 0 || r.h == 0) continue;
        for (int y = r.y; y < r.y + r.h; ++y) {
            texel_run& run = row_runs_[fill_[std::size_t(y)]++];
            run.x = std::uint32_t(r.x);
            run.count = std::uint32_t(r.w);
            run.texel = std::uint32_t((s.sy + (y - s.y)) * img.width + (s.sx + (r.x - s.x)));
        }
    }
    const blend_texel* const texels = img.texels.data();
    const std::uint32_t* const from = pictures_[std::size_t(pending_picture_)].argb.data();
    for (int y = 0; y < height_; ++y) {
        std::uint32_t* row = back_ + std::size_t(y) * width_;
        std::memcpy(row, from + std::size_t(y) * width_, std::size_t(width_) * 4);
        const texel_run* r = row_runs_.data() + row_start_[std::size_t(y)];
        const texel_run* const end = row_runs_.data() + row_start_[std::size_t(y) + 1];
        for (; r != end; ++r) {
            std::uint32_t* out = row + r->x;
            const blend_texel* in = texels + r->texel;
            if (blend_ == blend_mode::alpha) {
                for (std::uint32_t j = 0; j < r->count; ++j) out[j] = over(in[j], out[j]);
            } else {
                for (std::uint32_t j = 0; j < r->count; ++j) out[j] = masked(in[j], out[j]);
            }
        }
    }
    pending_ = pending::none;
    kept_ = pending_picture_;
    changed_all();
}

void software_compositor::draw_one(const texture& img, const sprite_draw& s, const screen_rect& r) {
    for (int y = r.y; y < r.y + r.h; ++y) {
        std::uint32_t* out = back_ + std::size_t(y) * width_ + r.x;
        const blend_texel* in = img.texels.data() + std::size_t(s.sy + (y - s.y)) * img.width + (s.sx + (r.x - s.x));
        if (blend_ == blend_mode::alpha) {
            for (int j = 0; j < r.w; ++j) out[j] = over(in[j], out[j]);
        } else {
            for (int j = 0; j < r.w; ++j) out[j] = masked(in[j], out[j]);
        }
    }
}

bool software_compositor::hold_frame() {
    draw_pending();
    held_.assign(back_, back_ + size_);
    return true;
}

void software_compositor::fade_held(int weight) {
    if (held_.size() != size_) return;
    draw_pending();
    const std::uint32_t w = std::uint32_t(std::clamp(weight, 0, 256));
    for (std::size_t i = 0; i < size_; ++i) back_[i] = mix(back_[i], held_[i], w);
    // The back buffer no longer holds the picture anywhere.
    kept_ = -1;
    marks_.clear();
    changed_all();
}

pixmap software_compositor::snapshot() const {
    draw_pending();
    pixmap p;
    p.width = width_;
    p.height = height_;
    p.channels = 3;
    p.pixels.resize(size_ * 3);
    for (std::size_t i = 0; i < size_; ++i) {
        p.pixels[i * 3 + 0] = std::uint8_t(back_[i] >> 16);
        p.pixels[i * 3 + 1] = std::uint8_t(back_[i] >> 8);
        p.pixels[i * 3 + 2] = std::uint8_t(back_[i]);
    }
    return p;
}

}  // namespace snow
