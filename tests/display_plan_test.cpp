// How the window is opened, from the session's variables and what the screen
// offers: every rule of the display's policy, without a display.
#include "platform/sdl/display_plan.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace snow {
namespace {

// One row for DriverPlan. The rows fill session_facts in its own order: whether this is Windows,
// the video driver asked for by name, the X display, the Wayland display. So {false, "", ":3", ""}
// is a session off Windows with only an X display, ":3", and no driver asked for.
struct driver_case {
    const char* name;
    session_facts session;
    const char* refusal;  // a part of it; "" for none
    const char* hint;
    const char* failure;  // what a failed start of SDL's video says, SDL giving "sdl's reason"
    // Compared only in rows that expect no refusal, like hint and failure.
    bool wayland;         // a seat is to be looked for before SDL starts
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// struct it prints. The generated test names hold only an index, such as case3, and this text is
// what tells a reader of a failed run which row that was.
void PrintTo(const driver_case& c, std::ostream* os) { *os << c.name; }

class DriverPlan : public testing::TestWithParam<driver_case> {};

TEST_P(DriverPlan, ChoosesTheDriverAndNamesWhatFails) {
    const driver_case& c = GetParam();
    const driver_plan plan = plan_driver(c.session);
    // An empty refusal in the row means the session must be accepted. Any other text takes this
    // branch, and its return leaves hint, failure and wayland unchecked, so what a refused row
    // gives for them has no effect.
    if (*c.refusal) {
        EXPECT_NE(plan.refusal.find(c.refusal), std::string::npos) << plan.refusal;
        // rfind with position 0 can match only at the very start, so this checks a prefix: the
        // words must open the message, not merely occur in it.
        EXPECT_EQ(plan.refusal.rfind("no display: ", 0), 0u) << plan.refusal;
        return;
    }
    EXPECT_EQ(plan.refusal, "");
    EXPECT_EQ(plan.hint, c.hint);
    // The text passed in stands for SDL's own error. Rows where one display is singled out expect
    // a message naming that display, without this text; the others expect it after "no display: ".
    EXPECT_EQ(plan.failure("sdl's reason"), c.failure);
    EXPECT_EQ(plan.wayland, c.wayland);
}

// A hint is expected only where one display variable is set and no driver is asked for: ":3" alone
// gives x11, "wayland-1" alone gives wayland, and both together give none. With nothing set, the
// first flag alone decides: false is refused, true is accepted. The tests are named by index
// because GoogleTest allows only letters, digits and underscores in such names, and the rows'
// names hold spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverPlan,
    testing::Values(
        driver_case{"nothing set", {false, "", "", ""}, "neither DISPLAY nor WAYLAND_DISPLAY is set", "", "", false},
        driver_case{"X only", {false, "", ":3", ""}, "", "x11", "no display: cannot open the X display :3", false},
        driver_case{"Wayland only",
                    {false, "", "", "wayland-1"},
                    "",
                    "wayland",
                    "no display: cannot connect to the Wayland display wayland-1",
                    true},
        driver_case{"both: SDL's choice", {false, "", ":0", "wayland-0"}, "", "", "no display: sdl's reason", false},
        driver_case{"driver asked by name", {false, "x11", "", "wayland-0"}, "", "", "no display: sdl's reason", false},
        driver_case{"asked, nothing else set", {false, "dummy", "", ""}, "", "", "no display: sdl's reason", false},
        driver_case{"Windows ignores X's variable", {true, "", ":0", ""}, "", "", "no display: sdl's reason", false},
        driver_case{
            "Wayland asked by name", {false, "wayland", ":0", "wayland-0"}, "", "", "no display: sdl's reason", true},
        driver_case{"Windows with nothing set", {true, "", "", ""}, "", "", "no display: sdl's reason", false}),
    [](const testing::TestParamInfo<driver_case>& i) { return "case" + std::to_string(i.index); });

// One row for NativeWayland: the same session facts as above, in the same order, plus what the
// window is for, since the answer depends on both.
struct native_case {
    const char* name;
    session_facts session;
    display_target target;
    bool native;
};
void PrintTo(const native_case& c, std::ostream* os) { *os << c.name; }

class NativeWayland : public testing::TestWithParam<native_case> {};

TEST_P(NativeWayland, TheCompositorDrawsWhereverTheSessionIsWaylands) {
    const native_case& c = GetParam();
    EXPECT_EQ(plan_native_wayland(c.session, c.target), c.native);
}

// Several rows share the session with ":0" and "wayland-0" and change one thing. As it stands the
// answer is true for the program's own window and for the wallpaper; it turns false when x11 is
// asked for by name or when the window is another program's. The same session expects wayland to
// be false in DriverPlan, so the two functions answer different questions and their rows should
// not be made to agree.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeWayland,
    testing::Values(native_case{"Wayland only", {false, "", "", "wayland-1"}, display_target::own, true},
                    native_case{"Xwayland beside it", {false, "", ":0", "wayland-0"}, display_target::own, true},
                    native_case{"asked for by name", {false, "wayland", ":0", "wayland-0"}, display_target::own, true},
                    native_case{"X asked for by name", {false, "x11", ":0", "wayland-0"}, display_target::own, false},
                    native_case{"X only", {false, "", ":0", ""}, display_target::own, false},
                    native_case{"the wallpaper", {false, "", ":0", "wayland-0"}, display_target::wallpaper, true},
                    native_case{"the wallpaper on X", {false, "", ":0", ""}, display_target::wallpaper, false},
                    native_case{
                        "another program's window", {false, "", ":0", "wayland-0"}, display_target::given, false},
                    native_case{"Windows", {true, "", "", "wayland-0"}, display_target::own, false}),
    [](const testing::TestParamInfo<native_case>& i) { return "case" + std::to_string(i.index); });

