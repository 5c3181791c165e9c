// The X library and its XRandR extension, loaded at run time as SDL loads
// them: the programs link neither, and run where there is no X at all.
//
// Contract
// - x_library() is the table of the X library's calls the platform makes,
//   or null where libX11 cannot be loaded or lacks one of them. With
//   `randr`, XRandR's calls are in it too, and it is null where libXrandr
//   cannot be loaded or lacks one of them.
// - A call that answered once answers the same for the rest of the
//   process: the libraries stay loaded until it ends (SDL keeps its own
//   handle to the same X library anyway).
//
// Ownership: the table is the process's; callers only read it. Threads:
// any thread may ask (the first asking loads, once); the X calls
// themselves follow Xlib's rules (one connection, one thread).
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace snow {

struct x_calls {
    decltype(&XOpenDisplay) open_display = nullptr;
    decltype(&XCloseDisplay) close_display = nullptr;
    decltype(&XDefaultRootWindow) root_window = nullptr;
    decltype(&XQueryExtension) query_extension = nullptr;
    decltype(&XDisplayWidth) display_width = nullptr;
    decltype(&XDisplayHeight) display_height = nullptr;
    decltype(&XDisplayWidthMM) display_width_mm = nullptr;
    decltype(&XDisplayHeightMM) display_height_mm = nullptr;
    decltype(&XConnectionNumber) connection_number = nullptr;
    decltype(&XGrabServer) grab_server = nullptr;
    decltype(&XUngrabServer) ungrab_server = nullptr;
    decltype(&XSync) sync = nullptr;
    decltype(&XGetGeometry) get_geometry = nullptr;
    decltype(&XGetWindowAttributes) get_attributes = nullptr;
    decltype(&XSelectInput) select_input = nullptr;
    decltype(&XPending) pending = nullptr;
    decltype(&XNextEvent) next_event = nullptr;
    decltype(&XSetErrorHandler) set_error_handler = nullptr;
    decltype(&XSetIOErrorHandler) set_io_error_handler = nullptr;
    decltype(&XGetAtomName) get_atom_name = nullptr;
    decltype(&XFree) free = nullptr;

    // XRandR's, in the table asked for with randr.
    decltype(&XRRQueryVersion) rr_query_version = nullptr;
    decltype(&XRRGetScreenResourcesCurrent) rr_get_resources = nullptr;
    decltype(&XRRFreeScreenResources) rr_free_resources = nullptr;
    decltype(&XRRGetCrtcInfo) rr_get_crtc_info = nullptr;
    decltype(&XRRFreeCrtcInfo) rr_free_crtc_info = nullptr;
    decltype(&XRRSetCrtcConfig) rr_set_crtc_config = nullptr;
    decltype(&XRRSetScreenSize) rr_set_screen_size = nullptr;
    decltype(&XRRGetOutputInfo) rr_get_output_info = nullptr;
    decltype(&XRRFreeOutputInfo) rr_free_output_info = nullptr;
    // XRandR 1.5's monitors: null where libXrandr is older (not required).
    decltype(&XRRGetMonitors) rr_get_monitors = nullptr;
    decltype(&XRRFreeMonitors) rr_free_monitors = nullptr;
};

const x_calls* x_library(bool randr = false);

}  // namespace snow
