// The frame pace chosen with --fps: when each frame is to be presented.
//
// Frame k (k = 1, 2, ...) is due at start + k / fps, on a grid fixed at the
// start, so that the pace does not drift however long the scene runs: a
// frame that comes late does not move the frames after it.
//
// A frame ready before it is due waits for its time. A frame ready late is
// presented at once and the next one is still due on the grid, so the pace
// catches up: after a short hiccup (a busy machine) a few frames follow
// each other without waiting, and the count of frames shown keeps up with
// the clock. Only when a frame is far behind, by catch_up_limit or one
// frame's time, whichever is longer, are the frames missed given up: the
// next frame is due at the first grid time after now. A long stall (a
// stopped process, a suspended machine) is so followed by the usual pace,
// not by a burst of frames that make up for it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace snow {

class frame_pace {
public:
    using clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds catch_up_limit{100};

    frame_pace(int fps, clock::time_point start) : fps_(fps), start_(start) {}

    // When the next frame is to be presented, given the time now; each call
    // is one frame.
    clock::time_point next_due(clock::time_point now) {
        ++frame_;
        const clock::time_point due = at(frame_);
        if (now - due < std::max<clock::duration>(period(), catch_up_limit)) return due;
        // Given up: this frame now, the next at the first grid time after now.
        const std::int64_t elapsed = std::chrono::nanoseconds(now - start_).count();
        frame_ = elapsed / second * fps_ + elapsed % second * fps_ / second;
        return now;
    }

private:
    static constexpr std::int64_t second = 1000000000;  // in nanoseconds

    // The grid time of frame k, exactly (no sum of rounded periods).
    clock::time_point at(std::int64_t k) const {
        return start_ + std::chrono::nanoseconds(k / fps_ * second + k % fps_ * second / fps_);
    }
    std::chrono::nanoseconds period() const { return std::chrono::nanoseconds(second / fps_); }

    std::int64_t fps_;
    clock::time_point start_;
    std::int64_t frame_ = 0;
};

}  // namespace snow
