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
//
// Ownership and threads: main owns the display and destroys it last but
// for the process; it belongs to the thread that opened it.
#pragma once

namespace snow {

struct display_config {
    int width = 1024;
    int height = 768;
    int depth = 32;
    int refresh = 60;
};

class display {
public:
    virtual ~display() = default;
    // The size of the scene in pixels as the display reports it after opening.
    virtual int width() const = 0;
    virtual int height() const = 0;
};

}  // namespace snow
