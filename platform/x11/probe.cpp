/*
 * Asks the X server two things, each over a connection opened for the call and closed again:
 * whether a window manager is running, and which screen areas are in use and where. Without a
 * display the first answers true and the second an empty list. The areas come from RandR's
 * monitors, or from outputs and their CRTCs when no monitor list is obtained.
 */
#include "platform/x11/probe.h"

#include <string>

#include "platform/x11/xlib.h"

namespace snow {

bool x_window_manager_running() {
    const x_calls* x = x_library();
    if (!x) return true;
    Display* d = x->open_display(nullptr);
    if (!d) return true;
    bool running = true;
    XWindowAttributes a{};
    // X lets only one client select SubstructureRedirect on the root window, and a window manager
    // needs it to manage windows. The mask combines all clients' selections, so that bit shows one
    // is there.
    if (x->get_attributes(d, x->root_window(d), &a)) running = (a.all_event_masks & SubstructureRedirectMask) != 0;
    x->close_display(d);
    return running;
}

std::vector<x_output> x_outputs() {
    std::vector<x_output> outputs;
    const x_calls* x = x_library(true);
    if (!x) return outputs;
    Display* d = x->open_display(nullptr);
    if (!d) return outputs;
    int opcode = 0, event = 0, error = 0, major = 0, minor = 0;
    XRRScreenResources* res =
        x->query_extension(d, "RANDR", &opcode, &event, &error) && x->rr_query_version(d, &major, &minor)
            ? x->rr_get_resources(d, x->root_window(d))
            : nullptr;
    // The monitors, as desktops arrange them (an output each, or as
    // `xrandr --setmonitor` lays them out); the outputs where the server
    // or the library is older.
    int n = 0;
    // RandR gained monitors in 1.5, so 1.4 goes to the outputs below. True asks for active
    // monitors only.
    XRRMonitorInfo* monitors = res && x->rr_get_monitors && (major > 1 || minor >= 5)
                                   ? x->rr_get_monitors(d, x->root_window(d), True, &n)
                                   : nullptr;
    for (int i = 0; monitors && i < n; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        char* name = m.name ? x->get_atom_name(d, m.name) : nullptr;
        if (m.width > 0 && m.height > 0) outputs.push_back(x_output{name ? name : "", m.x, m.y, m.width, m.height});
        if (name) x->free(name);
    }
    if (monitors) x->rr_free_monitors(monitors);
    for (int i = 0; res && !monitors && i < res->noutput; ++i) {
        XRROutputInfo* info = x->rr_get_output_info(d, res, res->outputs[i]);
        if (!info) continue;
        // A connected output without a CRTC is switched off: it has no position or size to report.
        XRRCrtcInfo* crtc =
            info->connection == RR_Connected && info->crtc ? x->rr_get_crtc_info(d, res, info->crtc) : nullptr;
        if (crtc && crtc->width > 0 && crtc->height > 0)
            outputs.push_back(x_output{std::string(info->name, std::size_t(info->nameLen)), crtc->x, crtc->y,
                                       int(crtc->width), int(crtc->height)});
        if (crtc) x->rr_free_crtc_info(crtc);
        x->rr_free_output_info(info);
    }
    if (res) x->rr_free_resources(res);
    x->close_display(d);
    return outputs;
}

}  // namespace snow