// A screen as SDL reports it; each case changes what it names.
screen_facts screen(const char* driver, bool mode, bool in_mode, bool wm = true, bool device = false) {
    // What is not set below stays as screen_facts starts it. That includes target, which as_saver
    // and the wallpaper tests set afterwards on the screen returned here.
    screen_facts s;
    s.driver = driver;
    s.mode_on_offer = mode;
    s.in_mode_already = in_mode;
    s.window_manager = wm;
    s.graphics_device = device;
    // A corner away from 0, 0, so that a plan which ignored where the display lies on the desktop
    // would fail the checks of x and y.
    s.desktop_x = 10;
    s.desktop_y = 20;
    // The desktop's size follows from in_mode: 1024 x 768 when the screen is already in the mode,
    // otherwise 1920 x 1080. A plan of 1920 x 1080 has therefore taken the desktop's size, while
    // on a screen already in the mode both choices give the same size and only the kind of window
    // tells them apart.
    s.desktop_w = in_mode ? 1024 : 1920;
    s.desktop_h = in_mode ? 768 : 1080;
    return s;
}

using rc = renderer_choice;
using pp = present_path;

// One row for WindowPlan. The rows are filled by position, and watcher and gles are neighbouring
// flags, so swapping them would still compile.
struct window_case {
    const char* name;
    session_facts session;
    screen_facts screen;
    window_kind kind;
    int w, h;  // the window's size (it always starts at the display's corner)
    bool watcher;
    bool gles;
    present_path present;
    std::vector<renderer_choice> renderers;
};

void PrintTo(const window_case& c, std::ostream* os) { *os << c.name; }

class WindowPlan : public testing::TestWithParam<window_case> {};

// Every field compared here comes from a single call of plan_display, so a row pins down a whole
// plan and not one decision at a time.
TEST_P(WindowPlan, DecidesModeWindowWatcherAndRenderers) {
    const window_case& c = GetParam();
    const display_plan plan = plan_display(c.session, c.screen);
    EXPECT_EQ(plan.refusal, "");
    EXPECT_EQ(plan.kind, c.kind);
    // The same in every row, because screen() puts each display's corner at 10, 20.
    EXPECT_EQ(plan.x, 10);
    EXPECT_EQ(plan.y, 20);
    EXPECT_EQ(plan.w, c.w);
    EXPECT_EQ(plan.h, c.h);
    EXPECT_EQ(plan.mode_watcher, c.watcher);
    EXPECT_EQ(plan.opengl_es_window, c.gles);
    EXPECT_EQ(plan.present, c.present);
    // Compares whole vectors, so the order counts as well as the members: accelerated before
    // software is a different answer from software before accelerated.
    EXPECT_EQ(plan.renderers, c.renderers);
}

