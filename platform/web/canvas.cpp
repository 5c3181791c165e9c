#include <cstdint>
#include <vector>

#include "platform/web/web.h"

namespace snow {

void canvas_rgba(const std::vector<std::uint32_t>& argb, std::vector<std::uint8_t>& rgba) {
    rgba.resize(argb.size() * 4);
    std::uint8_t* out = rgba.data();
    for (const std::uint32_t w : argb) {
        out[0] = std::uint8_t(w >> 16), out[1] = std::uint8_t(w >> 8), out[2] = std::uint8_t(w), out[3] = 255;
        out += 4;
    }
}

}  // namespace snow
