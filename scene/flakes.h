// The snow: flakes, the settle grid, and the flake step that moves, settles,
// paints and draws them once per frame.
//
// Every quantity is per frame; nothing is scaled by time. Every random value
// comes from the world's one random source in a fixed order, and every float
// expression is evaluated in double from the float fields and rounded once
// when stored, so the snowfall is the same to the bit on every run and every
// machine.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pixels/pixmap.h"
#include "platform/renderer.h"
#include "scene/random.h"

namespace snow {

constexpr int max_flakes = 20000;

struct snowflake {
    float x = 0;           // pixels from the left edge
    float y = 0;           // pixels from the top edge; negative while waiting above
    std::int32_t col = 0;  // grey of the snow it paints when it settles, 224..255
    float dirx = 0;        // drift per frame, [-1, 1)
    float diry = 0;        // fall per frame, [0.5, 2)
    float style = 0;       // which of the four sprites draws it: 0, 1, 2 or 3
    float sinus = 0;       // swing phase in degrees; only grows
};

// (w + 1) x (h + 1) cells indexed [x][y]; 0 free, 1 blocked. Column w and row
// h are never set. Besides the cells, a bit per cell, row by row, that the
// flake step reads: an eighth of a megabyte stays in the cache where the
// cells' three megabytes do not.
struct settle_grid {
    int w = 0, h = 0;
    std::vector<std::int32_t> cells;

    settle_grid() = default;
    settle_grid(int width, int height)
        : w(width),
          h(height),
          cells(static_cast<std::size_t>(width + 1) * (height + 1), 0),
          bits_((static_cast<std::size_t>(width + 1) * (height + 1) + 63) / 64, 0) {}

    std::int32_t at(int x, int y) const { return cells[static_cast<std::size_t>(x) * (h + 1) + y]; }
    void set(int x, int y, std::int32_t v) {
        cells[static_cast<std::size_t>(x) * (h + 1) + y] = v;
        const std::size_t b = bit(x, y);
        if (v)
            bits_[b / 64] |= std::uint64_t(1) << (b % 64);
        else
            bits_[b / 64] &= ~(std::uint64_t(1) << (b % 64));
    }
    bool blocked(int x, int y) const {
        const std::size_t b = bit(x, y);
        return (bits_[b / 64] >> (b % 64)) & 1;
    }

    // The memory blocked(x, y) reads, for asking for it ahead of its use.
    const std::uint64_t* bits_of(int x, int y) const { return bits_.data() + bit(x, y) / 64; }

private:
    std::size_t bit(int x, int y) const { return static_cast<std::size_t>(y) * (w + 1) + x; }
    std::vector<std::uint64_t> bits_;
};

// Everything the flake step reads and changes.
//
// The flake list is the world's own: flakes are appended by the step's
// spawn rule (or placed by a test) and never removed, at most max_flakes of
// them. The step leaves most flakes that wait above the display unwritten,
// and keeps the others' values in a list of their own (see flakes.cpp, "The
// fast step"); flakes() brings the list up to date before anyone reads it.
class snow_world {
public:
    int W = 0, H = 0;
    random_source rng;
    settle_grid grid;
    pixmap background;                   // settled snow is painted into it
    std::vector<sprite_draw> sprites;    // the sprites the last step drew, in order
    std::vector<painted_pixel> painted;  // the pixels the last step painted, in order

    snow_world() = default;
    snow_world(int width, int height) : W(width), H(height), grid(width, height) { flakes_.reserve(max_flakes); }

    // The flake list, oldest first, every flake's values up to date.
    const std::vector<snowflake>& flakes() const;
    std::size_t flake_count() const { return flakes_.size(); }

    // Fresh random values: seven draws, always above the display.
    void reset_flake(snowflake& f);
    // Appends one flake to the list and resets it; false (and nothing
    // drawn) when the list is full.
    bool add_flake();
    // add_flake n times; nothing for n <= 0.
    void add_flakes(int n);
    // Appends a flake with the values given; false when the list is full.
    bool place_flake(const snowflake& f);

    // The flake step: one pass over the list, oldest first. Leaves the
    // sprites to draw in `sprites` (3 x 3 each, source x = style * 3) and the
    // pixels it painted into `background` in `painted`, and returns the
    // number of flakes visited. The generator, the grid, the background, the
    // sprites, the painted pixels and the flakes are exactly those of
    // update_flakes_baseline.
    std::int32_t update_flakes();
    // The same step evaluated flake by flake, every draw made in turn: the
    // readable definition that update_flakes must match to the bit.
    std::int32_t update_flakes_baseline();

private:
    // A run of waiting flakes: `count` flakes from index `first`, the first
    // of them last visited at generator state `start`, each next one 16
    // steps later (see flakes.cpp, "The fast step").
    struct waiting_run {
        std::uint32_t first, count;
        std::int32_t start;
    };
    void materialise() const;

    // A flake with values, and where it is in the list.
    struct valued_flake {
        snowflake f;
        std::uint32_t index;
    };
    // While `split_`, every flake of the list is either in a run of
    // waiting_, which its values follow from, or in valued_; both are in
    // the order of the list. The step reads and writes these in one sweep
    // each instead of here and there in flakes_. When not `split_`,
    // flakes_ holds every flake's values.
    mutable std::vector<snowflake> flakes_;
    mutable std::vector<waiting_run> waiting_;
    mutable std::vector<valued_flake> valued_;
    mutable bool split_ = false;
    // The step's scratch.
    std::vector<waiting_run> next_waiting_;
    std::vector<valued_flake> next_valued_;
    int entering_for_h_ = -1;  // the H entering_threshold_ was found for
    std::int32_t entering_threshold_ = 0;
};

// a << 24 | r << 16 | g << 8 | b, inputs not masked.
inline std::uint32_t pack_argb(std::int32_t a, std::int32_t r, std::int32_t g, std::int32_t b) {
    return (std::uint32_t(a) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}

// Blocks the cells whose matte pixel has red above 192, over the part of the
// display the matte covers.
void seed_grid(settle_grid& grid, const pixmap& matte);

// A flake's sideways move, float(x + dirx + 0.5 sin(sinus degrees)) with
// the sum in double: moved_x with the correctly rounded sine
// (scene/sine.h); moved_x_fast the same float found with a polynomial sine,
// deferring to moved_x on the rare close calls (`deferred`, when given,
// says whether it did).
float moved_x(float x, float dirx, float sinus);
float moved_x_fast(float x, float dirx, float sinus, bool* deferred = nullptr);

}  // namespace snow