// Sessions shared by the window, screensaver and wallpaper tests. None of them asks for a driver
// by name, so a row that needs one writes out its own session_facts.
const session_facts x_session{false, "", ":0", ""};
const session_facts wayland_session{false, "", "", "wayland-0"};
const session_facts windows_session{true, "", "", ""};

// On X with a window manager, a screen offering the mode but not in it expects 1024 x 768 and a
// watcher; already in the mode, the same window without a watcher; without the mode, a window of
// 1920 x 1080. A missing window manager changes the kind only where the screen is in the mode. A
// graphics device puts accelerated ahead of software on X, but leaves the Wayland list as it is.
// The X rows present through the window surface, the others through a texture.
INSTANTIATE_TEST_SUITE_P(Cases, WindowPlan,
                         testing::Values(window_case{"X switches to the mode, watched",
                                                     x_session,
                                                     screen("x11", true, false),
                                                     window_kind::switch_mode,
                                                     1024,
                                                     768,
                                                     true,
                                                     false,
                                                     pp::window_surface,
                                                     {rc::software}},
                                         window_case{"X with a graphics card",
                                                     x_session,
                                                     screen("x11", true, false, true, true),
                                                     window_kind::switch_mode,
                                                     1024,
                                                     768,
                                                     true,
                                                     false,
                                                     pp::window_surface,
                                                     {rc::accelerated, rc::software}},
                                         window_case{"X already in the mode: no watcher",
                                                     x_session,
                                                     screen("x11", true, true),
                                                     window_kind::switch_mode,
                                                     1024,
                                                     768,
                                                     false,
                                                     false,
                                                     pp::window_surface,
                                                     {rc::software}},
                                         window_case{"X in the mode, no window manager: borderless",
                                                     x_session,
                                                     screen("x11", true, true, false),
                                                     window_kind::borderless,
                                                     1024,
                                                     768,
                                                     false,
                                                     false,
                                                     pp::window_surface,
                                                     {rc::software}},
                                         window_case{"X without the mode: letterboxed on the desktop",
                                                     x_session,
                                                     screen("x11", false, false),
                                                     window_kind::cover_desktop,
                                                     1920,
                                                     1080,
                                                     false,
                                                     false,
                                                     pp::window_surface,
                                                     {rc::software}},
                                         window_case{"X without the mode or a window manager",
                                                     x_session,
                                                     screen("x11", false, false, false),
                                                     window_kind::cover_desktop,
                                                     1920,
                                                     1080,
                                                     false,
                                                     false,
                                                     pp::window_surface,
                                                     {rc::software}},
                                         window_case{"Wayland never switches",
                                                     wayland_session,
                                                     screen("wayland", true, false),
                                                     window_kind::cover_desktop,
                                                     1920,
                                                     1080,
                                                     false,
                                                     true,
                                                     pp::texture,
                                                     {rc::opengles2, rc::opengl}},
                                         window_case{"Wayland with a graphics card",
                                                     wayland_session,
                                                     screen("wayland", false, false, true, true),
                                                     window_kind::cover_desktop,
                                                     1920,
                                                     1080,
                                                     false,
                                                     true,
                                                     pp::texture,
                                                     {rc::opengles2, rc::opengl}},
                                         window_case{"Windows switches, unwatched",
                                                     windows_session,
                                                     screen("windows", true, false, true, true),
                                                     window_kind::switch_mode,
                                                     1024,
                                                     768,
                                                     false,
                                                     false,
                                                     pp::texture,
                                                     {rc::accelerated, rc::software}},
                                         window_case{"Windows without the mode",
                                                     windows_session,
                                                     screen("windows", false, false, true, true),
                                                     window_kind::cover_desktop,
                                                     1920,
                                                     1080,
                                                     false,
                                                     false,
                                                     pp::texture,
                                                     {rc::accelerated, rc::software}},
                                         window_case{"an invisible driver asked for by name",
                                                     session_facts{false, "dummy", "", ""},
                                                     screen("dummy", true, true),
                                                     window_kind::switch_mode,
                                                     1024,
                                                     768,
                                                     false,
                                                     false,
                                                     pp::texture,
                                                     {rc::software}}),
                         [](const testing::TestParamInfo<window_case>& i) { return "case" + std::to_string(i.index); });

