// Pictures: decoding JPEG and PNG files into pixmaps, pixel access, and the
// preparation of a pixmap for textured drawing.
//
// Contract
// - The format is chosen by the file's first bytes, never by its name.
// - JPEG: a colour file gives 3 channels (R, G, B), a greyscale file 1.
// - PNG: 16-bit samples are reduced to 8 bits; palette, low bit depths and
//   tRNS are expanded; grey stays grey (1 channel), RGB and palette give R, G,
//   B (3), anything with alpha gives R, G, B, A (4). Grey+alpha gives
//   R = G = B = grey plus A. No gamma or colour management.
// - Rows are stored top row first, tightly packed.
// - Pictures wider or taller than max_picture_side, or of more than 64
//   megapixels, are refused before any pixel memory is allocated.
// - A decoder returns a whole pixmap or an error; it never exits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace snow {

constexpr int max_picture_side = 16384;

struct pixmap {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 grey, 3 RGB, 4 RGBA
    std::vector<std::uint8_t> pixels;  // width * height * channels bytes

    // What write_pixel changed since a renderer last took the changes, so
    // that a texture of the picture needs only those pixels again: each as
    // y << 16 | x, or everything when `all_damaged` (at first, after direct
    // writes to `pixels`, or when the list grew past max_damage).
    static constexpr std::size_t max_damage = 4096;
    mutable std::vector<std::uint32_t> damage;
    mutable bool all_damaged = true;

    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    std::uint8_t* at(int x, int y) { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * channels; }
    const std::uint8_t* at(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * channels;
    }
};

// Decodes a JPEG or PNG held in memory.
result<pixmap> decode_pixmap(const std::uint8_t* data, std::size_t size);
// Reads and decodes a file. Errors read like "No such file or directory" or
// "not a PNG or JPEG file".
result<pixmap> decode_pixmap_file(const std::string& path);

// The pixel as an ARGB word. Without alpha, alpha reads 255; a grey sample g
// reads as r = g = b = g. Outside the pixmap it reads 0.
inline std::uint32_t read_pixel(const pixmap& p, int x, int y) {
    if (!p.contains(x, y)) return 0;
    const std::uint8_t* q = p.at(x, y);
    switch (p.channels) {
        case 1: return 0xFF000000u | (std::uint32_t(q[0]) * 0x010101u);
        case 3: return 0xFF000000u | (std::uint32_t(q[0]) << 16) | (std::uint32_t(q[1]) << 8) | q[2];
        default:
            return (std::uint32_t(q[3]) << 24) | (std::uint32_t(q[0]) << 16) | (std::uint32_t(q[1]) << 8) | q[2];
    }
}

// Stores the channels the pixmap has: RGB drops alpha; grey stores
// (r + g + b) / 3. Outside the pixmap nothing is written.
inline void write_pixel(pixmap& p, int x, int y, std::uint32_t argb) {
    if (!p.contains(x, y)) return;
    if (!p.all_damaged) {
        if (p.damage.size() < pixmap::max_damage) p.damage.push_back(std::uint32_t(y) << 16 | std::uint32_t(x));
        else p.all_damaged = true;
    }
    std::uint8_t* q = p.at(x, y);
    const std::uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    switch (p.channels) {
        case 1: q[0] = static_cast<std::uint8_t>((r + g + b) / 3); break;
        case 3: q[0] = std::uint8_t(r); q[1] = std::uint8_t(g); q[2] = std::uint8_t(b); break;
        default:
            q[0] = std::uint8_t(r); q[1] = std::uint8_t(g); q[2] = std::uint8_t(b); q[3] = std::uint8_t(argb >> 24);
    }
}

// The drawable form of a picture: always RGBA. A picture without alpha is
// masked with black: every pixel that is exactly black becomes fully
// transparent and takes the integer mean colour of its non-black neighbours
// (black if there are none); every other pixel becomes opaque. A picture with
// alpha keeps it unchanged.
pixmap make_drawable(const pixmap& picture);

// Writes an 8-bit PNG in the pixmap's own layout (grey, RGB or RGBA).
result<bool> write_png_file(const std::string& path, const pixmap& p);
// Writes a baseline JPEG (grey or RGB) at the given quality, 4:4:4.
result<bool> write_jpeg_file(const std::string& path, const pixmap& p, int quality);

}  // namespace snow
