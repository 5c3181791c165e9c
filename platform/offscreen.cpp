#include "platform/offscreen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace snow {

offscreen_display::offscreen_display(const display_config& config, std::uint32_t* pixels)
    : width_(config.width), height_(config.height), size_(std::size_t(config.width) * config.height) {
    if (!pixels) {
        own_.resize(size_);
        pixels = own_.data();
    }
    back_ = pixels;
    std::fill_n(back_, size_, 0xFF000000u);
}

void offscreen_display::compose_into(std::uint32_t* pixels, bool keep) {
    settle();
    if (!pixels) {
        own_.resize(size_);
        pixels = own_.data();
    }
    if (keep && pixels != back_) std::copy_n(back_, size_, pixels);
    back_ = pixels;
    if (!keep) {
        // Nothing is known of what is there: the next picture is copied whole.
        marked_ = false;
        marks_.clear();
    }
}

const std::vector<std::uint32_t>& offscreen_display::back_buffer() const {
    settle();
    if (back_ != own_.data()) own_.assign(back_, back_ + size_);
    return own_;
}

image_id offscreen_display::create_image(const pixmap& rgba) {
    texture t;
    t.width = rgba.width;
    t.height = rgba.height;
    t.texels.resize(std::size_t(rgba.width) * rgba.height);
    t.lanes.resize(t.texels.size());
    for (int y = 0; y < rgba.height; ++y) {
        for (int x = 0; x < rgba.width; ++x) {
            const std::uint32_t c = read_pixel(rgba, x, y), a = c >> 24;
            offscreen_texel& tx = t.texels[std::size_t(y) * rgba.width + x];
            tx.argb = c;
            tx.inverse = 255 - a;
            tx.rb = (((c >> 16) & 0xFF) * a + 127) << 16 | ((c & 0xFF) * a + 127);
            tx.g = ((c >> 8) & 0xFF) * a + 127;
            const std::uint16_t inv = std::uint16_t(255 - a);
            t.lanes[std::size_t(y) * rgba.width + x] = {
                inv, inv, inv, 0, std::uint16_t((c & 0xFF) * a + 127), std::uint16_t(((c >> 8) & 0xFF) * a + 127),
                std::uint16_t(((c >> 16) & 0xFF) * a + 127), std::uint16_t(255 * 255 + 127)};
        }
    }
    images_.push_back(std::move(t));
    return image_id(images_.size() - 1);
}

// The back buffer is brought up to date lazily: a clear followed by a
// full-screen picture is just the picture, and the picture's copy is done
// row by row together with the sprites that follow it, while each row is
// in the cache. When the back buffer already holds the picture but for a
// few marked rectangles, only those are copied.
void offscreen_display::settle() const {
    if (pending_ == pending::clear) {
        std::fill_n(back_, size_, 0xFF000000u);
        marked_ = false;
    } else if (pending_ == pending::picture) {
        if (marked_) {
            restore_marks();
        } else {
            std::memcpy(back_, cache_.data(), size_ * 4);
            marked_ = true;
            marks_.clear();
        }
    }
    pending_ = pending::none;
}

void offscreen_display::restore_marks() const {
    // The marks lie all over the screen, mostly out of the processor's
    // caches by now: their rows are asked for a few marks ahead.
    constexpr std::size_t ahead = 8;
    for (std::size_t i = 0; i < marks_.size(); ++i) {
        if (i + ahead < marks_.size()) {
            const screen_rect& n = marks_[i + ahead];
            for (int y = n.y; y < n.y + n.h; ++y) {
                __builtin_prefetch(cache_.data() + std::size_t(y) * width_ + n.x);
                __builtin_prefetch(back_ + std::size_t(y) * width_ + n.x, 1);
            }
        }
        const screen_rect& r = marks_[i];
        for (int y = r.y; y < r.y + r.h; ++y) {
            const std::size_t at = std::size_t(y) * width_ + r.x;
            // Mostly three pixels: a call to copy them would cost more.
            for (int j = 0; j < r.w; ++j) back_[at + std::size_t(j)] = cache_[at + std::size_t(j)];
        }
    }
    marks_.clear();
}

const std::vector<std::uint32_t>& offscreen_display::converted(const pixmap& p) {
    const std::size_t size = std::size_t(p.width) * p.height;
    if (cached_ != &p || cache_.size() != size || p.all_damaged) {
        cache_.resize(size);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) cache_[std::size_t(y) * p.width + x] = read_pixel(p, x, y) | 0xFF000000u;
        cached_ = &p;
        marked_ = false;
    } else {
        for (std::uint32_t d : p.damage) {
            const int x = int(d & 0xFFFF), y = int(d >> 16);
            cache_[std::size_t(y) * p.width + x] = read_pixel(p, x, y) | 0xFF000000u;
            if (marked_) marks_.push_back(screen_rect{x, y, 1, 1});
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
        // A clear still owed is covered by the picture and not needed.
        if (pending_ == pending::clear) pending_ = pending::none;
        converted(p);
        pending_ = pending::picture;
        return;
    }
    settle();
    const std::vector<std::uint32_t>& src = converted(p);
    marked_ = false;
    for (int y = ya; y < yb; ++y) {
        std::memcpy(back_ + std::size_t(y) * width_ + xa, src.data() + std::size_t(y - y0) * p.width + (xa - x0),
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

// A whole 3 x 3 sprite, alpha blended, at `out` (rows `stride` words apart)
// from texels at `in` (rows `in_stride` texels apart): the same sums as
// over(), two pixels at a time in 16-bit lanes, every sum below 65536.
inline void over_3x3(std::uint32_t* out, std::size_t stride, const offscreen_texel* texels,
                     const std::array<std::uint16_t, 8>* in, std::size_t in_stride) {
#if defined(__SSE2__)
    (void)texels;
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    const auto blend = [&](__m128i dst, __m128i t0, __m128i t1) {
        const __m128i d = _mm_unpacklo_epi8(dst, zero);
        __m128i t = _mm_add_epi16(_mm_mullo_epi16(d, _mm_unpacklo_epi64(t0, t1)), _mm_unpackhi_epi64(t0, t1));
        t = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, one), _mm_srli_epi16(t, 8)), 8);
        return _mm_packus_epi16(t, t);
    };
    for (int row = 0; row < 3; ++row, out += stride, in += in_stride) {
        const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1));
        const __m128i t2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2));
        const __m128i d01 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out));
        std::int32_t d2;
        std::memcpy(&d2, out + 2, 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), blend(d01, t0, t1));
        d2 = _mm_cvtsi128_si32(blend(_mm_cvtsi32_si128(d2), t2, t2));
        std::memcpy(out + 2, &d2, 4);
    }