// A plain TEST can share its name with the WindowPlan fixture, because the parameterised tests are
// registered under Cases/WindowPlan. GoogleTest would otherwise fail a suite that mixes fixture
// classes.
TEST(WindowPlan, RefusesAnInvisibleDriverNotAskedFor) {
    for (const char* driver : {"offscreen", "dummy", "evdev"}) {
        // The session asks for x11 while the screen reports another driver. The mode is on offer
        // and already set, so nothing but the driver is left to refuse. The window row with dummy
        // both asked for and reported is the accepted counterpart.
        const display_plan plan = plan_display(session_facts{false, "x11", ":0", ""}, screen(driver, true, true));
        // The whole message is compared, so its wording is fixed too. The std::string comes first
        // because two plain character pointers cannot be joined with +.
        EXPECT_EQ(plan.refusal,
                  std::string("no display: only the invisible '") + driver + "' video driver is available");
    }
}

// ---- As a screensaver -------------------------------------------------------------

screen_facts as_saver(screen_facts s, display_target target) {
    // s is a copy, so a row can wrap the result of screen() directly and change only the target.
    s.target = target;
    return s;
}

// One row for SaverPlan. It has no size of its own: the test takes the expected size from the
// row's screen, and only where the window covers the desktop.
struct saver_case {
    const char* name;
    session_facts session;
    screen_facts screen;
    window_kind kind;
    present_path present;
    std::vector<renderer_choice> renderers;
    // The last four values of a row, in this order. All are plain flags, so a swapped pair
    // compiles and shows up only as a failed check.
    bool place_pointer, hide_pointer, ends_on_input, follows_window;
};

void PrintTo(const saver_case& c, std::ostream* os) { *os << c.name; }

class SaverPlan : public testing::TestWithParam<saver_case> {};

// Never a mode switch or a watcher, whatever the screen offers; in a window
// of its own it covers the desktop at its mode; in another program's window
// it makes none and leaves the pointer alone.
TEST_P(SaverPlan, NeverSwitchesTheMode) {
    const saver_case& c = GetParam();
    const display_plan plan = plan_display(c.session, c.screen);
    EXPECT_EQ(plan.refusal, "");
    EXPECT_EQ(plan.kind, c.kind);
    // Fixed here and not in the rows: no screensaver row may expect a watcher, even one whose
    // screen offers the mode without being in it, which on X gives the plain program a watcher.
    EXPECT_FALSE(plan.mode_watcher);
    EXPECT_FALSE(plan.opengl_es_window);
    EXPECT_EQ(plan.present, c.present);
    EXPECT_EQ(plan.renderers, c.renderers);
    EXPECT_EQ(plan.place_pointer, c.place_pointer);
    EXPECT_EQ(plan.hide_pointer, c.hide_pointer);
    EXPECT_EQ(plan.ends_on_input, c.ends_on_input);
    EXPECT_EQ(plan.follows_window, c.follows_window);
    // The size must be the desktop's own: 1920 x 1080 in most such rows, but 1024 x 768 where the
    // screen is already in the mode. For a foreign or a child window the size is not checked.
    if (c.kind == window_kind::cover_desktop) {
        EXPECT_EQ(plan.w, c.screen.desktop_w);
        EXPECT_EQ(plan.h, c.screen.desktop_h);
    }
}

