// A window another program made, which a screensaver draws in: its size,
// and whether it is still there.
//
// Contract
// - x_foreign_window::watch(id), called once SDL's video has started on X,
//   opens an X connection of its own (through the X library SDL loads) and
//   asks for the window's structure events. It returns null where X cannot
//   be reached or there is no such window.
// - From then on X errors about windows and drawables, on any connection of
//   the process (SDL's too), are not printed and do not end the process:
//   they are how a window that went away shows itself, and the window is
//   taken to be gone. Xlib's error handler is the process's own, so the
//   change lasts until the process ends.
// - poll() reads what has happened since: false once the window has been
//   destroyed (or an error said so), else true with its size now.
//
// Ownership and threads: the caller owns it; the thread that drives the
// display calls it.
#pragma once

#include <memory>

namespace snow {

class x_foreign_window {
public:
    static std::unique_ptr<x_foreign_window> watch(unsigned long id);
    ~x_foreign_window();
    x_foreign_window(const x_foreign_window&) = delete;
    x_foreign_window& operator=(const x_foreign_window&) = delete;

    bool poll(int& width, int& height);

private:
    x_foreign_window() = default;
    struct connection;
    std::unique_ptr<connection> x_;
    unsigned long id_ = 0;
    int width_ = 0, height_ = 0;
    bool gone_ = false;
};

}  // namespace snow
