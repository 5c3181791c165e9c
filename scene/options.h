// The command line. Without arguments the program shows the scene as it
// always has; the options below are all it takes besides.
//
//   --fps N      show N frames a second (1 to 1000) instead of as many as
//                the machine can
//   -h, --help   what the program does, its key, its files and options
//   --version    "snowscene VERSION"
//
// parse_options never touches the display: main acts on what it returns.
// Options are read left to right and the first that decides wins: --help
// and --version end the reading; a wrong argument is an error naming it
// (exit status 2). "--fps=N" is the same as "--fps N"; "--" ends the
// options, and as the program takes no operands anything after it is an
// error too.
#pragma once

#include <string>

#include "scene/whole_number.h"

namespace snow {

struct options {
    enum class action { run, help, version, error };
    action what = action::run;
    int fps = 0;        // 0: as fast as the machine allows
    std::string error;  // for action::error: one line naming the argument
};

constexpr int min_fps = int(fps_range.min);
constexpr int max_fps = int(fps_range.max);

options parse_options(int argc, const char* const* argv);

// The --help text, and the --version line (each ending in a newline).
std::string help_text();
std::string version_text();

}  // namespace snow
