#include "platform/pixels/drawable.h"

#include <cstdint>

namespace snow {

pixmap make_drawable(const pixmap& p) {
    pixmap out;
    out.width = p.width;
    out.height = p.height;
    out.channels = 4;
    out.pixels.resize(std::size_t(p.width) * p.height * 4);
    const bool has_alpha = p.channels == 4;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const std::uint32_t c = read_pixel(p, x, y);
            std::uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF, a = c >> 24;
            if (!has_alpha) {
                a = 255;
                if ((c & 0xFFFFFF) == 0) {
                    // Masked: transparent. The compositor draws the sprites
                    // unscaled, where a transparent texel's colour never
                    // shows; it is coloured like its neighbours all the same,
                    // so that a renderer that filters a scaled sprite would
                    // not pull black into its edges.
                    a = 0;
                    std::uint32_t sr = 0, sg = 0, sb = 0, n = 0;
                    for (int dy = -1; dy <= 1; ++dy) {
                        for (int dx = -1; dx <= 1; ++dx) {
                            if ((dx || dy) && p.contains(x + dx, y + dy)) {
                                const std::uint32_t q = read_pixel(p, x + dx, y + dy);
                                if (q & 0xFFFFFF) {
                                    sr += (q >> 16) & 0xFF;
                                    sg += (q >> 8) & 0xFF;
                                    sb += q & 0xFF;
                                    ++n;
                                }
                            }
                        }
                    }
                    if (n) r = sr / n, g = sg / n, b = sb / n;
                }
            }
            std::uint8_t* o = out.at(x, y);
            o[0] = std::uint8_t(r);
            o[1] = std::uint8_t(g);
            o[2] = std::uint8_t(b);
            o[3] = std::uint8_t(a);
        }
    }
    return out;
}

}  // namespace snow
