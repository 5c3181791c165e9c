/*
 * Turns argument lists into plain values that say what to run: an options value from the program's
 * own command line, or a saver_command from the switches Windows passes, which saver_options then
 * turns into the same options type. Both parsers read numbers through strict helpers that write
 * their result only on success, and errors come back as an error action with a message instead of
 * being printed. Nothing here keeps state between calls. The help text is built from the same
 * limits the parsers check, so the two agree when a limit changes.
 */
#include "scene/options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scene/asset_files.h"
#include "scene/version.h"

namespace snow {

namespace {

// Starts from a fresh options value, so whatever earlier arguments had set is dropped and the
// caller sees only the error.
options failed(const std::string& why) {
    options o;
    o.what = options::action::error;
    o.error = why + " (see 'snowscene --help')";
    return o;
}

// A null text is passed straight on, since parse_whole_number refuses it. The range check there
// keeps v within 1 to 1000, so the narrowing to int loses nothing, and fps keeps its old value on
// failure.
bool parse_fps(const char* text, int& fps) {
    long v = 0;
    if (!parse_whole_number(text, min_fps, max_fps, v)) return false;
    fps = int(v);
    return true;
}

// Null means the value was missing altogether; an empty one, as in "--fps=", is quoted back as ''.
std::string bad_fps(const char* value) {
    const std::string range = "a whole number from " + std::to_string(min_fps) + " to " + std::to_string(max_fps);
    if (!value) return "--fps needs " + range;
    return "--fps needs " + range + ", not '" + value + "'";
}

// "--name VALUE" or "--name=VALUE": the value ("" when it is missing), or
// null when `a` is another option. Steps i past a separate value.
const char* file_option(const char* a, const char* name, int argc, const char* const* argv, int& i) {
    // The character after the name decides. "--photo-grade" begins with "--photo" but has '-' at
    // a[n], so it is not taken for that option and the order of the callers' tests does not
    // matter.
    const std::size_t n = std::strlen(name);
    if (std::strncmp(a, name, n) != 0) return nullptr;
    if (a[n] == '=') return a + n + 1;
    if (a[n] != 0) return nullptr;
    // A missing value looks the same as an empty one, so callers need a single test for both.
    if (i + 1 >= argc) return "";
    // The next argument is taken whatever it looks like: "--photo --sound" names a file called
    // "--sound".
    return argv[++i];
}

}  // namespace

bool parse_window_id(const char* text, std::uint64_t& id) {
    if (!text) return false;
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    // strtoull by itself would skip spaces and accept a sign, turning "-1" into a huge number, so
    // the first character is tested here. In decimal a leading letter such as 'a' passes this
    // test, but strtoull then stops on it and the check of *end refuses it.
    if (!std::isxdigit(static_cast<unsigned char>(*text))) return false;
    // strtoull sets errno on overflow but never clears it; a value left by an earlier call would
    // make a good number fail.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, base);
    // X's window ids are 32-bit, as are the meaningful bits of a Windows
    // window's handle: a longer number names no window of ours, and cut
    // short it would name another program's.
    if (errno || *end || v == 0 || v > 0xFFFFFFFFull) return false;
    id = v;
    return true;
}

bool parse_whole_number(const char* text, long lo, long hi, long& out) {
    // Null, empty text, a sign or a leading space all end here. Trailing text is caught below by
    // *end: "60x" stops at the 'x'.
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
    // o.sound is true by default, so it cannot tell whether --sound was given; these flags keep
    // what the user said until the window is known.
    bool operands_only = false, fps_given = false, sound_given = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // An empty argument and a lone "-" count as operands, and after "--" even "--help" is
        // refused here.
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
            fps_given = true;
            // Skips the value just read; otherwise the next turn would report "60" as an
            // unexpected argument.
            ++i;
        } else if (std::strncmp(a, "--fps=", 6) == 0) {
            if (!parse_fps(a + 6, o.fps)) return failed(bad_fps(a + 6));
            fps_given = true;
        } else if (std::strcmp(a, "--root") == 0 || std::strcmp(a, "-root") == 0) {
            o.where = options::window::root;
        } else if (std::strcmp(a, "--window-id") == 0 || std::strncmp(a, "--window-id=", 12) == 0) {
            // "--window-id" is 11 characters long, so a[11] is either '=' or the terminating zero.
            const bool joined = a[11] == '=';
            const char* value = joined ? a + 12 : i + 1 < argc ? argv[i + 1] : nullptr;
            if (!parse_window_id(value, o.window_id)) {
                const std::string want = "--window-id needs a window's id of at most 32 bits, hex (0x...) or decimal";
                return failed(value ? want + ", not '" + value + "'" : want);
            }
            if (!joined) ++i;
            o.where = options::window::given;
        } else if (std::strcmp(a, "--wallpaper") == 0) {
            o.where = options::window::wallpaper;
            // The last spelling wins: "--wallpaper=DISPLAY2 --wallpaper" goes back to every
            // output.
            o.output.clear();
        } else if (std::strncmp(a, "--wallpaper=", 12) == 0) {
            if (!a[12]) return failed("--wallpaper= needs an output's name (or say --wallpaper for every output)");
            o.where = options::window::wallpaper;
            o.output = a + 12;
        } else if (std::strcmp(a, "--sound") == 0) {
            sound_given = true;
        } else if (const char* file = file_option(a, "--photo", argc, argv, i)) {
            if (!*file) return failed("--photo needs a file name");
            o.photo = file;
        } else if (const char* matte = file_option(a, "--matte", argc, argv, i)) {
            if (!*matte) return failed("--matte needs a file name");
            o.matte = matte;
        } else if (const char* word = file_option(a, "--photo-grade", argc, argv, i)) {
            const auto g = parse_photo_grade(word);
            if (!g) return failed(std::string("--photo-grade needs auto, moonlit or none, not '") + word + "'");
            o.grade = *g;
        } else {
            return failed(std::string("unknown option '") + a + "'");
        }
    }
    // Settled after the loop because --fps and --sound may stand before or after the option that
    // picks the window. "--fps 30 --root" keeps 30, while "--root" alone gets 60.
    if (o.screensaver()) {
        o.sound = sound_given;
        if (!fps_given) o.fps = screensaver_fps;
        o.start_over = true;
    }
    return o;
}

