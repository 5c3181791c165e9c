/*
 * Fills tables of X function pointers by looking up each name in libraries opened at run time. The
 * base table is built first, and the XRandR one starts as a copy of it, so it needs libX11 to have
 * loaded. Each table marks its own failure by one null pointer, which x_library() turns into a
 * null result.
 */
#include "platform/x11/xlib.h"

#include <dlfcn.h>

#include <type_traits>

namespace snow {

namespace {

template <typename F>
bool get(void* lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(lib, name));
    return fn != nullptr;
}

bool load_x(x_calls& x) {
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    // No lookup is skipped after a miss, so a failed load can leave the table partly filled; the
    // caller must go by the result.
    bool ok = true;
    ok &= get(lib, "XOpenDisplay", x.open_display);
    ok &= get(lib, "XCloseDisplay", x.close_display);
    ok &= get(lib, "XDefaultRootWindow", x.root_window);
    ok &= get(lib, "XQueryExtension", x.query_extension);
    ok &= get(lib, "XDisplayWidth", x.display_width);
    ok &= get(lib, "XDisplayHeight", x.display_height);
    ok &= get(lib, "XDisplayWidthMM", x.display_width_mm);
    ok &= get(lib, "XDisplayHeightMM", x.display_height_mm);
    ok &= get(lib, "XConnectionNumber", x.connection_number);
    ok &= get(lib, "XGrabServer", x.grab_server);
    ok &= get(lib, "XUngrabServer", x.ungrab_server);
    ok &= get(lib, "XSync", x.sync);
    ok &= get(lib, "XGetGeometry", x.get_geometry);
    ok &= get(lib, "XGetWindowAttributes", x.get_attributes);
    ok &= get(lib, "XSelectInput", x.select_input);
    ok &= get(lib, "XPending", x.pending);
    ok &= get(lib, "XNextEvent", x.next_event);
    ok &= get(lib, "XSetErrorHandler", x.set_error_handler);
    ok &= get(lib, "XSetIOErrorHandler", x.set_io_error_handler);
    ok &= get(lib, "XGetAtomName", x.get_atom_name);
    ok &= get(lib, "XFree", x.free);
    return ok;
}

bool load_randr(x_calls& x) {
    void* lib = dlopen("libXrandr.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    bool ok = true;
    ok &= get(lib, "XRRQueryVersion", x.rr_query_version);
    ok &= get(lib, "XRRGetScreenResourcesCurrent", x.rr_get_resources);
    ok &= get(lib, "XRRFreeScreenResources", x.rr_free_resources);
    ok &= get(lib, "XRRGetCrtcInfo", x.rr_get_crtc_info);
    ok &= get(lib, "XRRFreeCrtcInfo", x.rr_free_crtc_info);
    ok &= get(lib, "XRRSetCrtcConfig", x.rr_set_crtc_config);
    ok &= get(lib, "XRRSetScreenSize", x.rr_set_screen_size);
    ok &= get(lib, "XRRGetOutputInfo", x.rr_get_output_info);
    ok &= get(lib, "XRRFreeOutputInfo", x.rr_free_output_info);
    // A miss here leaves ok alone. Clearing the first pointer when either is missing lets callers
    // test rr_get_monitors alone for the pair.
    if (!get(lib, "XRRGetMonitors", x.rr_get_monitors) || !get(lib, "XRRFreeMonitors", x.rr_free_monitors))
        x.rr_get_monitors = nullptr;
    return ok;
}

}  // namespace

const x_calls* x_library(bool randr) {
    // Function-local statics: loaded once, by whichever thread asks first.
    static const x_calls plain = [] {
        x_calls x;
        // The null outlives this call in the static, so a failed load is remembered and not tried
        // again.
        if (!load_x(x)) x.open_display = nullptr;
        return x;
    }();
    if (!plain.open_display) return nullptr;
    if (!randr) return &plain;
    // Reached only when randr is asked for, so libXrandr is not opened for callers who need the
    // base calls alone.
    static const x_calls with_randr = [] {
        x_calls x = plain;
        if (!load_randr(x)) x.rr_query_version = nullptr;
        return x;
    }();
    return with_randr.rr_query_version ? &with_randr : nullptr;
}

}  // namespace snow
