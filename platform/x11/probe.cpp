#include "platform/x11/probe.h"

#include "platform/x11/xlib.h"

namespace snow {

bool x_window_manager_running() {
    const x_calls* x = x_library();
    if (!x) return true;
    Display* d = x->open_display(nullptr);
    if (!d) return true;
    bool running = true;
    XWindowAttributes a{};
    if (x->get_attributes(d, x->root_window(d), &a)) running = (a.all_event_masks & SubstructureRedirectMask) != 0;
    x->close_display(d);
    return running;
}

}  // namespace snow