namespace {

// "/x" or "-x", any case: the letter, or 0. The rest, after a ':' when
// there is one, in `rest`.
char switch_letter(const char* a, const char*& rest) {
    // On this return rest is left as the caller set it, which is why the caller starts it at null
    // and tests it before reading.
    if (!a || (a[0] != '/' && a[0] != '-') || !a[1]) return 0;
    rest = a + 2;
    // "/p:12" leaves "12" in rest and "/p" leaves it empty, while "/p12" or "/preview" is no
    // switch at all.
    if (*rest == ':')
        ++rest;
    else if (*rest)
        return 0;
    return char(std::tolower(static_cast<unsigned char>(a[1])));
}

saver_command saver_failed(const std::string& why) {
    saver_command c;
    c.what = saver_command::mode::error;
    c.error = why;
    return c;
}

}  // namespace

saver_command parse_saver_command(int argc, const char* const* argv) {
    saver_command c;
    // The default mode is settings, which is what a start without arguments asks for.
    if (argc < 2) return c;
    const char* rest = nullptr;
    const char letter = switch_letter(argv[1], rest);
    // The window's number after a ':', or as the next argument.
    const char* number = rest && *rest ? rest : argc > 2 ? argv[2] : nullptr;
    switch (letter) {
        case 's': c.what = saver_command::mode::show; return c;
        case 'a': c.what = saver_command::mode::ignore; return c;
        // The mode stays at its default, settings. Only a number joined with ':' is read here; a
        // separate next argument is ignored.
        case 'c':
            // The owner is a courtesy: a dialog without one is still a dialog.
            if (!(rest && *rest && parse_window_id(rest, c.window))) c.window = 0;
            return c;
        case 'p':
        case 'l':
            c.what = saver_command::mode::preview;
            if (!parse_window_id(number, c.window)) {
                const std::string want = std::string(argv[1]) + " needs the preview window's handle";
                return saver_failed(number ? want + ", not '" + number + "'" : want);
            }
            return c;
        // Letter 0, for anything that is not a switch, ends here along with unknown letters.
        default: return saver_failed(std::string("unknown argument '") + argv[1] + "'");
    }
}

