// Display plan: how the window is to be opened, decided from plain facts.
//
// Contract
// - plan_driver() decides, from the session's variables alone, which video
//   driver SDL is told to use, or that there is no display to open at all.
// - plan_display() decides, from those variables and what the screen
//   offers once SDL's video is up, everything about the window: whether the
//   screen's mode is switched or the scene letterboxed on the desktop's
//   mode, the window's flags and place, whether the mode watcher is needed,
//   how frames reach the window (present_path), and which renderers are
//   tried in which order. An invisible driver that was not asked for by
//   name is refused here.
// - letterbox() places the frame in a window: scaled to fit, its shape
//   kept, centred between black bars.
// - choose_monitors(), monitor_places() and wallpaper_covered() are the
//   Windows wallpaper's rules: which monitors it shows (all, or the one
//   named), where the frame goes on each, and whether the foreground window
//   hides all of them (then nothing is drawn).
// - All are pure functions: no library is called and nothing is kept, so
//   every rule can be tested from a table of facts. platform/sdl/display.cpp
//   and platform/windows/wallpaper.cpp gather the facts and carry the plan
//   out.
//
// Ownership and threads: plain values in and out; any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/pixels/rect.h"

namespace snow {

// The session the program is started in.
struct session_facts {
    bool windows = false;         // Windows: no X or Wayland variables count
    std::string asked_driver;     // SDL_VIDEODRIVER, empty when not set
    std::string x_display;        // DISPLAY
    std::string wayland_display;  // WAYLAND_DISPLAY
};

struct driver_plan {
    std::string refusal;  // not empty: no display to open, and why
    std::string hint;     // the driver SDL is told to use; empty: SDL's own choice
    // The message when SDL's video cannot start, SDL giving `reason`: the
    // display the session names, where it names only one.
    std::string failure(const std::string& reason) const;
    std::string only_display;  // "the X display :0", "the Wayland display wayland-1"
    // SDL is to start on Wayland: the display must offer a seat first, as
    // SDL's Wayland set-up crashes without one.
    bool wayland = false;
};

driver_plan plan_driver(const session_facts& session);

// Whether the Wayland presenter (platform/wayland/presenter.h) shows the
// scene rather than SDL: wherever the session names a Wayland display
// (Xwayland's DISPLAY beside it too) and SDL_VIDEODRIVER asks for no other
// driver, for the program's own window and the wallpaper. A screensaver's
// window is another program's X window or HWND, never Wayland's.
bool plan_native_wayland(const session_facts& session, display_target target);

// What the screen offers, read once SDL's video is up.
struct screen_facts {
    std::string driver;  // the video driver SDL started
    int width = 1024;    // the scene's size
    int height = 768;
    bool mode_on_offer = false;                                           // the screen has a mode of the scene's size
    bool in_mode_already = false;                                         // and the desktop is in it now
    bool window_manager = true;                                           // X: a window manager runs
    bool graphics_device = false;                                         // a graphics card's device node exists
    int desktop_x = 0, desktop_y = 0, desktop_w = 1024, desktop_h = 768;  // the display's bounds
    display_target target = display_target::own;                          // where the scene is to be shown
};

enum class window_kind {
    switch_mode,    // exclusive full screen in the scene's mode
    cover_desktop,  // full screen at the desktop's mode, the scene letterboxed
    borderless,     // a plain window over the whole screen, already in the mode
    foreign,        // no window of its own: another program's window
    child,          // a child window made over another program's window
    desktop,        // the wallpaper: a desktop-type window below all others
    behind_icons,   // the wallpaper on Windows: a window of its own behind the desktop's icons
};

enum class renderer_choice {
    opengles2,    // SDL's OpenGL ES 2 renderer, by name
    opengl,       // SDL's OpenGL renderer, by name
    accelerated,  // whichever accelerated renderer SDL picks
    software,     // SDL's software renderer
};

// How each frame reaches the window.
enum class present_path {
    // The window's own pixels (on X, shared memory the server copies from):
    // the frame is composed right there at its own size, or scaled there a
    // changed part at a time, and only the changed bands are put.
    window_surface,
    // An SDL renderer's streaming texture, drawn scaled into the window:
    // only the changed bands are uploaded. Where the window's pixels are
    // not the program's to write (Wayland, where only OpenGL shows
    // anything), or a graphics interface shows them (Windows).
    texture,
};

struct display_plan {
    std::string refusal;  // not empty: do not open, and why
    window_kind kind = window_kind::cover_desktop;
    int x = 0, y = 0, w = 0, h = 0;  // where the window is made
    bool mode_watcher = false;       // start the X mode watcher first
    bool opengl_es_window = false;   // make the window for OpenGL ES 2 at once
    present_path present = present_path::texture;
    std::vector<renderer_choice> renderers;  // tried in this order (also when the window's pixels cannot be had)
    // A screensaver's manners.
    bool place_pointer = true;    // the pointer visible, at the window's centre
    bool hide_pointer = false;    // the pointer hidden over the window
    bool ends_on_input = false;   // any key, button or mouse move ends it
    bool follows_window = false;  // the window's size followed, its end ends the program
    bool counts_escape = true;    // Escape ends it (not the wallpaper's: it takes no keys)
    // Where the frame goes in the window, each place letterboxed on a
    // monitor (the wallpaper on Windows: monitor_places); empty: letterboxed
    // on the whole window.
    std::vector<screen_rect> places;
};

display_plan plan_display(const session_facts& session, const screen_facts& screen);

// Where a frame_w x frame_h frame goes in a window_w x window_h window:
// scaled by the smaller of the two ratios of the sides (the other side
// rounded down), centred (the spare pixel of an odd margin on the right or
// at the bottom). Empty for an empty window or frame.
screen_rect letterbox(int window_w, int window_h, int frame_w, int frame_h);

// ---- The wallpaper on Windows ---------------------------------------------------

// A monitor as Windows describes it, in the virtual screen's coordinates.
struct monitor_facts {
    std::string name;  // its display device, e.g. "\\.\DISPLAY1"
    screen_rect bounds;
    screen_rect work;  // the bounds less the taskbar and other docked bars
};

struct monitor_choice {
    std::string refusal;               // not empty: no such monitor, and which there are
    std::vector<monitor_facts> shown;  // the monitors the wallpaper is shown on
    screen_rect window{0, 0, 0, 0};    // the smallest rectangle holding them all
};

// Every monitor for an empty name; otherwise the one whose device name is
// `name`, compared without regard to case, with or without its "\\.\".
monitor_choice choose_monitors(const std::vector<monitor_facts>& monitors, const std::string& name);

// Where the frame goes on each monitor shown, letterboxed on it, in the
// coordinates of choice.window.
std::vector<screen_rect> monitor_places(const monitor_choice& choice, int frame_w, int frame_h);

// The foreground window, as the wallpaper asks about it.
struct foreground_facts {
    bool exists = false;            // there is a foreground window at all
    bool shell = false;             // the desktop, its icons' windows or the taskbar
    bool ours = false;              // a window of this process
    bool visible = true;            // shown, and not cloaked (another virtual desktop)
    bool minimised = false;         // iconic
    screen_rect frame{0, 0, 0, 0};  // its visible frame
};

// Whether the foreground window hides every monitor shown: a visible,
// unminimised window not of the shell nor ours whose frame holds each one's
// work area (a maximised window holds it, a full-screen one the whole
// monitor). Anything less leaves some of the scene in view.
bool wallpaper_covered(const foreground_facts& window, const std::vector<monitor_facts>& shown);

}  // namespace snow