// The target decides the flags. A given or a child window expects only follows_window; a saver
// window expects a hidden pointer and an end on input, and is not followed. The given and child
// rows expect software alone even with a graphics device, where saver on the same Windows screen
// expects accelerated first. The last row's screen gives the plain program a borderless window,
// but a screensaver one that covers the desktop.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaverPlan,
    testing::Values(saver_case{"X's window given (--root, --window-id)",
                               x_session,
                               as_saver(screen("x11", true, false), display_target::given),
                               window_kind::foreign,
                               pp::window_surface,
                               {rc::software},
                               false,
                               false,
                               false,
                               true},
                    saver_case{"X's window given, with a graphics card: still software",
                               x_session,
                               as_saver(screen("x11", true, false, true, true), display_target::given),
                               window_kind::foreign,
                               pp::window_surface,
                               {rc::software},
                               false,
                               false,
                               false,
                               true},
                    saver_case{"Windows' preview: a child window",
                               windows_session,
                               as_saver(screen("windows", true, false, true, true), display_target::child),
                               window_kind::child,
                               pp::texture,
                               {rc::software},
                               false,
                               false,
                               false,
                               true},
                    saver_case{"Windows' /s where the mode is on offer: the desktop's mode",
                               windows_session,
                               as_saver(screen("windows", true, false, true, true), display_target::saver),
                               window_kind::cover_desktop,
                               pp::texture,
                               {rc::accelerated, rc::software},
                               false,
                               true,
                               true,
                               false},
                    saver_case{"Windows' /s already in the mode",
                               windows_session,
                               as_saver(screen("windows", true, true, true, true), display_target::saver),
                               window_kind::cover_desktop,
                               pp::texture,
                               {rc::accelerated, rc::software},
                               false,
                               true,
                               true,
                               false},
                    saver_case{"X's own screensaver window without a window manager",
                               x_session,
                               as_saver(screen("x11", true, true, false), display_target::saver),
                               window_kind::cover_desktop,
                               pp::window_surface,
                               {rc::software},
                               false,
                               true,
                               true,
                               false}),
    [](const testing::TestParamInfo<saver_case>& i) { return "case" + std::to_string(i.index); });

// The plain program keeps its manners: the pointer placed, shown, and only
// Escape ends it.
TEST(WindowPlan, ThePlainProgramPlacesThePointerAndIgnoresOtherInput) {
    // The target is left alone here, so this is the plain program on a screen that offers the
    // mode. Its manners are the reverse of the saver rows', which expect place_pointer to be false
    // throughout.
    const display_plan plan = plan_display(x_session, screen("x11", true, false));
    EXPECT_TRUE(plan.place_pointer);
    // Any one of the three being true fails the check.
    EXPECT_FALSE(plan.hide_pointer || plan.ends_on_input || plan.follows_window);
}
// One row for Letterbox, with the window's size before the frame's. Swapping the pairs would ask
// for a different fit: 1920 x 1080 around 1024 x 768 leaves bars at the sides, the reverse leaves
// them above and below.
struct letterbox_case {
    const char* name;
    int window_w, window_h, frame_w, frame_h;
    screen_rect want;
};

void PrintTo(const letterbox_case& c, std::ostream* os) { *os << c.name; }

class Letterbox : public testing::TestWithParam<letterbox_case> {};

TEST_P(Letterbox, FitsTheFrameCentredKeepingItsShape) {
    const letterbox_case& c = GetParam();
    // The rectangle is measured from the window's own corner. monitor_places is later checked
    // against this same function.
    const screen_rect r = letterbox(c.window_w, c.window_h, c.frame_w, c.frame_h);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.w, c.want.w);
    EXPECT_EQ(r.h, c.want.h);
}

// The side that runs out first sets the scale. For 1366 x 768 around 1000 x 700 the full width
// would need a height of 956, so the height decides: 768 * 1000 / 700 is 1097.1, taken as 1097,
// and the margin of 269 halves to 134 on the left. For 800 x 480 the frame shrinks to 640 x 480
// with 80 on each side. A window or frame with a side of 0 expects all zeros, not a division by
// that side.
INSTANTIATE_TEST_SUITE_P(
    Cases, Letterbox,
    testing::Values(letterbox_case{"the frame's own size", 1024, 768, 1024, 768, {0, 0, 1024, 768}},
                    letterbox_case{"wider: bars left and right", 1920, 1080, 1024, 768, {240, 0, 1440, 1080}},
                    letterbox_case{"taller: bars above and below", 1280, 1024, 1024, 768, {0, 32, 1280, 960}},
                    letterbox_case{"the same shape, larger", 2048, 1536, 1024, 768, {0, 0, 2048, 1536}},
                    letterbox_case{"smaller than the frame", 800, 480, 1024, 768, {80, 0, 640, 480}},
                    letterbox_case{"a side rounded down, odd margin", 1366, 768, 1000, 700, {134, 0, 1097, 768}},
                    letterbox_case{"an empty window", 0, 768, 1024, 768, {0, 0, 0, 0}},
                    letterbox_case{"an empty frame", 1024, 768, 1024, 0, {0, 0, 0, 0}}),
    [](const testing::TestParamInfo<letterbox_case>& i) { return "case" + std::to_string(i.index); });

}  // namespace
}  // namespace snow

