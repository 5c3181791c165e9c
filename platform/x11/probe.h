// What the program asks of an X display before it opens its window.
//
// Contract
// - x_window_manager_running() tells whether a window manager runs on the
//   X display named by DISPLAY: it is the one client that takes the
//   redirection of the root window's children. Asked on a connection of
//   its own, through the X library SDL itself loads (xlib.h); where that
//   cannot be asked, one is assumed.
// - x_outputs() lists the X display's monitors (XRandR 1.5's: an output
//   each, or as `xrandr --setmonitor` lays them out; before 1.5 the
//   connected outputs with a CRTC), each by its name ("HDMI-1") and where
//   it lies on the screen; empty where XRandR cannot be asked.
//
// Threads: any; it touches no other connection.
#pragma once

#include <string>
#include <vector>

namespace snow {

bool x_window_manager_running();

struct x_output {
    std::string name;
    int x = 0, y = 0, w = 0, h = 0;
};
std::vector<x_output> x_outputs();

}  // namespace snow
