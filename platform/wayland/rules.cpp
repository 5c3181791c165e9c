/*
 * Computes where a frame sits on a scaled surface, which rows need copying or reporting, and how
 * many Escape presses are waiting, all without touching Wayland. Row changes are marked for each
 * buffer and once more for the commit, and each set of marks is emptied by its own reader, so a
 * buffer that is not used for a while keeps collecting rows until its turn.
 */
#include "platform/wayland/rules.h"

#include <cstdint>

namespace snow {

namespace {

// a * 120 / scale_120 rounded to the nearest whole number (halves up).
int to_logical(int a, int scale_120) {
    // Adding half the divisor rounds a non-negative value: 100 pixels at scale 180 give 24180 /
    // 360 = 67.
    return int((std::int64_t(a) * 240 + scale_120) / (std::int64_t(scale_120) * 2));
}

}  // namespace

screen_rect place_frame(int logical_w, int logical_h, int scale_120, int frame_w, int frame_h) {
    if (logical_w <= 0 || logical_h <= 0) return screen_rect{0, 0, frame_w, frame_h};
    if (scale_120 <= 0) scale_120 = 120;
    // The output's pixels, as the compositor makes them from the surface.
    const int pixels_w = int((std::int64_t(logical_w) * scale_120 + 60) / 120);
    const int pixels_h = int((std::int64_t(logical_h) * scale_120 + 60) / 120);
    const screen_rect r = letterbox(pixels_w, pixels_h, frame_w, frame_h);
    if (r.w == 0 || r.h == 0) return r;
    const int x0 = to_logical(r.x, scale_120), y0 = to_logical(r.y, scale_120);
    const int x1 = to_logical(r.x + r.w, scale_120), y1 = to_logical(r.y + r.h, scale_120);
    // Both edges are rounded, not the size: at scale 180, x 100 and width 100 give edges 67 and
    // 133, so width 66 rather than 67.
    return screen_rect{x0, y0, x1 - x0, y1 - y0};
}

buffer_rows::buffer_rows(int buffers, int height)
    : height_(height),
      lacking_(std::size_t(buffers), std::vector<std::uint8_t>(std::size_t(height), 1)),
      uncommitted_(std::size_t(height), 1) {}

void buffer_rows::changed(int first, int count) {
    const int from = first < 0 ? 0 : first, to = first + count > height_ ? height_ : first + count;
    for (int y = from; y < to; ++y) {
        for (auto& rows : lacking_) rows[std::size_t(y)] = 1;
        uncommitted_[std::size_t(y)] = 1;
    }
}

// Flags 1, 1, 0, 1 give the runs {0, 2} and {3, 1} and are left all zero.
std::vector<row_run> buffer_rows::take_runs(std::vector<std::uint8_t>& rows) {
    std::vector<row_run> runs;
    const int n = int(rows.size());
    for (int y = 0; y < n;) {
        if (!rows[std::size_t(y)]) {
            ++y;
            continue;
        }
        const int first = y;
        while (y < n && rows[std::size_t(y)]) rows[std::size_t(y++)] = 0;
        runs.push_back(row_run{first, y - first});
    }
    return runs;
}

std::vector<row_run> buffer_rows::copy_runs(int buffer) { return take_runs(lacking_[std::size_t(buffer)]); }

std::vector<row_run> buffer_rows::damage_runs() { return take_runs(uncommitted_); }

void escape_counter::key(bool escape, bool down) {
    if (!escape) return;
    if (down && !down_) ++count_;
    down_ = down;
}

void escape_counter::focus_gained(bool escape_down) {
    if (lost_) count_ = 0;
    // An Escape held while the focus arrives sets down_, so it counts only after a release and a
    // new press.
    down_ = escape_down;
}

void escape_counter::focus_lost() {
    count_ = 0;
    lost_ = true;
    down_ = false;
}

int escape_counter::take() {
    const int n = count_;
    count_ = 0;
    return n;
}

}  // namespace snow
