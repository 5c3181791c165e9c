#include "scene/flakes.h"

#include <cmath>

namespace snow {

namespace {
constexpr double pi = 3.14159265358979323846;
constexpr int sprite_size = 3;
}  // namespace

void reset_flake(snow_world& w, snowflake& f) {
    random_source& r = w.rng;
    f.x = float(r.rnd(0, w.W - 1));
    f.y = float(r.rnd(-w.H, -1));
    f.col = r.rand(224, 255);
    f.dirx = float(r.rnd(-1, 1));
    f.diry = float(r.rnd(0.5, 2));
    f.style = float(r.rand(0, 3));
    f.sinus = float(r.rnd(0, 360));
}

void add_flake(snow_world& w) {
    w.flakes.emplace_back();
    reset_flake(w, w.flakes.back());
}

void add_flakes(snow_world& w, int n) {
    for (int i = 0; i < n; ++i) add_flake(w);
}

void seed_grid(settle_grid& grid, const pixmap& matte) {
    const int w = std::min(grid.w, matte.width), h = std::min(grid.h, matte.height);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t red = (read_pixel(matte, x, y) & 0xFF0000u) / 65536u;
            grid.at(x, y) = red > 192 ? 1 : 0;
        }
    }
}

std::int32_t update_flakes(snow_world& w) {
    random_source& rng = w.rng;
    const int W = w.W, H = w.H;
    std::int32_t count = 0;
    int ix = 0, iy = 0;
    w.sprites.clear();

    for (snowflake& f : w.flakes) {
        ++count;

        // Swing and move.
        f.sinus = float(double(f.sinus) + rng.rnd(0, 3));
        f.x = float((double(f.x) + double(f.dirx)) + 0.5 * std::sin(double(f.sinus) * (pi / 180)));
        f.y = float(double(f.y) + double(f.diry));

        // Past the bottom, or still above the top: fresh values. A flake reset
        // past the bottom is above the top at once and is reset again.
        if (double(f.y) > double(H - 1)) reset_flake(w, f);
        if (double(f.y) < 0) reset_flake(w, f);

        // Settle on a blocked cell.
        if (f.y >= 0 && f.x >= 0 && double(f.x) < double(W) && double(f.y) < double(H)) {
            ix = int(f.x);
            iy = int(f.y);
            const int m = rng.rand(-1, 1);
            if (ix < m) ix = ix + W - m;
            if (ix > W - m) ix = ix - (W - m - 1);
            if (ix < 1) ix = 1;
            if (ix > W - 2) ix = W - 2;
            if (iy < 1) iy = 1;
            if (iy > H - 2) iy = H - 2;

            if (w.grid.at(ix, iy) != 0 && rng.rnd(0, 1) > double(0.8f)) {
                reset_flake(w, f);

                // The snow grows up and sideways, never down.
                if (iy - 1 > 0) w.grid.at(ix, iy - 1) = 1;
                if (ix - 1 > 0) w.grid.at(ix - 1, iy) = 1;
                if (ix + 1 < W - 1) w.grid.at(ix + 1, iy) = 1;

                const std::uint32_t c = pack_argb(f.col, f.col, f.col, f.col);
                write_pixel(w.background, ix, iy, c);
                if (rng.rnd(0, 1) > 0.75) {
                    write_pixel(w.background, ix - 1, iy, c);
                    write_pixel(w.background, ix, iy + 1, c);
                }
                if (rng.rnd(0, 1) > 0.75) {
                    write_pixel(w.background, ix + 1, iy, c);
                    write_pixel(w.background, ix, iy - 1, c);
                }
            }
        }

        // Draw it, inside the margins. Here the settle test has run on this
        // visit with no reset after it, so ix, iy are the flake's pixel.
        if (double(f.y) > 1 && double(f.y) < double(H - 2) && double(f.x) > 1 && double(f.x) < double(W - 2)) {
            w.sprites.push_back(sprite_draw{ix - 1, iy - 1, int(f.style * sprite_size), 0, sprite_size, sprite_size});
        }
    }

    // Perhaps a batch of new flakes; they first move on the next frame.
    const std::int32_t n = rng.rand(1, 100);
    if (count + n <= max_flakes && rng.rnd(0, 1) > 0.5) add_flakes(w, n);
    return count;
}

}  // namespace snow
