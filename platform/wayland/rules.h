// The Wayland presenter's rules that need no compositor: where the frame
// goes on an output, which rows each of its buffers lacks and which rows a
// commit tells the compositor about, and how Escape presses are counted.
//
// Contract
// - place_frame() letterboxes a frame_w x frame_h frame on a surface of
//   logical_w x logical_h at a scale of scale_120 / 120 (the compositor's
//   preferred fractional scale, or 120 times the output's integer scale):
//   the frame is letterboxed on the output's pixels (letterbox() of
//   display_plan.h) and the rectangle so found is given back in the
//   surface's logical units, each edge rounded to the nearest one, so that
//   at a scale of 1 the frame lands on whole pixels exactly where the
//   X window's letterbox puts it. A surface of no size (the compositor
//   leaves the size to the client) is the frame's own.
// - buffer_rows keeps, for each of a few buffers of a frame of `height`
//   rows, the rows whose pixels it lacks, and the rows changed since the
//   last commit. changed() marks rows in every buffer and for the next
//   commit; copy_runs(b) gives b's rows to copy as runs (and forgets them:
//   b is then up to date); damage_runs() gives the rows to tell the
//   compositor about in the next commit (and forgets them). all() marks
//   every row. A run is [first, first + count).
// - escape_counter counts Escape presses: a key going down while it was up
//   counts once (a compositor sends no repeats; a client's own repeat would
//   be none of the user's presses); losing the keyboard's focus, and
//   getting it back after a loss, drop the count; keys already down when
//   the focus comes are not presses. take() returns the count and resets it.
//
// Ownership and threads: plain values; one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sdl/display_plan.h"

namespace snow {

screen_rect place_frame(int logical_w, int logical_h, int scale_120, int frame_w, int frame_h);

struct row_run {
    int first, count;
};

inline bool operator==(const row_run& a, const row_run& b) { return a.first == b.first && a.count == b.count; }

class buffer_rows {
public:
    buffer_rows(int buffers, int height);
    void changed(int first, int count);
    void all() { changed(0, height_); }
    std::vector<row_run> copy_runs(int buffer);
    std::vector<row_run> damage_runs();
    int height() const { return height_; }

private:
    static std::vector<row_run> take_runs(std::vector<std::uint8_t>& rows);
    int height_;
    std::vector<std::vector<std::uint8_t>> lacking_;  // for each buffer, a byte per row
    std::vector<std::uint8_t> uncommitted_;
};

class escape_counter {
public:
    void key(bool escape, bool down);
    void focus_gained(bool escape_down);
    void focus_lost();
    int take();
    int pending() const { return count_; }

private:
    int count_ = 0;
    bool down_ = false;
    bool lost_ = false;
};

}  // namespace snow
