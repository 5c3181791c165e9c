// The desktop programs' common body: the program (app/snowscene) and the
// Windows screensaver (app/saver) read their own command lines, then show
// the scene here, from start-up through the frame loop to shut-down.
//
// Contract
// - show_scene(opt, find_assets) runs the scene as `opt` asks until Escape,
//   a termination signal or, for a screensaver, its end; it returns the
//   process's exit status: 0, 1 after a one-line report of what went wrong
//   (report()), or 128 + a termination signal that ended a program that is
//   not a screensaver.
// - find_assets, when given, is called once the current folder is the
//   executable's, to move to where the assets are installed (the .scr).
// - report(what) says "snowscene: what" on stderr and, on Windows, where a
//   program started from the desktop has no terminal, in a message box.
//
// Ownership: show_scene owns every piece of state it makes and destroys it
// before it returns (the sound output first, then the display, which gives
// the desktop its mode back). Threads: the main thread only (SDL's rule).
#pragma once

#include <string>

#include "scene/options.h"

namespace snow {

int show_scene(const options& opt, void (*find_assets)() = nullptr);
void report(const std::string& what);

}  // namespace snow