options saver_options(const saver_command& c, bool sound, int fps) {
    options o;
    // Every mode but preview gets the full-screen saver window, so callers need to have dealt with
    // settings, ignore and error before this.
    o.where = c.what == saver_command::mode::preview ? options::window::child : options::window::saver;
    o.window_id = c.what == saver_command::mode::preview ? c.window : 0;
    o.sound = sound;
    // A rate outside 1 to 1000, such as 0, quietly becomes 60 rather than an error.
    o.fps = fps >= min_fps && fps <= max_fps ? fps : screensaver_fps;
    o.start_over = true;
    return o;
}

namespace {

// "  NAME   what", the names padded to one column.
std::string asset_line(const std::string& name, const char* what) {
    // A name of 30 characters gets 7 spaces. One of 37 or more gets a single space, as the
    // unsigned subtraction would otherwise wrap round to an enormous count.
    return "  " + name + std::string(name.size() < 37 ? 37 - name.size() : 1, ' ') + what + "\n";
}

}  // namespace

std::string help_text() {
    // The leading std::string makes each + a string join; two bare literals cannot be added.
    return std::string(
               "usage: snowscene [--fps N] [--root | --window-id ID | --wallpaper[=OUTPUT]] [--sound]\n"
               "                 [--photo FILE [--photo-grade auto|moonlit|none]] [--matte FILE]\n"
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
           "  --fps N      show N frames a second (" +
           std::to_string(min_fps) + " to " + std::to_string(max_fps) +
           "); without it the frames\n"
           "               follow each other as fast as the machine allows, and the\n"
           "               snow moves faster on a faster machine\n"
           "  --root       run as XScreenSaver's screensaver, in the window that\n"
           "               XSCREENSAVER_WINDOW names (also written -root)\n"
           "  --window-id ID\n"
           "               run as a screensaver in the X window ID (0x... or decimal)\n"
           "  --wallpaper[=OUTPUT]\n"
           "               show the scene as the desktop's background, below every\n"
           "               window, on every output or the one named; it waits while a\n"
           "               window covers it. On Windows it is behind the desktop's\n"
           "               icons, and OUTPUT is a display's name, such as DISPLAY2\n"
           "  --sound      play the tune as a screensaver or wallpaper too\n"
           "               As a screensaver or wallpaper it is silent unless --sound is\n"
           "               given, shows " +
           std::to_string(screensaver_fps) +
           " frames a second unless --fps says otherwise,\n"
           "               and starts over when the sky has filled with snow.\n"
           "  --photo FILE\n"
           "               snow on your own photo (JPEG or PNG) instead of the picture:\n"
           "               it is fitted to 1024 x 768 and a matte is made from it, so\n"
           "               that snow settles on roofs, ledges, branches and the ground\n"
           "  --matte FILE\n"
           "               where the snow settles (red above 192), in place of the\n"
           "               photo's matte or the picture's\n"
           "  --photo-grade auto|moonlit|none\n"
           "               darken a bright photo to moonlight so that the flakes show:\n"
           "               when its sky is bright (auto, the default), always, or never\n"
           "  -h, --help   show this text and exit\n"
           "  --version    show the version and exit\n";
}

std::string version_text() { return std::string("snowscene ") + program_version + "\n"; }

}  // namespace snow
