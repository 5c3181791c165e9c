/*
 * Widens the event mask this connection already has on a window; the old mask is read first
 * because XSelectInput replaces it, not adds to it.
 */
#include "platform/x11/visibility.h"

#include "platform/x11/xlib.h"

namespace snow {

bool ask_for_visibility(void* display, unsigned long window) {
    const x_calls* x = x_library();
    if (!x || !x->get_attributes || !x->select_input) return false;
    auto* d = static_cast<Display*>(display);
    XWindowAttributes a{};
    if (!x->get_attributes(d, window, &a)) return false;
    x->select_input(d, window, a.your_event_mask | VisibilityChangeMask);
    return true;
}

}  // namespace snow