#else
    (void)in;
    for (int row = 0; row < 3; ++row, out += stride, texels += in_stride)
        for (int j = 0; j < 3; ++j) out[j] = over(texels[j], out[j]);
#endif
}

}  // namespace

void offscreen_display::draw_sprites(image_id image, const sprite_draw* sprites, std::size_t count) {
    if (image < 0 || std::size_t(image) >= images_.size()) return;
    const texture& img = images_[std::size_t(image)];
    // The part of a sprite that lands on the screen, empty when none does.
    const auto landed = [&](const sprite_draw& s) {
        const int y0 = std::max({0, s.y, s.y - s.sy}), y1 = std::min({height_, s.y + s.h, s.y - s.sy + img.height});
        const int x0 = std::max({0, s.x, s.x - s.sx}), x1 = std::min({width_, s.x + s.w, s.x - s.sx + img.width});
        return screen_rect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    };
    if (pending_ != pending::picture || marked_) {
        // Over what the back buffer holds: restore the few marked places of
        // a picture still to be drawn, then draw each sprite and remember
        // where it went.
        settle();
        for (std::size_t i = 0; i < count; ++i) {
            const screen_rect r = landed(sprites[i]);
            if (r.w == 0 || r.h == 0) continue;
            const sprite_draw& s = sprites[i];
            if (blend_ == blend_mode::alpha && r.w == 3 && r.h == 3 && s.w == 3 && s.h == 3) {
                const std::size_t texel = std::size_t(s.sy) * img.width + s.sx;
                over_3x3(back_ + std::size_t(r.y) * width_ + r.x, std::size_t(width_), img.texels.data() + texel,
                         img.lanes.data() + texel, std::size_t(img.width));
            } else {
                draw_one(img, s, r);
            }
            if (marked_) marks_.push_back(r);
        }
        return;
    }

    // Each row: the picture's row, then the rows of the sprites over it, in
    // the order given, so every pixel sees its sprites in that order. Each
    // sprite row is listed, already clipped, under the screen row it lands on.
    marks_.clear();
    row_start_.assign(std::size_t(height_) + 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const screen_rect r = landed(sprites[i]);
        if (r.w == 0 || r.h == 0) continue;
        marks_.push_back(r);
        for (int y = r.y; y < r.y + r.h; ++y) ++row_start_[std::size_t(y) + 1];
    }
    for (int y = 0; y < height_; ++y) row_start_[std::size_t(y) + 1] += row_start_[std::size_t(y)];
    row_runs_.resize(row_start_[std::size_t(height_)]);
    fill_.assign(row_start_.begin(), row_start_.end() - 1);
    for (std::size_t i = 0; i < count; ++i) {
        const sprite_draw& s = sprites[i];
        const screen_rect r = landed(s);
        if (r.w == 0 || r.h == 0) continue;
        for (int y = r.y; y < r.y + r.h; ++y) {
            texel_run& run = row_runs_[fill_[std::size_t(y)]++];
            run.x = std::uint32_t(r.x);
            run.count = std::uint32_t(r.w);
            run.texel = std::uint32_t((s.sy + (y - s.y)) * img.width + (s.sx + (r.x - s.x)));
        }
    }
    const offscreen_texel* const texels = img.texels.data();
    for (int y = 0; y < height_; ++y) {
        std::uint32_t* row = back_ + std::size_t(y) * width_;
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
    marked_ = true;
}

// Source and destination are the same size, so every destination pixel
// centre falls on a texel centre and bilinear sampling returns that texel.
// `r` is the part of the sprite that lands on the screen.
void offscreen_display::draw_one(const texture& img, const sprite_draw& s, const screen_rect& r) {
    for (int y = r.y; y < r.y + r.h; ++y) {
        std::uint32_t* out = back_ + std::size_t(y) * width_ + r.x;
        const offscreen_texel* in = img.texels.data() + std::size_t(s.sy + (y - s.y)) * img.width + (s.sx + (r.x - s.x));
        if (blend_ == blend_mode::alpha) {
            for (int j = 0; j < r.w; ++j) out[j] = over(in[j], out[j]);
        } else {
            for (int j = 0; j < r.w; ++j) out[j] = composite(blend_, in[j], out[j]);
        }
    }
}

pixmap offscreen_display::snapshot() const {
    settle();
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

int offscreen_keyboard::escape_presses() {
    ++queries_;
    if (script_.empty()) return 0;
    const int n = script_.front();
    script_.pop_front();
    return n;
}

}  // namespace snow
