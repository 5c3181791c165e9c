#include "scene/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "scene/asset_files.h"
#include "scene/version.h"

namespace snow {

namespace {

options failed(const std::string& why) {
    options o;
    o.what = options::action::error;
    o.error = why + " (see 'snowscene --help')";
    return o;
}

bool parse_fps(const char* text, int& fps) {
    long v = 0;
    if (!parse_whole_number(text, min_fps, max_fps, v)) return false;
    fps = int(v);
    return true;
}

std::string bad_fps(const char* value) {
    const std::string range = "a whole number from " + std::to_string(min_fps) + " to " + std::to_string(max_fps);
    if (!value) return "--fps needs " + range;
    return "--fps needs " + range + ", not '" + value + "'";
}

}  // namespace

bool parse_whole_number(const char* text, long lo, long hi, long& out) {
    if (!text || *text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    out = v;
    return true;
}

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

namespace {

// "  NAME   what", the names padded to one column.
std::string asset_line(const std::string& name, const char* what) {
    return "  " + name + std::string(name.size() < 37 ? 37 - name.size() : 1, ' ') + what + "\n";
}

}  // namespace

std::string help_text() {
    return std::string("usage: snowscene [--fps N]\n"
           "\n"
           "Shows a winter picture full screen at 1024 x 768 while snow falls, drifts and\n"
           "settles on it, and a piano tune plays in a loop. Press Escape to end it.\n"
           "Where the screen has no 1024 x 768 mode, the picture is scaled to fit, with\n"
           "black bars.\n"
           "\n"
           "It reads four files from the folder that holds the program:\n") +
           asset_line(asset_files::picture, "the picture") + asset_line(asset_files::matte, "where the snow settles") +
           asset_line(asset_files::sprites, "the flakes") + asset_line(asset_files::tune, "the tune") +
           "\n"
           "Options:\n"
           "  --fps N      show N frames a second (1 to 1000); without it the frames\n"
           "               follow each other as fast as the machine allows, and the\n"
           "               snow moves faster on a faster machine\n"
           "  -h, --help   show this text and exit\n"
           "  --version    show the version and exit\n";
}

std::string version_text() { return std::string("snowscene ") + program_version + "\n"; }

}  // namespace snow
