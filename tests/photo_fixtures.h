// Synthetic landscapes for the photo's tests: small pictures made in code
// that show the matte's rules.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>

#include "platform/pixels/pixmap.h"

namespace snow::photo_fixtures {

inline pixmap make_rgb(int w, int h, const std::function<void(int, int, std::uint8_t*)>& f) {
    pixmap p;
    p.width = w, p.height = h, p.channels = 3;
    p.pixels.resize(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f(x, y, p.at(x, y));
    return p;
}

inline void set(std::uint8_t* q, int r, int g, int b) {
    q[0] = std::uint8_t(r), q[1] = std::uint8_t(g), q[2] = std::uint8_t(b);
}

// A small deterministic noise, for textured ground and walls.
inline int noise(int x, int y, int amplitude) {
    std::uint32_t v = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u;
    v ^= v >> 13, v *= 0x5bd1e995u, v ^= v >> 15;
    return int(v % std::uint32_t(2 * amplitude + 1)) - amplitude;
}

// A blue sky, a little lighter towards the horizon.
inline void sky(std::uint8_t* q, int y) { set(q, 90 + y / 20, 140 + y / 20, 225); }

// A house-like box under a blue sky, on textured ground.
constexpr int box_left = 400, box_right = 623, box_top = 300, horizon = 520;
inline pixmap box_under_sky() {
    return make_rgb(1024, 768, [](int x, int y, std::uint8_t* q) {
        if (x >= box_left && x <= box_right && y >= box_top && y < horizon) {
            set(q, 150 + noise(x, y, 6), 62 + noise(x, y, 4), 50);
        } else if (y >= horizon) {
            set(q, 95 + noise(x, y, 12), 85 + noise(x, y, 10), 70);
        } else {
            sky(q, y);
        }
    });
}

inline pixmap textured_village(int w, int h) {
    return make_rgb(w, h, [w, h](int x, int y, std::uint8_t* q) {
        const int ground = h * 2 / 3 + (x * 7 / w) * 3;
        const int roof = h / 3 + std::abs(x % (w / 4) - w / 8) * 3 / 4;
        if (y >= ground) return set(q, 90 + noise(x, y, 20), 80 + noise(x, y, 15), 60 + noise(x, y, 10));
        if (y >= roof) return set(q, 140 + noise(x, y, 10), 50 + noise(x, y, 8), 40 + (y & 7) * 4);
        set(q, 80 + y * 60 / h, 130 + y * 50 / h, 230 - y * 20 / h);
    });
}

}  // namespace snow::photo_fixtures
