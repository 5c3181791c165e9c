// Damage: which pixels of a frame changed since it was last shown, so that
// a window is handed only those.
//
// Contract
// - A damage_map of a W x H frame holds what was marked: add() marks a
//   rectangle (clipped to the frame), add_all() the whole frame; clear()
//   forgets everything. Marks are never lost: whatever was added is covered
//   by bands() until clear().
// - Pixel by pixel (per_pixel true), it keeps each mark's rectangle as it
//   was added (rects()), so that marking costs a few stores whatever the
//   frame's size, and a reader takes from the list what it needs. Past
//   max_rects() marks since the last clear() the map counts as all().
// - Made for whole rows (per_pixel false), it holds only which rows are
//   marked: a mark marks its rows across the whole frame, rects() stays
//   empty, and bands() covers whole rows. Marking costs less then, which
//   is all a window that takes whole rows needs.
// - bands() covers every marked pixel with rectangles made of whole tiles
//   (cut off at the frame's edges): on each row of tiles, each run of
//   marked tiles is one rectangle, which becomes part of the one above
//   when that covers the same columns and ends where it starts. Coarser
//   tiles give fewer and larger rectangles: a window system pays for each
//   rectangle it is handed as well as for each pixel.
// - Plain memory, no library.
//
// Ownership and threads: plain values; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pixels/rect.h"

namespace snow {

class damage_map {
public:
    damage_map(int width, int height, bool per_pixel = true);

    void add(const screen_rect& r) {
        if (per_pixel_) return add_rect(r);
        // Whole rows: a few bytes, done where the compositor marks them.
        const int y0 = r.y < 0 ? 0 : r.y, y1 = r.y + r.h > height_ ? height_ : r.y + r.h;
        if (y0 >= y1 || r.w <= 0 || r.x >= width_ || r.x + r.w <= 0) return;
        first_ = y0 < first_ ? y0 : first_;
        last_ = y1 - 1 > last_ ? y1 - 1 : last_;
        for (int y = y0; y < y1; ++y) marked_rows_[std::size_t(y)] = 1;
    }
    void add_all() { all_ = true; }
    void clear();

    // Nothing marked since the last clear().
    bool empty() const { return !all_ && first_ > last_; }
    // The whole frame is marked (add_all() since the last clear()).
    bool all() const { return all_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The marks added since the last clear(), clipped to the frame, in the
    // order they were added; empty for whole rows (all() is not reflected).
    const std::vector<screen_rect>& rects() const { return rects_; }
    std::size_t max_rects() const { return max_rects_; }
    bool row_marked(int y) const { return all_ || (y >= first_ && y <= last_ && marked_rows_[std::size_t(y)]); }
    bool per_pixel() const { return per_pixel_; }

    // Rectangles in tiles of tile_w x tile_h covering every mark (the whole
    // frame as one when all()), appended to `out`.
    void bands(int tile_w, int tile_h, std::vector<screen_rect>& out) const;

private:
    void add_rect(const screen_rect& r);

    int width_, height_;
    bool per_pixel_;
    std::size_t max_rects_;
    bool all_ = false;
    int first_, last_;  // the marked rows lie between these (first_ > last_: none)
    std::vector<screen_rect> rects_;
    std::vector<std::uint8_t> marked_rows_;
};

}  // namespace snow
