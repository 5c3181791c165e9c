/*
 * Watches one window of another program over a private X connection, with Xlib's functions looked
 * up at run time. Opening the watch installs the error handler, reads the window's size and asks
 * for its events; polling then drains those events into the stored size and the gone flag. X
 * errors arrive through a process-wide handler, which can only report them by setting a shared
 * atomic flag.
 */
#include "platform/x11/foreign_window.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>
#include <type_traits>

namespace snow {

namespace {

// Set by the error handler when an X request named a window or drawable
// that is not there (any more).
std::atomic<bool> window_error{false};

// Xlib ignores the returned value; returning at all is what keeps the process alive, since the
// default handler exits.
int quiet_error(Display*, XErrorEvent* e) {
    if (e->error_code == BadWindow || e->error_code == BadDrawable) window_error = true;
    return 0;
}

}  // namespace

struct x_foreign_window::x_library {
    void* lib = nullptr;
    Display* display = nullptr;
    Display* (*open_display)(const char*) = nullptr;
    int (*close_display)(Display*) = nullptr;
    XErrorHandler (*set_error_handler)(XErrorHandler) = nullptr;
    Status (*get_attributes)(Display*, Window, XWindowAttributes*) = nullptr;
    int (*select_input)(Display*, Window, long) = nullptr;
    int (*pending)(Display*) = nullptr;
    int (*next_event)(Display*, XEvent*) = nullptr;
    int (*sync)(Display*, Bool) = nullptr;

    // Tries every name even after one is missing; the caller may use the pointers only if this
    // returns true.
    bool load() {
        lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        bool all = true;
        const auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            all = all && fn;
        };
        get(open_display, "XOpenDisplay");
        get(close_display, "XCloseDisplay");
        get(set_error_handler, "XSetErrorHandler");
        get(get_attributes, "XGetWindowAttributes");
        get(select_input, "XSelectInput");
        get(pending, "XPending");
        get(next_event, "XNextEvent");
        get(sync, "XSync");
        return all;
    }
    // The connection closes first, because close_display points into the library being unloaded.
    // After a failed load, display is still null and the call is skipped.
    ~x_library() {
        if (display) close_display(display);
        if (lib) dlclose(lib);
    }
};

std::unique_ptr<x_foreign_window> x_foreign_window::watch(unsigned long id) {
    std::unique_ptr<x_foreign_window> w(new x_foreign_window);
    w->x_ = std::make_unique<x_library>();
    x_library& x = *w->x_;
    if (!x.load() || !(x.display = x.open_display(nullptr))) return nullptr;
    x.set_error_handler(&quiet_error);
    // Clears what an earlier watch may have left, so that the checks below see only new errors.
    window_error = false;
    XWindowAttributes a{};
    if (!x.get_attributes(x.display, Window(id), &a) || window_error) return nullptr;
    x.select_input(x.display, Window(id), StructureNotifyMask);
    // XSelectInput is only queued; the sync waits for the server, so an error for a window that
    // has just gone arrives before the check.
    x.sync(x.display, False);
    if (window_error) return nullptr;
    w->id_ = id;
    w->width_ = a.width;
    w->height_ = a.height;
    return w;
}

x_foreign_window::~x_foreign_window() = default;

bool x_foreign_window::poll(int& width, int& height) {
    x_library& x = *x_;
    // XNextEvent blocks on an empty queue, hence the pending test. Of several queued resizes the
    // last wins: 800x600 then 1024x768 leaves 1024x768.
    while (!gone_ && x.pending(x.display) > 0) {
        XEvent e;
        x.next_event(x.display, &e);
        if (e.type == DestroyNotify && e.xdestroywindow.window == Window(id_)) gone_ = true;
        if (e.type == ConfigureNotify && e.xconfigure.window == Window(id_)) {
            width_ = e.xconfigure.width;
            height_ = e.xconfigure.height;
        }
    }
    // Once set, gone_ stays set; the caller still gets the last known size.
    if (window_error) gone_ = true;
    width = width_;
    height = height_;
    return !gone_;
}

}  // namespace snow
