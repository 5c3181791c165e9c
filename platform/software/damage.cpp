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

damage_map::damage_map(int width, int height)
    : width_(width),
      height_(height),
      words_((std::size_t(std::max(width, 0)) + 63) / 64),
      first_(height),
      last_(-1),
      bits_(words_ * std::size_t(std::max(height, 0)), 0),
      marked_rows_(std::size_t(std::max(height, 0)), 0) {}

void damage_map::add(const screen_rect& r) {
    const int x0 = std::max(0, r.x), x1 = std::min(width_, r.x + r.w);
    const int y0 = std::max(0, r.y), y1 = std::min(height_, r.y + r.h);
    if (x0 >= x1 || y0 >= y1) return;
    first_ = std::min(first_, y0);
    last_ = std::max(last_, y1 - 1);
    const int w0 = x0 / 64, w1 = (x1 - 1) / 64;
    for (int y = y0; y < y1; ++y) {
        marked_rows_[std::size_t(y)] = 1;
        std::uint64_t* row = bits_.data() + std::size_t(y) * words_;
        for (int w = w0; w <= w1; ++w) {
            const int from = w == w0 ? x0 % 64 : 0, to = w == w1 ? (x1 - 1) % 64 + 1 : 64;
            const std::uint64_t upto = to == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << to) - 1;
            row[w] |= upto & ~((std::uint64_t(1) << from) - 1);
        }
    }
}

void damage_map::clear() {
    for (int y = first_; y <= last_; ++y) {
        if (!marked_rows_[std::size_t(y)]) continue;
        marked_rows_[std::size_t(y)] = 0;
        std::fill_n(bits_.data() + std::size_t(y) * words_, words_, 0);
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
    for (int ty = first_ / tile_h * tile_h; ty <= last_; ty += tile_h) {
        const int y1 = std::min(height_, ty + tile_h);
        std::fill(mask.begin(), mask.end(), 0);
        bool any = false;
        for (int y = ty; y < y1; ++y) {
            if (!marked_rows_[std::size_t(y)]) continue;
            any = true;
            const std::uint64_t* r = row(y);
            for (std::size_t w = 0; w < words_; ++w) mask[w] |= r[w];
        }
        if (!any) continue;
        int run = -1;  // the first column of the run of marked tiles, or -1
        for (int tx = 0; tx < width_; tx += tile_w) {
            const int x1 = std::min(width_, tx + tile_w);
            const bool marked = any_bits(mask.data(), tx, x1);
            if (marked && run < 0) run = tx;
            if (!marked && run >= 0) {
                out.push_back(screen_rect{run, ty, tx - run, y1 - ty});
                run = -1;
            }
        }
        if (run >= 0) out.push_back(screen_rect{run, ty, width_ - run, y1 - ty});
    }
}

}  // namespace snow
