// A rectangle of a frame or a window, in pixels: the one rectangle type of
// the platform (damage, the scaler, the letterbox).
#pragma once

namespace snow {

struct screen_rect {
    int x, y, w, h;
};

inline bool operator==(const screen_rect& a, const screen_rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

}  // namespace snow
