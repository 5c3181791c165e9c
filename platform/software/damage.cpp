#include "platform/software/damage.h"

#include <algorithm>

#include "platform/software/bits.h"

namespace snow {

damage_map::damage_map(int width, int height, bool per_pixel)
    : width_(width),
      height_(height),
      per_pixel_(per_pixel),
      // A scene's frame adds a few thousand; this many only when far more
      // than the frame changes.
      max_rects_(std::max<std::size_t>(4096, std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)) / 8)),
      first_(height),
      last_(-1),
      marked_rows_(std::size_t(std::max(height, 0)), 0) {}

void damage_map::add_rect(const screen_rect& r) {
    const int x0 = std::max(0, r.x), x1 = std::min(width_, r.x + r.w);
    const int y0 = std::max(0, r.y), y1 = std::min(height_, r.y + r.h);
    if (x0 >= x1 || y0 >= y1) return;
    first_ = std::min(first_, y0);
    last_ = std::max(last_, y1 - 1);
    for (int y = y0; y < y1; ++y) marked_rows_[std::size_t(y)] = 1;
    if (all_) return;
    if (rects_.size() == max_rects_) {
        all_ = true;
        return;
    }
    rects_.push_back(screen_rect{x0, y0, x1 - x0, y1 - y0});
}

void damage_map::clear() {
    if (first_ <= last_) std::fill(marked_rows_.begin() + first_, marked_rows_.begin() + last_ + 1, 0);
    rects_.clear();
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
    // Each row of tiles' marked columns, a bit each: whole rows when that
    // is all there is to know.
    const int tile_rows = (height_ + tile_h - 1) / tile_h;
    const std::size_t words = (std::size_t(width_) + 63) / 64;
    const bool whole_rows = !per_pixel_ || tile_w >= width_;
    std::vector<std::uint64_t> masks(whole_rows ? 0 : std::size_t(tile_rows) * words, 0);
    for (const screen_rect& r : rects_) {
        if (whole_rows) break;
        for (int t = r.y / tile_h; t * tile_h < r.y + r.h; ++t)
            set_bits(masks.data() + std::size_t(t) * words, r.x, r.x + r.w - 1);
    }
    std::vector<std::uint64_t> all_columns(words, ~std::uint64_t(0));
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
        bool any = false;
        for (int y = ty; y < y1 && !any; ++y) any = marked_rows_[std::size_t(y)] != 0;
        if (!any) continue;
        const std::uint64_t* mask = whole_rows ? all_columns.data() : masks.data() + std::size_t(ty / tile_h) * words;
        below.clear();
        int run = -1;  // the first column of the run of marked tiles, or -1
        for (int tx = 0; tx < width_; tx += tile_w) {
            const int x1 = std::min(width_, tx + tile_w);
            const bool marked = any_bits(mask, tx, x1);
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
