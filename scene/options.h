// The command line. Without arguments the program shows the scene full
// screen, as fast as the machine allows; the options below are all it
// takes besides.
//
//   --fps N         show N frames a second (1 to 1000) instead of as many as
//                   the machine can
//   --root, -root   run as a screensaver in the window XSCREENSAVER_WINDOW
//                   names (how XScreenSaver starts its programs)
//   --window-id ID  run as a screensaver in the window ID (hex with 0x, or
//                   decimal): a preview, another screensaver daemon
//   --sound         play the tune as a screensaver too
//   --photo FILE    the user's photo (JPEG or PNG) as the picture, with a
//                   matte made from it (scene/photo.h)
//   --matte FILE    a matte in place of the photo's or the asset's
//   --photo-grade G auto, moonlit or none: whether a bright photo is
//                   darkened so that the flakes show (auto: when its sky is
//                   bright)
//   --wallpaper[=OUTPUT]  run as the desktop's background, below every
//                   window, on every output or the one named
//   -h, --help      what the program does, its key, its files and options
//   --version       "snowscene VERSION"
//
// A screensaver (and the wallpaper) runs for hours: it is silent
// unless --sound asks, shows 60 frames a second unless --fps says
// otherwise, and starts over when the sky has filled. Without these options
// the program is exactly the plain one.
//
// parse_options never touches the display: main acts on what it returns.
// Options are read left to right and the first that decides wins: --help
// and --version end the reading; a wrong argument is an error naming it
// (exit status 2). "--fps=N" is the same as "--fps N"; "--" ends the
// options, and as the program takes no operands anything after it is an
// error too.
#pragma once

#include <cstdint>
#include <string>

#include "scene/photo.h"

namespace snow {

struct options {
    enum class action { run, help, version, error };
    // The window the scene is shown in: its own full-screen one (own); as
    // a screensaver, its own over the whole desktop at the desktop's mode,
    // ended by any key, button or move of the mouse (saver: Windows' /s),
    // the one XSCREENSAVER_WINDOW names (root; main reads it), the one
    // window_id names (given), or a child of that one covering it (child:
    // Windows' preview), or the desktop's background (wallpaper).
    enum class window { own, saver, root, given, child, wallpaper };
    action what = action::run;
    window where = window::own;
    std::uint64_t window_id = 0;  // for window::given and window::child
    int fps = 0;                  // 0: as fast as the machine allows
    bool sound = true;
    bool start_over = false;  // starts over when the sky has filled
    std::string photo;        // --photo, as given ("" for the picture asset)
    std::string matte;        // --matte, as given
    photo_grade grade = photo_grade::automatic;
    std::string error;   // for action::error: one line naming the argument
    std::string output;  // for window::wallpaper: the one output, or empty for all

    bool screensaver() const { return where != window::own; }
};

// Frames a second, for the program's --fps and the record tool's video.
constexpr int min_fps = 1;
constexpr int max_fps = 1000;
constexpr int screensaver_fps = 60;

// A whole decimal number from lo to hi and nothing else: digits only (no
// sign, no space, no other text around them). The one parser of numbers on
// the command lines of the program and the record tool.
bool parse_whole_number(const char* text, long lo, long hi, long& out);

options parse_options(int argc, const char* const* argv);

// A window's id as X and Windows hand it on: hex after "0x" (or "0X"), or
// decimal; nothing around it, not 0, at most 32 bits (X's ids are, and so
// are the meaningful bits of a Windows handle). False for anything else.
bool parse_window_id(const char* text, std::uint64_t& id);

// The arguments Windows starts a screensaver (.scr) with, in every spelling
// it uses, case-insensitively: "/s" or "-s" shows it full screen; "/p N",
// "/p:N" (and "/l", the older name) previews it in the window N; "/c",
// "/c:N" and no argument at all open its settings (over the window N);
// "/a" (a password, long gone) is ignored.
struct saver_command {
    enum class mode { settings, show, preview, ignore, error };
    mode what = mode::settings;
    std::uint64_t window = 0;  // preview: the parent; settings: the owner, or 0
    std::string error;         // for mode::error: one line naming the argument
};

saver_command parse_saver_command(int argc, const char* const* argv);

// What the .scr runs with the settings it keeps: a screensaver in its own
// window (full screen at the desktop's mode, ended by any input) or as a
// child of the preview's parent, silent unless asked, fps frames a second.
options saver_options(const saver_command& c, bool sound, int fps);

// The --help text, and the --version line (each ending in a newline).
std::string help_text();
std::string version_text();

}  // namespace snow
