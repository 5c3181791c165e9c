// What the program asks of a Wayland display before SDL opens it.
//
// Contract
// - wayland_has_seat(name) tells whether the Wayland display `name` (the
//   default one when empty) offers a seat (the keyboard and pointer):
//   SDL's Wayland set-up reads the seat without checking for one, and dies
//   without it. Asked on a connection of its own, through the Wayland
//   client library SDL itself loads (the program links none); 1 yes, 0
//   no, -1 when that cannot be asked (the display is not reached: SDL then
//   says so).
//
// Threads: any; it touches no other connection.
#pragma once

#include <string>

namespace snow {

int wayland_has_seat(const std::string& name);

}  // namespace snow
