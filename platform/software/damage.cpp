#include "platform/software/damage.h"

#include <algorithm>

namespace snow {

namespace {

// Whether any of bits [a, b) of `mask` is set.
bool any_bits(const std::uint64_t* mask, int a, int b) {
    while (a < b) {
        const int word = a / 64, from = a % 64;
        const int to = std::min(64, from + (b - a));
        std::uint64_t bits = mask[word] >> from;
        if (to - from < 64) bits &= (std::uint64_t(1) << (to - from)) - 1;
        if (bits) return true;
        a += to - from;
    }
    return false;
}

}  // namespace

damage_map::damage_map(int width, int height, bool per_pixel)
    : width_(width),
      height_(height),
      words_((std::size_t(std::max(width, 0)) + 63) / 64),
      per_pixel_(per_pixel),
      first_(height),
      last_(-1),
      bits_(per_pixel ? words_ * std::size_t(std::max(height, 0)) : words_, 0),
      marked_rows_(std::size_t(std::max(height, 0)), 0) {}

void damage_map::add_pixels(const screen_rect& r) {
    const int x0 = std::max(0, r.x), x1 = std::min(width_, r.x + r.w);
    const int y0 = std::max(0, r.y), y1 = std::min(height_, r.y + r.h);
    if (x0 >= x1 || y0 >= y1) return;
    first_ = std::min(first_, y0);
    last_ = std::max(last_, y1 - 1);
    // The bits of the first and the last word: mostly one word, as most
    // rectangles are a flake's three pixels wide.
    const int w0 = x0 / 64, w1 = (x1 - 1) / 64;
    const std::uint64_t from = ~std::uint64_t(0) << (x0 % 64);
    const std::uint64_t upto = ~std::uint64_t(0) >> (63 - (x1 - 1) % 64);
    for (int y = y0; y < y1; ++y) {
        marked_rows_[std::size_t(y)] = 1;
        std::uint64_t* row = bits_.data() + std::size_t(y) * words_;
        if (w0 == w1) {
            row[w0] |= from & upto;
            continue;
        }
        row[w0] |= from;
        for (int w = w0 + 1; w < w1; ++w) row[w] = ~std::uint64_t(0);
        row[w1] |= upto;
    }
}

void damage_map::clear() {
    for (int y = first_; y <= last_; ++y) {
        if (!marked_rows_[std::size_t(y)]) continue;
        marked_rows_[std::size_t(y)] = 0;
        if (per_pixel_) std::fill_n(bits_.data() + std::size_t(y) * words_, words_, 0);
    }
    first_ = height_;
    last_ = -1;
    all_ = false;
}

void damage_map::bands(int tile_w, int tile_h, std::vector<screen_rect>& out) const {
    if (width_ <= 0 || height_ <= 0) return;
    if (all_) {
        out.push_back(screen_rect{0, 0, width_, height_});
        return;
    }
    if (empty()) return;
    tile_w = std::max(1, tile_w);
    tile_h = std::max(1, tile_h);
    std::vector<std::uint64_t> mask(words_);
    // The rectangles that reach down to the current row of tiles, left to
    // right: a run just below one of them, as wide, lengthens it.
    std::vector<std::size_t> above, below;
    int above_ends = -1;  // the row where those rectangles end
    const auto add = [&](int x, int ty, int w, int h) {
        if (ty == above_ends) {
            while (!above.empty() && out[above.front()].x < x) above.erase(above.begin());
            if (!above.empty() && out[above.front()].x == x && out[above.front()].w == w) {
                out[above.front()].h += h;
                below.push_back(above.front());
                above.erase(above.begin());
                return;
            }
        }
        below.push_back(out.size());
        out.push_back(screen_rect{x, ty, w, h});
    };
    for (int ty = first_ / tile_h * tile_h; ty <= last_; ty += tile_h) {
        const int y1 = std::min(height_, ty + tile_h);
        std::fill(mask.begin(), mask.end(), 0);
        bool any = false;
        for (int y = ty; y < y1; ++y) {
            if (!marked_rows_[std::size_t(y)]) continue;
            any = true;
            if (!per_pixel_) {
                std::fill(mask.begin(), mask.end(), ~std::uint64_t(0));
                break;
            }
            const std::uint64_t* r = row(y);
            for (std::size_t w = 0; w < words_; ++w) mask[w] |= r[w];
        }
        if (!any) continue;
        below.clear();
        int run = -1;  // the first column of the run of marked tiles, or -1
        for (int tx = 0; tx < width_; tx += tile_w) {
            const int x1 = std::min(width_, tx + tile_w);
            const bool marked = any_bits(mask.data(), tx, x1);
            if (marked && run < 0) run = tx;
            if (!marked && run >= 0) {
                add(run, ty, tx - run, y1 - ty);
                run = -1;
            }
        }
        if (run >= 0) add(run, ty, width_ - run, y1 - ty);
        above.swap(below);
        above_ends = y1;
    }
}

}  // namespace snow
