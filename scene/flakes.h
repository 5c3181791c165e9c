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

#include "platform/pictures.h"
#include "platform/renderer.h"
#include "scene/random.h"

namespace snow {

constexpr int max_flakes = 20000;

struct snowflake {
    float x = 0;      // pixels from the left edge
    float y = 0;      // pixels from the top edge; negative while waiting above
    std::int32_t col = 0;  // grey of the snow it paints when it settles, 224..255
    float dirx = 0;   // drift per frame, [-1, 1)
    float diry = 0;   // fall per frame, [0.5, 2)
    float style = 0;  // which of the four sprites draws it: 0, 1, 2 or 3
    float sinus = 0;  // swing phase in degrees; only grows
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
        if (v) bits_[b / 64] |= std::uint64_t(1) << (b % 64);
        else bits_[b / 64] &= ~(std::uint64_t(1) << (b % 64));
    }
    bool blocked(int x, int y) const {
        const std::size_t b = bit(x, y);
        return (bits_[b / 64] >> (b % 64)) & 1;
    }

private:
    std::size_t bit(int x, int y) const { return static_cast<std::size_t>(y) * (w + 1) + x; }
    std::vector<std::uint64_t> bits_;
};

// A run of waiting flakes the flake step jumped over: `count` flakes from
// index `first`, the first of them visited at generator state `start`.
struct waiting_run {
    std::uint32_t first, count, start;
};

// Everything the flake step reads and changes.
//
// The flake step leaves most flakes that wait above the display unwritten:
// such a flake is reset every frame and its values are needed only on the
// frame it enters the display. lazy[i] != 0 says that flakes[i] is stale and
// holds instead the generator state at the start of the visit in which the
// flake was last reset; materialise_flakes() brings the list up to date.
struct snow_world {
    int W = 0, H = 0;
    random_source rng;
    std::vector<snowflake> flakes;  // oldest first; only grows
    std::vector<std::int32_t> lazy;  // per flake: 0, or a generator state
    int entering_for_h = -1;          // the H entering_threshold was found for
    std::int32_t entering_threshold = 0;
    // The flake step's scratch.
    std::vector<std::uint32_t> visit;
    std::vector<waiting_run> runs;
    settle_grid grid;
    pixmap background;              // settled snow is painted into it
    std::vector<sprite_draw> sprites;  // the sprites the last step drew, in order

    snow_world() = default;
    snow_world(int width, int height) : W(width), H(height), grid(width, height) { flakes.reserve(max_flakes); }
};

// a << 24 | r << 16 | g << 8 | b, inputs not masked.
inline std::uint32_t pack_argb(std::int32_t a, std::int32_t r, std::int32_t g, std::int32_t b) {
    return (std::uint32_t(a) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}

// Fresh random values: seven draws, always above the display.
void reset_flake(snow_world& w, snowflake& f);
// Appends one flake to the list and resets it.
void add_flake(snow_world& w);
// add_flake n times; nothing for n <= 0.
void add_flakes(snow_world& w, int n);

// Blocks the cells whose matte pixel has red above 192, over the part of the
// display the matte covers.
void seed_grid(settle_grid& grid, const pixmap& matte);

// The flake step: one pass over the list, oldest first. Leaves the sprites
// to draw in w.sprites (3 x 3 each, source x = style * 3) and returns the
// number of flakes visited. Waiting flakes may be left stale (see
// snow_world); the generator, the grid, the background, the sprites and the
// flakes once materialised are exactly those of update_flakes_baseline.
std::int32_t update_flakes(snow_world& w);

// The same step evaluated flake by flake, every draw made in turn: the
// readable definition that update_flakes must match to the bit.
std::int32_t update_flakes_baseline(snow_world& w);

// A flake's sideways move, float(x + dirx + 0.5 sin(sinus degrees)) with
// the sum in double: moved_x with the library's sine, moved_x_fast the same
// value found faster (used by update_flakes).
float moved_x(float x, float dirx, float sinus);
float moved_x_fast(float x, float dirx, float sinus);

// Writes every stale flake's values into the list and returns it.
const std::vector<snowflake>& materialise_flakes(snow_world& w);

}  // namespace snow
