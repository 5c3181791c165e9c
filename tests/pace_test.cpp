// The frame pace: when frames are due, on time, late and very late.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "scene/pace.h"

namespace snow {
namespace {

using clock_t_ = frame_pace::clock;
using ns = std::chrono::nanoseconds;

const clock_t_::time_point t0 = clock_t_::time_point(std::chrono::hours(5));

std::int64_t since_start(clock_t_::time_point t) { return ns(t - t0).count(); }

// A frame that is always ready in time is due at exactly k / fps after the
// start: no error piles up from rounded periods, over millions of frames.
TEST(FramePace, OnTimeFramesAreDueOnTheGrid) {
    for (int fps : {1, 3, 7, 60, 144, 1000}) {
        frame_pace pace(fps, t0);
        clock_t_::time_point now = t0;
        for (std::int64_t k = 1; k <= 3000; ++k) {
            const clock_t_::time_point due = pace.next_due(now);
            ASSERT_EQ(since_start(due), k * 1000000000 / fps) << fps << " fps, frame " << k;
            now = due + ns(1000);  // presented a microsecond after it was due
        }
    }
    // A day at 3 frames a second: frame 259200 is due a day after the start.
    frame_pace pace(3, t0);
    clock_t_::time_point due{};
    for (int k = 1; k <= 259200; ++k) due = pace.next_due(due == clock_t_::time_point{} ? t0 : due);
    EXPECT_EQ(since_start(due), 86400LL * 1000000000);
}

// A frame late by less than a frame's time is presented at once, and the
// frames after it are due where they would have been: the pace catches up.
TEST(FramePace, ALateFrameDoesNotMoveTheLaterOnes) {
    frame_pace pace(100, t0);  // 10 ms
    EXPECT_EQ(since_start(pace.next_due(t0)), 10000000);
    // Frame 2 becomes ready 17 ms after the start (due at 20 ms): it waits.
    EXPECT_EQ(since_start(pace.next_due(t0 + ns(17000000))), 20000000);
    // Frame 3 is ready at 39 ms, 9 ms late: due at its own time, already past.
    EXPECT_EQ(since_start(pace.next_due(t0 + ns(39000000))), 30000000);
    // Frame 4 is due at 40 ms, not 49.
    EXPECT_EQ(since_start(pace.next_due(t0 + ns(39500000))), 40000000);
    EXPECT_EQ(since_start(pace.next_due(t0 + ns(40100000))), 50000000);
}

// Late by less than the catch-up limit (100 ms, or one frame's time when
// that is longer), the frames after it keep to the grid; late by that much
// or more, the stalled frame is presented at once and the next is due at
// the first grid time after it: no burst of frames to make up for those
// missed, and the grid keeps its phase.
TEST(FramePace, AStallGivesUpTheMissedFramesWithoutABurst) {
    struct stall {
        int fps;
        std::int64_t ready_ns;     // when frame 2 is ready
        std::int64_t next_due_ns;  // when frame 3 is then due
    };
    const std::int64_t ms = 1000000;
    for (const stall& c : {stall{100, 20 * ms + 55 * ms, 30 * ms},            // 55 ms late: caught up
                           stall{100, 20 * ms + 100 * ms - 1, 30 * ms},       // just under the limit
                           stall{100, 20 * ms + 100 * ms, 130 * ms},          // at the limit: given up
                           stall{100, 20 * ms + 3600000 * ms, 3600030 * ms},  // an hour stopped
                           stall{1, 2000 * ms + 999 * ms, 3000 * ms},         // a second a frame
                           stall{1, 2000 * ms + 1000 * ms, 4000 * ms}}) {
        frame_pace pace(c.fps, t0);
        pace.next_due(t0);
        const clock_t_::time_point ready = t0 + ns(c.ready_ns);
        const clock_t_::time_point due2 = pace.next_due(ready);
        EXPECT_LE(since_start(due2), c.ready_ns) << "the late frame waits no longer";
        const clock_t_::time_point due3 = pace.next_due(ready + ns(100000));
        EXPECT_EQ(since_start(due3), c.next_due_ns) << c.fps << " fps, ready at " << c.ready_ns;
        EXPECT_EQ(since_start(pace.next_due(due3)), c.next_due_ns + 1000 * ms / c.fps);
    }
}

}  // namespace
}  // namespace snow