namespace snow {
namespace {

// The wallpaper on X: a desktop-type window over the whole desktop, even
// where the screen has the scene's mode (the desktop's is never switched),
// that takes no keys and leaves the pointer alone.
TEST(WallpaperPlan, OnXADesktopWindowOverTheDesktopThatTakesNoKeys) {
    // Both values have to give the same plan. The screen is not in the mode, so its desktop is
    // 1920 x 1080, and with the mode on offer the plain program would switch to 1024 x 768 here.
    for (bool mode : {false, true}) {
        screen_facts s = screen("x11", mode, false, true, true);
        s.target = display_target::wallpaper;
        const display_plan plan = plan_display(x_session, s);
        EXPECT_EQ(plan.refusal, "");
        // A kind of its own, not the cover_desktop a screensaver gets, although both span the
        // whole desktop.
        EXPECT_EQ(plan.kind, window_kind::desktop);
        EXPECT_EQ(plan.x, 10);
        EXPECT_EQ(plan.y, 20);
        EXPECT_EQ(plan.w, 1920);
        EXPECT_EQ(plan.h, 1080);
        EXPECT_FALSE(plan.mode_watcher);
        EXPECT_FALSE(plan.place_pointer);
        EXPECT_FALSE(plan.hide_pointer);
        EXPECT_FALSE(plan.ends_on_input);
        EXPECT_FALSE(plan.counts_escape);
        EXPECT_EQ(plan.present, present_path::window_surface);
    }
}

TEST(WallpaperPlan, ThroughSdlOnWaylandThereIsNone) {
    screen_facts s = screen("wayland", true, false);
    s.target = display_target::wallpaper;
    // The session names only an X display, so it is the driver reported by the screen that leads
    // to the refusal. Only a part of the message is checked, which leaves the rest of its wording
    // free. This concerns plan_display alone: plan_native_wayland answers true for a wallpaper in
    // a session with a Wayland display.
    EXPECT_NE(plan_display(x_session, s).refusal.find("layer shell"), std::string::npos);
}

// On Windows: a window of its own behind the icons, followed (the desktop
// can take it away), taking no keys, the pointer left alone.
TEST(WallpaperPlan, OnWindowsBehindTheIconsThatTakesNoKeys) {
    // The mode is on offer and not in use, the case in which the plain program on Windows would
    // switch to it.
    screen_facts s = screen("windows", true, false, true, true);
    s.target = display_target::wallpaper;
    const display_plan plan = plan_display(session_facts{true, "", "", ""}, s);
    EXPECT_EQ(plan.refusal, "");
    EXPECT_EQ(plan.kind, window_kind::behind_icons);
    EXPECT_FALSE(plan.mode_watcher);
    EXPECT_FALSE(plan.place_pointer);
    EXPECT_FALSE(plan.hide_pointer);
    EXPECT_FALSE(plan.ends_on_input);
    EXPECT_FALSE(plan.counts_escape);
    // Set for the wallpaper as for the given and child windows of the screensaver rows, whose
    // windows can also go away without the program's doing.
    EXPECT_TRUE(plan.follows_window);
    EXPECT_EQ(plan.present, present_path::texture);
}

TEST(WallpaperPlan, EveryOtherWindowTakesEscape) {
    // The counterpart of the two wallpaper checks above: same field, but with the target left
    // alone.
    EXPECT_TRUE(plan_display(x_session, screen("x11", true, false)).counts_escape);
}

}  // namespace
}  // namespace snow

