// Pixmaps: a decoded picture in memory, and its pixels read and written as
// ARGB words. Plain data and inline code, no library: the scene, the
// codecs and the compositors all use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace snow {

constexpr int max_picture_side = 16384;

// A pixel written into a picture: where, and the colour it reads as after
// the write (an ARGB word as read_pixel gives it).
struct painted_pixel {
    std::int32_t x, y;
    std::uint32_t argb;
};

struct pixmap {
    int width = 0;
    int height = 0;
    int channels = 0;                  // 1 grey, 3 RGB, 4 RGBA
    std::vector<std::uint8_t> pixels;  // width * height * channels bytes

    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    std::uint8_t* at(int x, int y) { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * channels; }
    const std::uint8_t* at(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * channels;
    }
};

// The pixel as an ARGB word. Without alpha, alpha reads 255; a grey sample g
// reads as r = g = b = g. Outside the pixmap it reads 0.
inline std::uint32_t read_pixel(const pixmap& p, int x, int y) {
    if (!p.contains(x, y)) return 0;
    const std::uint8_t* q = p.at(x, y);
    switch (p.channels) {
        case 1: return 0xFF000000u | (std::uint32_t(q[0]) * 0x010101u);
        case 3: return 0xFF000000u | (std::uint32_t(q[0]) << 16) | (std::uint32_t(q[1]) << 8) | q[2];
        default: return (std::uint32_t(q[3]) << 24) | (std::uint32_t(q[0]) << 16) | (std::uint32_t(q[1]) << 8) | q[2];
    }
}

// Stores the channels the pixmap has: RGB drops alpha; grey stores
// (r + g + b) / 3. Outside the pixmap nothing is written.
inline void write_pixel(pixmap& p, int x, int y, std::uint32_t argb) {
    if (!p.contains(x, y)) return;
    std::uint8_t* q = p.at(x, y);
    const std::uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    switch (p.channels) {
        case 1: q[0] = static_cast<std::uint8_t>((r + g + b) / 3); break;
        case 3:
            q[0] = std::uint8_t(r);
            q[1] = std::uint8_t(g);
            q[2] = std::uint8_t(b);
            break;
        default:
            q[0] = std::uint8_t(r);
            q[1] = std::uint8_t(g);
            q[2] = std::uint8_t(b);
            q[3] = std::uint8_t(argb >> 24);
    }
}

}  // namespace snow
