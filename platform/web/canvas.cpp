/*
 * Turns the compositor's 32-bit words into the bytes a canvas takes, for a whole frame or for
 * changed rectangles alone. canvas_changes() ties this to the compositor: it gathers the damage,
 * converts just those areas and then resets the damage for the next call.
 */
#include <cstdint>
#include <vector>

#include "platform/web/web.h"

namespace snow {

void canvas_rgba(const std::vector<std::uint32_t>& argb, std::vector<std::uint8_t>& rgba) {
    rgba.resize(argb.size() * 4);
    std::uint8_t* out = rgba.data();
    for (const std::uint32_t w : argb) {
        // 0x80112233 becomes 0x11, 0x22, 0x33, 255: the word's top byte is dropped.
        out[0] = std::uint8_t(w >> 16), out[1] = std::uint8_t(w >> 8), out[2] = std::uint8_t(w), out[3] = 255;
        out += 4;
    }
}

void canvas_rgba(const std::vector<std::uint32_t>& argb, int width, const std::vector<screen_rect>& rects,
                 std::vector<std::uint8_t>& rgba) {
    for (const screen_rect& r : rects) {
        for (int y = r.y; y < r.y + r.h; ++y) {
            const std::size_t at = std::size_t(y) * std::size_t(width) + std::size_t(r.x);
            const std::uint32_t* in = argb.data() + at;
            std::uint8_t* out = rgba.data() + at * 4;
            for (int x = 0; x < r.w; ++x, out += 4) {
                const std::uint32_t w = in[x];
                out[0] = std::uint8_t(w >> 16), out[1] = std::uint8_t(w >> 8), out[2] = std::uint8_t(w), out[3] = 255;
            }
        }
    }
}

void canvas_changes(software_compositor& ren, int tile_w, int tile_h, std::vector<screen_rect>& changed,
                    std::vector<std::uint8_t>& rgba) {
    ren.finish();
    changed.clear();
    ren.damage().bands(tile_w, tile_h, changed);
    canvas_rgba(ren.back_buffer(), ren.frame_width(), changed, rgba);
    // Cleared only after the rectangles are taken, or those changes would never reach the canvas.
    ren.damage().clear();
}

}  // namespace snow
