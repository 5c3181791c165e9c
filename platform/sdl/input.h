// The window's events on SDL: the keyboard (keyboard.h's Escape count) and
// what the display must know of the window.
//
// Contract
// - pump() processes every pending SDL event and returns what they said:
//   the Escape presses since the last pump (a key held down counts once;
//   losing the focus, and getting it back after that, drop the count; the
//   window's first focus is no change of owner), whether the window's
//   contents must be shown whole again (exposed, resized, the renderer's
//   targets or device reset), and, for a screensaver's own window
//   (ends_on_input), whether a key, a mouse button or wheel, or the pointer
//   moved by more than a few pixels from where it was when the input was
//   made, asked to end it. Close requests (SDL_QUIT, a window's close) are
//   ignored. Without counts_escape (the wallpaper) Escape counts for
//   nothing.
// - It keeps whether the window can be seen: not while it is hidden or
//   minimised, nor, on X, while other windows cover all of it (its
//   VisibilityNotify events, which SDL hands on as window-system events
//   once the display has asked X for them: x11/visibility.h).
//
// Ownership: the display owns it. Threads: the display's thread only,
// after SDL's video has started.
#pragma once

namespace snow {

class sdl_input {
public:
    sdl_input(bool ends_on_input, bool counts_escape = true);

    struct events {
        int escapes = 0;      // Escape presses, and a screensaver's ending input
        bool whole = false;   // the window's contents must be shown whole
        bool unseen = false;  // nothing of the window can be seen now
    };
    events pump();
    // An Escape press of the display's own (the window it shows in has
    // gone): counted with the next pump's, and dropped with them on a
    // change of focus.
    void press_escape() { ++escapes_; }

private:
    int escapes_ = 0;
    bool lost_focus_ = false;
    bool ends_on_input_, counts_escape_;
    bool hidden_ = false, covered_ = false;
    int pointer_x_ = 0, pointer_y_ = 0;  // where the pointer was when a screensaver's window opened
};

}  // namespace snow
