// Small files made by the tests themselves: PNGs in every layout the
// decoder meets, JPEGs, Ogg Vorbis tunes, and asset folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pictures.h"

namespace snow::fixtures {

// A fresh empty directory under the system's temporary directory.
std::string temp_dir();

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_bytes(const std::string& path);

// A pixmap whose pixel (x, y) has every channel set by f(x, y, channel).
template <class F>
pixmap make_pixmap(int w, int h, int channels, F f) {
    pixmap p;
    p.width = w, p.height = h, p.channels = channels;
    p.pixels.resize(std::size_t(w) * h * channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) p.at(x, y)[c] = std::uint8_t(f(x, y, c));
    return p;
}

// Writes a PNG exactly as described: colour type and bit depth as libpng
// takes them, rows already packed for that depth, an optional palette
// (RGB triples) and tRNS chunk (palette alphas, or one grey/RGB colour as
// 16-bit values).
struct png_recipe {
    int width = 1, height = 1;
    int color_type = 0;  // PNG_COLOR_TYPE_*
    int bit_depth = 8;
    std::vector<std::uint8_t> data;  // height rows, packed
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> trns_alpha;   // palette images
    std::vector<std::uint16_t> trns_color;  // grey: {g}; RGB: {r, g, b}
    bool interlaced = false;
};
void write_png(const std::string& path, const png_recipe& recipe);

// A PNG's bytes with its header's size set to w x h (the checksum mended),
// and a baseline JPEG's with its frame's size set: lying headers.
std::vector<std::uint8_t> with_png_size(std::vector<std::uint8_t> png, std::uint32_t w, std::uint32_t h);
std::vector<std::uint8_t> with_jpeg_size(std::vector<std::uint8_t> jpg, std::uint16_t w, std::uint16_t h);

// A JPEG made with libjpeg's own encoder: grey, RGB, or (4-channel pixmaps)
// CMYK or YCCK; baseline, progressive or arithmetic-coded; with restart
// markers every few MCU rows if asked.
struct jpeg_recipe {
    int quality = 90;
    bool progressive = false;
    bool arithmetic = false;
    bool ycck = false;
    int restart_rows = 0;
};
std::vector<std::uint8_t> jpeg_bytes(const pixmap& p, const jpeg_recipe& recipe = {});
// A baseline JPEG's frame header turned into another frame type (0xC1
// extended, 0xC3 lossless, ...) with the given sample precision: the
// header of a kind of file libjpeg refuses before it reads any data.
std::vector<std::uint8_t> with_jpeg_frame(std::vector<std::uint8_t> jpg, std::uint8_t sof, std::uint8_t precision);

// An Ogg Vorbis file holding `seconds` of a sine per channel (channel c at
// 220 * (c + 1) Hz, amplitude 0.5).
void write_ogg(const std::string& path, int rate, int channels, double seconds);
// The same as bytes, as one logical stream with the given serial number.
// Streams with different serials, one after another, make a chained file.
// Quality as vorbisenc takes it, -0.1 to 1.
std::vector<std::uint8_t> ogg_bytes(int rate, int channels, double seconds, std::uint32_t serial = 12345,
                                    float quality = 0.4f);

// A folder with a picture, matte, sprite sheet and tune small enough for
// quick runs; the matte blocks the band of rows [band_top, band_bottom).
struct asset_set {
    pixmap picture;
    pixmap matte;
    pixmap sprites;
};
asset_set small_assets(int w, int h, int band_top, int band_bottom);
std::string write_assets(const asset_set& a, bool with_tune = true);

}  // namespace snow::fixtures
