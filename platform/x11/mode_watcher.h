// The X screen's mode, given back however the program ends.
//
// Contract
// - x_mode_watcher::start(), called just before the program switches the
//   screen's mode, saves the screen's configuration (its size and what
//   each CRTC shows, through XRandR) on an X connection of its own and
//   forks a small watcher process that keeps that connection and the saved
//   configuration. It returns null, leaving no process, where there is
//   nothing to watch over: no X display, no XRandR 1.2, or Xwayland (whose
//   modes are the compositor's scaling of the one window, undone when the
//   window goes).
// - The watcher waits on a socket from the program. It puts the saved
//   configuration back when the program is gone without having said that
//   it gave the mode back itself (SIGKILL, the OOM killer, any death), or
//   at once when the program asks from its crash handler (see process.h),
//   which then waits up to a second for it. It then ends; it never outlives
//   the program by more than that.
// - Destroying the x_mode_watcher says the program has given the mode back
//   itself: the watcher ends without touching the screen and is waited for.
//   Only destroy it after the mode is back.
// - While it exists, a crash of the program has the watcher restore the
//   screen before the process dies (the crash hook of process.h is set).
#pragma once

#include <sys/types.h>

#include <memory>

namespace snow {

class x_mode_watcher {
public:
    static std::unique_ptr<x_mode_watcher> start();
    ~x_mode_watcher();
    x_mode_watcher(const x_mode_watcher&) = delete;
    x_mode_watcher& operator=(const x_mode_watcher&) = delete;

    pid_t pid() const { return pid_; }

private:
    x_mode_watcher(pid_t pid, int socket);
    pid_t pid_;
    int socket_;
};

}  // namespace snow
