// The Wayland presenter's rules: the letterbox in logical units at each
// scale, the rows each buffer lacks against the rows told as damage, and
// the Escape count through the keyboard's focus.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/wayland/rules.h"

namespace snow {

void PrintTo(const screen_rect& r, std::ostream* os) { *os << r.x << "," << r.y << " " << r.w << "x" << r.h; }
void PrintTo(const row_run& r, std::ostream* os) { *os << "[" << r.first << "+" << r.count << "]"; }

namespace {

struct placing {
    const char* name;
    int logical_w, logical_h, scale_120;
    screen_rect want;
};
void PrintTo(const placing& c, std::ostream* os) { *os << c.name; }

class PlaceFrame : public ::testing::TestWithParam<placing> {};

TEST_P(PlaceFrame, LetterboxedOnTheOutputsPixels) {
    const placing& c = GetParam();
    EXPECT_EQ(place_frame(c.logical_w, c.logical_h, c.scale_120, 1024, 768), c.want);
}

// Worked by hand: the output's pixels are logical x scale, the frame is
// letterboxed there, and each edge goes back to logical units, rounded.
const placing placings[] = {
    {"own size: every pixel the frame's", 1024, 768, 120, {0, 0, 1024, 768}},
    {"1920 x 1080: bars left and right", 1920, 1080, 120, {240, 0, 1440, 1080}},
    {"portrait: bars above and below", 768, 1024, 120, {0, 224, 768, 576}},
    {"an odd margin: the spare pixel right", 1025, 768, 120, {0, 0, 1024, 768}},
    {"integer scale 2: 960 x 540 logical", 960, 540, 240, {120, 0, 720, 540}},
    {"fractional 1.5: 1280 x 720 logical", 1280, 720, 180, {160, 0, 960, 720}},
    {"fractional 1.25 on 1366 x 768: edges rounded", 1366, 768, 150, {171, 0, 1024, 768}},
    {"no size given: the frame's own", 0, 0, 120, {0, 0, 1024, 768}},
    {"no scale told: scale 1", 1920, 1080, 0, {240, 0, 1440, 1080}},
};
INSTANTIATE_TEST_SUITE_P(Cases, PlaceFrame, ::testing::ValuesIn(placings));

using runs = std::vector<row_run>;

TEST(BufferRows, ANewBufferLacksEveryRowAndTheFirstCommitTellsThemAll) {
    buffer_rows rows(2, 768);
    EXPECT_EQ(rows.damage_runs(), (runs{{0, 768}}));
    EXPECT_EQ(rows.copy_runs(0), (runs{{0, 768}}));
    EXPECT_EQ(rows.copy_runs(1), (runs{{0, 768}}));
    EXPECT_EQ(rows.damage_runs(), runs{});
    EXPECT_EQ(rows.copy_runs(0), runs{});
}

// The fault a double buffer invites: the buffer committed second must get
// the rows the first frame changed too, though the compositor is told only
// the rows changed since the last commit.
TEST(BufferRows, EachBufferGetsEveryRowItMissedButDamageIsSinceTheLastCommit) {
    buffer_rows rows(2, 100);
    rows.copy_runs(0);
    rows.copy_runs(1);
    rows.damage_runs();

    rows.changed(10, 2);  // frame 1, into buffer 0
    EXPECT_EQ(rows.damage_runs(), (runs{{10, 2}}));
    EXPECT_EQ(rows.copy_runs(0), (runs{{10, 2}}));

    rows.changed(20, 1);  // frame 2, into buffer 1
    EXPECT_EQ(rows.damage_runs(), (runs{{20, 1}}));
    EXPECT_EQ(rows.copy_runs(1), (runs{{10, 2}, {20, 1}}));

    rows.changed(30, 1);  // frame 3, into buffer 0 again
    EXPECT_EQ(rows.damage_runs(), (runs{{30, 1}}));
    EXPECT_EQ(rows.copy_runs(0), (runs{{20, 1}, {30, 1}}));
}

// Frames not committed (the compositor has not asked) go out with the next.
TEST(BufferRows, RowsOfFramesNotCommittedAreToldWithTheNextAndTouchingRunsJoin) {
    buffer_rows rows(2, 100);
    rows.copy_runs(0);
    rows.copy_runs(1);
    rows.damage_runs();
    rows.changed(5, 3);
    rows.changed(8, 2);
    rows.changed(50, 1);
    EXPECT_EQ(rows.damage_runs(), (runs{{5, 5}, {50, 1}}));
    EXPECT_EQ(rows.copy_runs(1), (runs{{5, 5}, {50, 1}}));
}

TEST(BufferRows, RowsOutsideTheFrameAreCutOff) {
    buffer_rows rows(1, 10);
    rows.copy_runs(0);
    rows.damage_runs();
    rows.changed(-2, 4);
    rows.changed(9, 5);
    rows.changed(12, 3);
    EXPECT_EQ(rows.damage_runs(), (runs{{0, 2}, {9, 1}}));
    rows.all();
    EXPECT_EQ(rows.copy_runs(0), (runs{{0, 10}}));
}

// Keyboard events as letters: P Escape pressed, R released, O another
// key pressed, E focus gained, H focus gained with Escape held, L focus
// lost, T take (the count so far is checked and reset).
struct keying {
    const char* events;
    std::vector<int> taken;
    const char* why;
};
void PrintTo(const keying& c, std::ostream* os) { *os << c.events << " (" << c.why << ")"; }

class EscapeCount : public ::testing::TestWithParam<keying> {};

TEST_P(EscapeCount, CountsAsTheFocusRuleSays) {
    const keying& c = GetParam();
    escape_counter k;
    std::vector<int> taken;
    for (const char* e = c.events; *e; ++e) {
        switch (*e) {
            case 'P': k.key(true, true); break;
            case 'R': k.key(true, false); break;
            case 'O': k.key(false, true); break;
            case 'E': k.focus_gained(false); break;
            case 'H': k.focus_gained(true); break;
            case 'L': k.focus_lost(); break;
            case 'T': taken.push_back(k.take()); break;
        }
    }
    EXPECT_EQ(taken, c.taken);
}

const keying keyings[] = {
    {"EPT", {1}, "one press"},
    {"EPRPRT", {2}, "two presses"},
    {"EPPPT", {1}, "held: a press again without a release is no new press"},
    {"EPTRT", {1, 0}, "taking resets"},
    {"EOT", {0}, "another key"},
    {"EPLT", {0}, "a press just before the focus goes is lost"},
    {"EPLET", {0}, "and stays lost when it comes back"},
    {"PET", {1}, "the first focus drops nothing"},
    {"ELEPT", {1}, "a press after the focus came back counts"},
    {"EHT", {0}, "Escape already down when the focus comes is no press"},
    {"EHPT", {0}, "nor its repeat"},
    {"EHRPT", {1}, "released and pressed again, it is"},
    {"EPLPET", {0}, "a press reported after the loss is dropped by the return"},
};
INSTANTIATE_TEST_SUITE_P(Cases, EscapeCount, ::testing::ValuesIn(keyings));

}  // namespace
}  // namespace snow
