// What the program asks of an X display before it opens its window.
//
// Contract
// - x_window_manager_running() tells whether a window manager runs on the
//   X display named by DISPLAY: it is the one client that takes the
//   redirection of the root window's children. Asked on a connection of
//   its own, through the X library SDL itself loads (xlib.h); where that
//   cannot be asked, one is assumed.
//
// Threads: any; it touches no other connection.
#pragma once

namespace snow {

bool x_window_manager_running();

}  // namespace snow
