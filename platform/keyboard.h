// Keyboard: the Escape key, and the window system's events.
//
// Contract
// - escape_presses() first processes every pending window-system event, then
//   returns how often Escape went down since the last call and resets that
//   count. Auto-repeat does not count. Losing the focus, or regaining it
//   after a loss, drops the count (the window's first focus does not).
//   Requests to close the window are ignored.
// Threads: the thread that owns the window (for SDL, the main thread).
#pragma once

namespace snow {

class keyboard {
public:
    virtual ~keyboard() = default;
    virtual int escape_presses() = 0;
};

}  // namespace snow
