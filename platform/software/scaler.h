// The frame scaled into a rectangle of a window, by an exact integer rule,
// a changed part at a time.
//
// Contract
// - frame_scaler(w, h, to) scales a w x h frame of opaque ARGB words into
//   the rectangle `to` of a window's pixels, bilinear: the window pixel at
//   column i of `to` samples the frame at u = (2i + 1) w / (2 to.w) - 1/2,
//   floored to 1/256 of a pixel and kept within [0, w - 1] (rows alike);
//   the two rows are weighed first, each channel of the two pixels of a
//   column by the row's fraction f of 256: (a (256 - f) + b f + 128) / 256
//   rounded down; then the two columns so found are weighed alike by the
//   column's fraction. Alpha is 255. Integers throughout: the same
//   frame gives the same pixels on every machine, and at the frame's own
//   size every pixel is the frame's.
// - scale() writes the pixels of `to` whose four samples include a pixel
//   marked in the damage map (all of them when it is all(); a whole-rows
//   map marks its rows whole), and a few around them: whole quads of four
//   columns of `to`, runs a quad apart taken as one. Each is written as
//   scaling the whole frame gives it, so a window that keeps what was
//   written holds the whole frame scaled exactly. cover() is the rectangle
//   of the window that depends on a rectangle of the frame.
// - Pixels outside `to` are never written.
//
// Ownership and threads: the scaler owns its tables only; the frame, the
// damage map and the window's pixels stay the caller's. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/software/damage.h"

namespace snow {

class frame_scaler {
public:
    frame_scaler(int width, int height, screen_rect to);

    // `frame` is width x height words, rows width apart; `window` holds rows
    // `pitch` words apart, `to` lying inside it.
    void scale(const std::uint32_t* frame, const damage_map& damage, std::uint32_t* window, std::size_t pitch) const;
    // The part of `to` (in the window's coordinates) that depends on the
    // frame's rectangle `r`; empty (w or h 0) when none does.
    screen_rect cover(const screen_rect& r) const;
    const screen_rect& to() const { return to_; }

private:
    struct sample {
        std::uint32_t at;      // the first of the two frame pixels, as a column or row
        std::uint32_t weight;  // of the second, in 256ths
    };
    void scale_row(const std::uint32_t* top, const std::uint32_t* bottom, std::uint32_t weight, std::uint32_t* out,
                   int from, int to) const;

    int width_, height_;
    screen_rect to_;
    std::vector<sample> columns_, rows_;  // for each column and row of `to`
    // first_column_[c]: the first column of `to` whose first sample column
    // is c or more (to_.w when none); first_row_ alike. width + 1 and
    // height + 1 entries.
    std::vector<int> first_column_, first_row_;
    // For each column of `to`, the weights of its two samples as eight
    // 16-bit lanes: four times that of the first, four of the second.
    struct column_weights {
        std::uint16_t w[8];
    };
    std::vector<column_weights> weights_;
    // Scratch: for each row of the frame, a bit for each quad (four
    // columns) of `to` that a change in that row reaches, quad_words_
    // words a row; all zero between calls.
    std::size_t quad_words_;
    mutable std::vector<std::uint64_t> quads_;
    // Scratch: a row of the frame with the two rows it samples weighed.
    mutable std::vector<std::uint32_t> mixed_;
    // A stretch of the window to scale: [from, to) of a row of `to`.
    struct stretch_run {
        int row, from, to;
    };
};

}  // namespace snow
