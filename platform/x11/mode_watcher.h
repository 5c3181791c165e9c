// The X screen's mode, given back however the program ends.
//
// Contract
// - x_mode_watcher::start(), called just before the program switches the
//   screen's mode, starts the watcher: the program's own executable again
//   (spawn_program, process.h: nothing runs between fork and exec that
//   could hang on a lock of the program's other threads), which saves the
//   screen's configuration (its size and what each CRTC shows, through
//   XRandR) on an X connection of its own, keeps both, and answers; start()
//   waits for that answer. It returns null, leaving no process, where there
//   is nothing to watch over: no X display, no XRandR 1.2, or Xwayland
//   (whose modes are the compositor's scaling of the one window, undone
//   when the window goes).
// - run_if_asked() is the watcher's side, called first thing in main: with
//   the watcher's arguments it runs the watcher and returns its exit
//   status; otherwise it returns -1 at once.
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
    static int run_if_asked(int argc, char** argv);
    ~x_mode_watcher();
    x_mode_watcher(const x_mode_watcher&) = delete;
    x_mode_watcher& operator=(const x_mode_watcher&) = delete;

private:
    x_mode_watcher(pid_t pid, int socket);
    pid_t pid_;
    int socket_;
};

}  // namespace snow
