/*
 * Tracks another program's window over an X connection of its own: watch() takes the starting size
 * and subscribes to structure events, and poll() drains those events into the remembered size and
 * a gone flag that stays set. Errors come by a separate path, a process-wide handler that sets one
 * shared flag, which both methods read.
 */
#include "platform/x11/foreign_window.h"

#include <atomic>

#include "platform/x11/xlib.h"

namespace snow {

namespace {

// Set by the error handler when an X request named a window or drawable
// that is not there (any more).
std::atomic<bool> window_error{false};

int quiet_error(Display*, XErrorEvent* e) {
    if (e->error_code == BadWindow || e->error_code == BadDrawable) window_error = true;
    return 0;
}

}  // namespace

struct x_foreign_window::connection {
    const x_calls& calls;
    Display* display = nullptr;

    explicit connection(const x_calls& c) : calls(c) {}
    ~connection() {
        if (display) calls.close_display(display);
    }
};

std::unique_ptr<x_foreign_window> x_foreign_window::watch(unsigned long id) {
    std::unique_ptr<x_foreign_window> w(new x_foreign_window);
    const x_calls* calls = x_library();
    if (!calls) return nullptr;
    w->x_ = std::make_unique<connection>(*calls);
    const x_calls& x = *calls;
    Display*& d = w->x_->display;
    // d refers to the connection's own field, so a failure after opening closes the display
    // through the destructor.
    if (!(d = x.open_display(nullptr))) return nullptr;
    x.set_error_handler(&quiet_error);
    window_error = false;
    XWindowAttributes a{};
    if (!x.get_attributes(d, Window(id), &a) || window_error) return nullptr;
    x.select_input(d, Window(id), StructureNotifyMask);
    // Xlib only queues the selection; the sync waits for the server, so a window destroyed since
    // its size was read reports its error before the check.
    x.sync(d, False);
    if (window_error) return nullptr;
    w->id_ = id;
    w->width_ = a.width;
    w->height_ = a.height;
    return w;
}

x_foreign_window::~x_foreign_window() = default;

bool x_foreign_window::poll(int& width, int& height) {
    const x_calls& x = x_->calls;
    Display* d = x_->display;
    while (!gone_ && x.pending(d) > 0) {
        XEvent e;
        x.next_event(d, &e);
        if (e.type == DestroyNotify && e.xdestroywindow.window == Window(id_)) gone_ = true;
        if (e.type == ConfigureNotify && e.xconfigure.window == Window(id_)) {
            width_ = e.xconfigure.width;
            height_ = e.xconfigure.height;
        }
    }
    // Tested after the loop because pending() can itself run the error handler.
    if (window_error) gone_ = true;
    width = width_;
    height = height_;
    return !gone_;
}

}  // namespace snow
