#include "scene/options.h"

#include <cstring>

#ifndef SNOWSCENE_VERSION
#error "SNOWSCENE_VERSION must be defined by the build"
#endif

namespace snow {

namespace {

options failed(const std::string& why) {
    options o;
    o.what = options::action::error;
    o.error = why + " (see 'snowscene --help')";
    return o;
}

bool parse_fps(const char* text, int& fps) {
    const auto v = parse_whole_number(text, fps_range);
    if (v) fps = int(*v);
    return bool(v);
}

std::string bad_fps(const char* value) {
    const std::string range = "a whole number from " + std::to_string(min_fps) + " to " + std::to_string(max_fps);
    if (!value) return "--fps needs " + range;
    return "--fps needs " + range + ", not '" + value + "'";
}

}  // namespace

options parse_options(int argc, const char* const* argv) {
    options o;
    bool operands_only = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (operands_only || a[0] != '-' || std::strcmp(a, "-") == 0) {
            return failed(std::string("unexpected argument '") + a + "'");
        }
        if (std::strcmp(a, "--") == 0) {
            operands_only = true;
        } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            o.what = options::action::help;
            return o;
        } else if (std::strcmp(a, "--version") == 0) {
            o.what = options::action::version;
            return o;
        } else if (std::strcmp(a, "--fps") == 0) {
            const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
            if (!parse_fps(value, o.fps)) return failed(bad_fps(value));
            ++i;
        } else if (std::strncmp(a, "--fps=", 6) == 0) {
            if (!parse_fps(a + 6, o.fps)) return failed(bad_fps(a + 6));
        } else {
            return failed(std::string("unknown option '") + a + "'");
        }
    }
    return o;
}

std::string help_text() {
    return "usage: snowscene [--fps N]\n"
           "\n"
           "Shows a winter picture full screen at 1024 x 768 while snow falls, drifts and\n"
           "settles on it, and a piano tune plays in a loop. Press Escape to end it.\n"
           "Where the screen has no 1024 x 768 mode, the picture is scaled to fit, with\n"
           "black bars.\n"
           "\n"
           "It reads four files from the folder that holds the program:\n"
           "  imageVesk.jpg                        the picture\n"
           "  matteVesk.png                        where the snow settles\n"
           "  snow.png                             the flakes\n"
           "  Quillmere-Silent night (piano).ogg   the tune\n"
           "\n"
           "Options:\n"
           "  --fps N      show N frames a second (1 to 1000); without it the frames\n"
           "               follow each other as fast as the machine allows, and the\n"
           "               snow moves faster on a faster machine\n"
           "  -h, --help   show this text and exit\n"
           "  --version    show the version and exit\n";
}

std::string version_text() { return std::string("snowscene ") + SNOWSCENE_VERSION + "\n"; }

}  // namespace snow
