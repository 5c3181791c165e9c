// Pictures: decoding JPEG and PNG files into pixmaps, and writing them
// (the record tool and the tests' fixtures write PNG and JPEG files).
//
// Contract
// - The format is chosen by the file's first bytes, never by its name.
// - JPEG: a colour file gives 3 channels (R, G, B), a greyscale file 1.
//   Baseline, extended, progressive and arithmetic-coded 8-bit files are
//   decoded. A valid file of another kind (12-bit samples, lossless,
//   hierarchical, CMYK or YCCK colour) is refused as "unsupported JPEG: ...".
//   A file whose coded data is cut short or damaged is refused even when an
//   end marker follows the cut; one that lacks only its end marker is whole.
// - PNG: 16-bit samples are reduced to 8 bits; palette, low bit depths and
//   tRNS are expanded; grey stays grey (1 channel), RGB and palette give R, G,
//   B (3), anything with alpha gives R, G, B, A (4). Grey+alpha gives
//   R = G = B = grey plus A. No gamma or colour management.
// - Rows are stored top row first, tightly packed.
// - Pictures wider or taller than max_picture_side, or of more than 64
//   megapixels, are refused before any pixel memory is allocated.
// - A decoder returns a whole pixmap or an error; it never exits.
//
// Ownership and threads: the returned pixmap is the caller's. The functions
// keep no state, so any thread may call them (start-up decodes on a loader
// thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include "platform/pixels/pixmap.h"
#include "platform/result.h"

namespace snow {

// Decodes a JPEG or PNG held in memory.
result<pixmap> decode_pixmap(const std::uint8_t* data, std::size_t size);
// Reads and decodes a file. Errors read like "No such file or directory" or
// "not a PNG or JPEG file".
result<pixmap> decode_pixmap_file(const std::string& path);

// Photos: the user's own JPEG or PNG, decoded for making a scene of it.
// - Decoded as above, then turned upright as the JPEG's EXIF orientation
//   says (the width and height swap for a quarter turn).
// - big_enough(w, h) says whether an upright picture of that size still
//   holds the pixels the caller needs; a JPEG is then decoded at 1/2, 1/4
//   or 1/8 of its size in the DCT (the smallest that is big enough), which
//   is both quicker and the same on every system. width and height are
//   the photo's own upright size, before that scaling.
// - A photo of more than 16 megapixels that has fewer than one byte of file
//   for every 256 pixels is refused as a decompression bomb before its
//   pixels are decoded (no real photo compresses that far); the limits
//   above hold too.
struct decoded_photo {
    pixmap picture;
    int width = 0, height = 0;
};
using photo_size_check = std::function<bool(int width, int height)>;
result<decoded_photo> decode_photo(const std::uint8_t* data, std::size_t size, const photo_size_check& big_enough);
result<decoded_photo> decode_photo_file(const std::string& path, const photo_size_check& big_enough);

// The writers write the file whole or not at all (atomic_file.h): under a
// temporary name beside it, renamed into place once complete; a failure
// (a full disk) leaves nothing, and a file of that name as it was.
//
// Writes an 8-bit PNG in the pixmap's own layout (grey, RGB or RGBA).
result<bool> write_png_file(const std::string& path, const pixmap& p);
// Writes a baseline JPEG (grey or RGB) at the given quality, 4:4:4.
result<bool> write_jpeg_file(const std::string& path, const pixmap& p, int quality);

}  // namespace snow
