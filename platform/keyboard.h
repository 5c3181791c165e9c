// Keyboard: the Escape key, and the window system's events.
//
// Contract
// - escape_presses() first processes every pending window-system event, then
//   returns how often Escape went down since the last call and resets that
//   count. Auto-repeat does not count. Losing the focus, or regaining it
//   after a loss, drops the count (the window's first focus does not).
//   Requests to close the window are ignored.
// - quit_signal() is the number of a termination signal (SIGINT, SIGTERM)
//   received since start-up, or 0. The program ends on one as on Escape.
#pragma once

namespace snow {

class keyboard {
public:
    virtual ~keyboard() = default;
    virtual int escape_presses() = 0;
    virtual int quit_signal() const { return 0; }
};

}  // namespace snow