namespace snow {
namespace {

// Two monitors side by side, the second to the left of the primary and
// lower, each with a taskbar at its bottom.
const std::vector<monitor_facts> two_monitors = {
    {"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
    {"\\\\.\\DISPLAY2", {-1280, 100, 1280, 1024}, {-1280, 100, 1280, 984}},
};

// An empty name asks for all the monitors, and the window must then be the smallest rectangle
// around their bounds.
TEST(WallpaperMonitors, EveryMonitorInOneWindowEachLetterboxed) {
    const monitor_choice c = choose_monitors(two_monitors, "");
    EXPECT_EQ(c.refusal, "");
    ASSERT_EQ(c.shown.size(), 2u);
    // The left edge is the second monitor's, -1280, and the right edge the primary's, 1920, which
    // makes 3200. The top is the primary's 0 and the bottom the second monitor's 100 + 1024, which
    // makes 1124.
    EXPECT_EQ(c.window, (screen_rect{-1280, 0, 3200, 1124}));
    const std::vector<screen_rect> places = monitor_places(c, 1024, 768);
    // An ASSERT and not an EXPECT: the test has to stop here if the count is wrong, because the
    // lines below index both places.
    ASSERT_EQ(places.size(), 2u);
    // 1920 x 1080: 1440 x 1080 between bars of 240; 1280 x 1024: 1280 x 960
    // between bars of 32, both moved by the window's corner.
    EXPECT_EQ(places[0], (screen_rect{1280 + 240, 0, 1440, 1080}));
    // Places are relative to the window, not to the desktop. The second monitor starts at -1280,
    // the window's own left edge, so its x becomes 0; its y stays 100 because the window starts at
    // 0, and the bar adds 32.
    EXPECT_EQ(places[1], (screen_rect{0, 100 + 32, 1280, 960}));
}

// One row for WallpaperMonitorName, always chosen from two_monitors.
struct monitor_name_case {
    const char* name;
    const char* given;
    int shown;            // which monitor is shown, -1 for none
    const char* refusal;  // a part of it
};

void PrintTo(const monitor_name_case& c, std::ostream* os) { *os << c.name; }

class WallpaperMonitorName : public testing::TestWithParam<monitor_name_case> {};

TEST_P(WallpaperMonitorName, NamesOneMonitorOrSaysWhichThereAre) {
    const monitor_name_case& c = GetParam();
    const monitor_choice choice = choose_monitors(two_monitors, c.given);
    // A negative shown is no index, so this branch must return before two_monitors is read with
    // it. It also requires that a refused name leaves no monitor chosen.
    if (c.shown < 0) {
        EXPECT_TRUE(choice.shown.empty());
        EXPECT_NE(choice.refusal.find(c.refusal), std::string::npos) << choice.refusal;
        return;
    }
    EXPECT_EQ(choice.refusal, "");
    ASSERT_EQ(choice.shown.size(), 1u);
    EXPECT_EQ(choice.shown[0].name, two_monitors[c.shown].name);
    // The window takes the monitor's full bounds, not its work area: for the second monitor a
    // height of 1024, with the taskbar's strip included, not 984.
    EXPECT_EQ(choice.window, two_monitors[c.shown].bounds);
    const std::vector<screen_rect> places = monitor_places(choice, 1024, 768);
    ASSERT_EQ(places.size(), 1u);
    // With one monitor the window's corner is the monitor's, so the place is the plain letterbox
    // without any shift. The second monitor gives {0, 32, 1280, 960}, although it lies at -1280,
    // 100 on the desktop.
    EXPECT_EQ(places[0], letterbox(two_monitors[c.shown].bounds.w, two_monitors[c.shown].bounds.h, 1024, 768));
}

// A name matches with or without its device prefix and in either case, but only as a whole:
// DISPLAY is too short and DISPLAY10 too long, and both are refused though they share their
// beginning with real names. The DISPLAY3 row also fixes how the refusal lists the monitors, with
// full names in their given order and a comma between them.
INSTANTIATE_TEST_SUITE_P(
    Cases, WallpaperMonitorName,
    testing::Values(monitor_name_case{"the whole device name", "\\\\.\\DISPLAY2", 1, ""},
                    monitor_name_case{"without its \\\\.\\", "DISPLAY2", 1, ""},
                    monitor_name_case{"in another case", "display1", 0, ""},
                    monitor_name_case{"no such monitor", "DISPLAY3", -1,
                                      "no monitor named DISPLAY3 (there are \\\\.\\DISPLAY1, \\\\.\\DISPLAY2)"},
                    monitor_name_case{"a part of a name", "DISPLAY", -1, "no monitor named DISPLAY"},
                    monitor_name_case{"a name that is longer", "DISPLAY10", -1, "no monitor named"}),
    [](const testing::TestParamInfo<monitor_name_case>& i) { return "case" + std::to_string(i.index); });

TEST(WallpaperMonitors, NoMonitorAtAllIsRefused) {
    EXPECT_EQ(choose_monitors({}, "").refusal, "no monitor to show the wallpaper on");
    // A monitor without any area counts as no monitor, so a list holding only such a one is
    // refused with the same words as an empty list.
    EXPECT_EQ(choose_monitors({{"\\\\.\\DISPLAY1", {0, 0, 0, 0}, {0, 0, 0, 0}}}, "").refusal,
              "no monitor to show the wallpaper on");
}

// One row for WallpaperCovered: the facts of the foreground window, which monitors the wallpaper
// is shown on, and whether it is then hidden.
struct cover_case {
    const char* name;
    foreground_facts window;
    bool both;  // both monitors shown (else the primary alone)
    bool covered;
};

void PrintTo(const cover_case& c, std::ostream* os) { *os << c.name; }

foreground_facts framed(screen_rect r) {
    // Only exists and frame are set. The rows count on the other flags starting out as an ordinary
    // visible window, since the maximised row expects to cover without setting visible.
    foreground_facts f;
    f.exists = true;
    f.frame = r;
    return f;
}

// The pointer to a member lets one helper change whichever flag a row names. f is a copy, so the
// rows can build on the same framed window without affecting each other.
foreground_facts with(foreground_facts f, bool foreground_facts::*flag, bool value) {
    f.*flag = value;
    return f;
}

class WallpaperCovered : public testing::TestWithParam<cover_case> {};

TEST_P(WallpaperCovered, OnlyAWindowOverEveryMonitorShownHidesIt) {
    const cover_case& c = GetParam();
    // The monitors come from choose_monitors itself, so the check runs on the same kind of list
    // the wallpaper would be shown with. DISPLAY1 is the primary.
    const monitor_choice choice = choose_monitors(two_monitors, c.both ? "" : "DISPLAY1");
    EXPECT_EQ(wallpaper_covered(c.window, choice.shown), c.covered);
}

const screen_rect maximised{0, 0, 1920, 1040};  // the primary's work area
// The primary's whole bounds, 40 pixels taller than its work area. Both rectangles must count as
// covering, so reaching the work area's edges is enough.
const screen_rect full_screen{0, 0, 1920, 1080};

// The near misses each fail one edge of the work area, 0 to 1920 by 0 to 1040: a width of 1919
// from 0 stops short of 1920, while the same width from 1 reaches it but leaves the first column
// open. The flag rows reuse frames that do cover, so only the flag can turn the answer to false.
// With both monitors shown, a window maximised on the primary leaves everything left of 0 in view;
// the frame from -1280 to 1920 and down to 1124 covers the two.
INSTANTIATE_TEST_SUITE_P(
    Cases, WallpaperCovered,
    testing::Values(
        cover_case{"no foreground window", foreground_facts{}, false, false},
        cover_case{"maximised", framed(maximised), false, true},
        cover_case{"full screen", framed(full_screen), false, true},
        cover_case{"bigger than the monitor", framed({-8, -8, 1936, 1096}), false, true},
        cover_case{"a pixel short on the right", framed({0, 0, 1919, 1040}), false, false},
        cover_case{"a pixel short at the bottom", framed({0, 0, 1920, 1039}), false, false},
        cover_case{"a pixel in from the left", framed({1, 0, 1919, 1040}), false, false},
        cover_case{"a pixel down from the top", framed({0, 1, 1920, 1039}), false, false},
        cover_case{"a small window", framed({100, 100, 800, 600}), false, false},
        cover_case{"on the other monitor", framed({-1280, 100, 1280, 984}), false, false},
        cover_case{"minimised", with(framed(maximised), &foreground_facts::minimised, true), false, false},
        cover_case{"hidden or cloaked", with(framed(maximised), &foreground_facts::visible, false), false, false},
        cover_case{"the shell's (the desktop, the taskbar)", with(framed(full_screen), &foreground_facts::shell, true),
                   false, false},
        cover_case{"the wallpaper's own", with(framed(full_screen), &foreground_facts::ours, true), false, false},
        cover_case{"maximised on one of two shown", framed(maximised), true, false},
        cover_case{"spanning both", framed({-1280, 0, 3200, 1124}), true, true}),
    [](const testing::TestParamInfo<cover_case>& i) { return "case" + std::to_string(i.index); });

}  // namespace
}  // namespace snow
