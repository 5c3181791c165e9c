// The compositor's rectangle copy, shared by its two ways of drawing
// (compositor.cpp, compositor_bands.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace snow {

// Copies a w x h rectangle of pixels from rows from_stride pixels apart to
// rows to_stride apart. Mostly a sprite's rows of three pixels: those are
// copied whole, the others pixel by pixel (a call to copy a few pixels would
// cost more).
inline void copy_rect(std::uint32_t* to, std::size_t to_stride, const std::uint32_t* from, std::size_t from_stride,
                      int w, int h) {
    if (w == 3) {
        for (int y = 0; y < h; ++y, to += to_stride, from += from_stride) std::memcpy(to, from, 12);
    } else {
        for (int y = 0; y < h; ++y, to += to_stride, from += from_stride)
            for (int j = 0; j < w; ++j) to[j] = from[j];
    }
}

}  // namespace snow
