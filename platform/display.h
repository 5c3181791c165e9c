// Display: the one full-screen window the scene is shown in.
//
// Contract
// - Opening asks for exclusive full screen at the configured size, colour
//   depth and refresh rate, clears to black, and places the mouse pointer at
//   the centre, visible. Where the screen offers no such mode, the whole
//   scene is shown scaled and letterboxed on the desktop's mode; the reported
//   size stays the configured one.
// - No usable display is an error with a reason, never an invisible run.
// - Destroying the display leaves full screen and restores the desktop mode.
// - As a screensaver (display_config::where) it never switches the screen's
//   mode: in a window of its own it covers the desktop at the desktop's
//   mode, hides the pointer and ends on any key, mouse button or move of
//   the mouse by more than a few pixels; in a window another program made
//   (or a child of it) it makes no window of its own, takes no keyboard
//   focus, leaves the pointer alone, follows the window's size and ends
//   quietly when the window goes away. The scene is letterboxed in it. The
//   end is reported by the keyboard (keyboard.h) as an Escape press.
// - As the wallpaper it is the desktop's background: below every window,
//   taking no keys, the scene letterboxed on each monitor, or on the one
//   `output` names (on X the monitors XRandR tells of, x11/probe.h; on
//   Windows behind the desktop's icons: windows/wallpaper.h).
// - Paced (display_config::paced), nothing is drawn or sent while the
//   scene cannot be seen: the keyboard's escape_presses() waits until it
//   can, Escape is pressed or quit_signal reports a signal.
//
// Ownership and threads: main owns the display and destroys it last but
// for the process; it belongs to the thread that opened it.
#pragma once

#include <string>

namespace snow {

// Where the scene is shown.
enum class display_target {
    own,        // the program's own full-screen window
    saver,      // a screensaver's own window over the desktop
    given,      // a screensaver in the window `window` names (an X window, an HWND)
    child,      // a screensaver in a child window covering the window `window`
    wallpaper,  // the desktop's background, below every window, taking no input
};

struct display_config {
    int width = 1024;
    int height = 768;
    int depth = 32;
    int refresh = 60;
    display_target target = display_target::own;
    unsigned long long window = 0;  // for given and child
    std::string output{};           // for the wallpaper: the one output (monitor) shown, or empty for all
    bool paced = false;             // frames shown at a pace (--fps), not as fast as they come
    // Paced, a display waits while the scene cannot be seen (covered,
    // minimised, on another workspace): a termination signal ends the wait.
    int (*quit_signal)() = nullptr;
};

class display {
public:
    virtual ~display() = default;
    // The size of the scene in pixels as the display reports it after opening.
    virtual int width() const = 0;
    virtual int height() const = 0;
};

}  // namespace snow
