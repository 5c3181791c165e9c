// Keyboard: the Escape key, and the window system's events.
//
// Contract
// - escape_presses() first processes every pending window-system event, then
//   returns how often Escape went down since the last call and resets that
//   count. Auto-repeat does not count. Losing the focus, or regaining it
//   after a loss, drops the count (the window's first focus does not).
//   Requests to close the window are ignored.
// - On X11 the events are read only when the connection has something to
//   read, or Xlib or SDL has some queued, and ten times a second: an event
//   read along with the answer to the last present can so wait up to 0.1 s
//   for its call.
// Threads: the thread that owns the window (for SDL, the main thread).
#pragma once

namespace snow {

class keyboard {
public:
    virtual ~keyboard() = default;
    virtual int escape_presses() = 0;
};

}  // namespace snow
