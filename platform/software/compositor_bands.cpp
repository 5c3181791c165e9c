// The kept frame band by band (compositor.h's draw_in_bands): the way a
// paced frame, whose memory has left the caches since the frame before, is
// drawn.
#include <algorithm>
#include <cstring>

#include "platform/software/compositor.h"
#include "platform/software/copy_rect.h"

namespace snow {

// The back buffer holds the picture but for the marks and the saved
// pieces: they are restored and the sprites drawn band by band of rows, top
// to bottom, every rectangle cut at the bands' edges. In each band: the
// pixels the last sprites covered, from what was saved of them; the marks,
// from the picture (a pixel of it updated since lies over the saved ones);
// then what lies under this frame's sprites is saved, and the sprites are
// drawn in the order given. Each pixel so sees what restoring every mark
// and then drawing every sprite in order would give it, while the memory a
// band touches is fetched once (a flake moves a pixel or two a frame), the
// saved pixels are read in the order they were written, and the next
// band's memory is asked for ahead.
void software_compositor::restore_and_draw(const texture& img, const sprite_draw* sprites, std::size_t count) {
    constexpr int band = 8;
    // A band's changed rows are kept as the bits of one word (below).
    static_assert(band < 32, "a band's rows fit the bits of a std::uint32_t");
    constexpr std::uint32_t restore = ~std::uint32_t(0);
    const int bands = (height_ + band - 1) / band;
    // Counted per band, then placed: the marks first, then the sprites.
    band_start_.assign(std::size_t(bands) + 1, 0);
    const auto count_in = [&](const screen_rect& r) {
        for (int b = r.y / band; b * band < r.y + r.h; ++b) ++band_start_[std::size_t(b) + 1];
    };
    for (const screen_rect& m : marks_) count_in(m);
    landed_.resize(count);
    std::size_t covered = 0;  // the sprites' pixels, to be saved
    for (std::size_t i = 0; i < count; ++i) {
        const screen_rect r = landed_[i] = landed(img, sprites[i]);
        if (r.w > 0 && r.h > 0) count_in(r);
        covered += std::size_t(r.w) * std::size_t(r.h);
    }
    for (int b = 0; b < bands; ++b) band_start_[std::size_t(b) + 1] += band_start_[std::size_t(b)];
    pieces_.resize(band_start_[std::size_t(bands)]);
    fill_.assign(band_start_.begin(), band_start_.end() - 1);
    const auto place = [&](const screen_rect& r, std::uint32_t what) {
        for (int b = r.y / band; b * band < r.y + r.h; ++b) {
            const int y0 = std::max(r.y, b * band), y1 = std::min(r.y + r.h, (b + 1) * band);
            pieces_[fill_[std::size_t(b)]++] = piece{screen_rect{r.x, y0, r.w, y1 - y0}, what};
        }
    };
    for (const screen_rect& m : marks_) place(m, restore);
    marks_.clear();
    // The marks' pieces placed so far; the rest are the sprites'.
    std::size_t placed = 0;
    for (std::size_t b = 0; b < std::size_t(bands); ++b) placed += fill_[b] - band_start_[b];
    for (std::size_t i = 0; i < count; ++i) {
        const screen_rect& r = landed_[i];
        if (r.w > 0 && r.h > 0) place(r, std::uint32_t(i));
    }

    const std::uint32_t* const from = pictures_[std::size_t(kept_)].argb.data();
    // The pieces saved last frame, in band order, and those saved now.
    const std::uint32_t* saved = saved_.data();
    std::size_t last = 0;
    // Room for every sprite piece and pixel, filled in band order.
    saving_rects_.resize(pieces_.size() - placed);
    saving_.resize(covered);
    screen_rect* saving_rect = saving_rects_.data();
    std::uint32_t* to = saving_.data();
    // Damage kept as whole rows is told once a band which of its rows
    // changed, not once for each piece.
    const bool by_rows = damage_ && !damage_->per_pixel();
    for (int b = 0; b < bands; ++b) {
        const std::size_t first = band_start_[std::size_t(b)], end = band_start_[std::size_t(b) + 1];
        std::uint32_t rows = 0;  // bit i: row b * band + i changed
        const auto mark = [&](const screen_rect& r) {
            if (by_rows)
                rows |= ((1u << r.h) - 1) << (r.y - b * band);
            else
                changed(r);
        };
#if defined(__GNUC__)
        if (b + 1 < bands) {
            for (std::size_t k = end; k < band_start_[std::size_t(b) + 2]; ++k) {
                const piece& n = pieces_[k];
                for (int y = n.r.y; y < n.r.y + n.r.h; ++y) {
                    const std::size_t at = std::size_t(y) * width_ + n.r.x;
                    __builtin_prefetch(back_ + at, 1);
                    if (n.what == restore) __builtin_prefetch(from + at);
                }
            }
        }
#endif
        for (; last < saved_rects_.size() && saved_rects_[last].y < (b + 1) * band; ++last) {
            const screen_rect r = saved_rects_[last];
            mark(r);
            copy_rect(back_ + std::size_t(r.y) * width_ + r.x, std::size_t(width_), saved, std::size_t(r.w), r.w, r.h);
            saved += std::size_t(r.w) * std::size_t(r.h);
        }
        std::size_t k = first;
        for (; k < end && pieces_[k].what == restore; ++k) {
            const screen_rect r = pieces_[k].r;
            mark(r);
            const std::size_t at = std::size_t(r.y) * width_ + r.x;
            copy_rect(back_ + at, std::size_t(width_), from + at, std::size_t(width_), r.w, r.h);
        }
        // The band is the picture now: what each sprite covers is saved
        // before any is drawn.
        for (std::size_t i = k; i < end; ++i) {
            const screen_rect r = pieces_[i].r;
            *saving_rect++ = r;
            copy_rect(to, std::size_t(r.w), back_ + std::size_t(r.y) * width_ + r.x, std::size_t(width_), r.w, r.h);
            to += std::size_t(r.w) * std::size_t(r.h);
        }
        for (; k < end; ++k) {
            const screen_rect r = pieces_[k].r;
            const sprite_draw& s = sprites[pieces_[k].what];
            mark(r);
            // A 3 x 3 sprite whole, or the rows of it in this band.
            if (blend_ == blend_mode::alpha && r.w == 3 && r.x == s.x && s.w == 3 && s.h == 3) {
                const std::size_t texel = std::size_t(s.sy + (r.y - s.y)) * img.width + s.sx;
                over_3x3(back_ + std::size_t(r.y) * width_ + r.x, std::size_t(width_), img.texels.data() + texel,
                         img.lanes.data() + texel, std::size_t(img.width), r.h);
            } else {
                draw_one(img, s, r);
            }
        }
        // Each run of changed rows, as one rectangle across the frame.
        for (int i = 0; rows >> i != 0;) {
            if ((rows >> i & 1) == 0) {
                ++i;
                continue;
            }
            int j = i + 1;
            while (rows >> j & 1) ++j;
            changed(screen_rect{0, b * band + i, width_, j - i});
            i = j;
        }
    }
    saved_rects_.swap(saving_rects_);
    saved_.swap(saving_);
    pending_ = pending::none;
}

// Source and destination are the same size, so texels are copied one for
// one onto screen pixels. `r` is the part of the sprite that lands on the
// screen.

}  // namespace snow
