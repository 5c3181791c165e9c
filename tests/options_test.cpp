// The command line: what each argument list asks for.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "scene/asset_files.h"
#include "scene/options.h"

namespace snow {
namespace {

using act = options::action;
using win = options::window;

// One command line and what parse_options must make of it. The trailing members have defaults, so
// a row for the plain program stops after error_names: {{"--sound"}, act::run, 0, ""} expects the
// program's own window, id 0 and sound on. Screensaver rows have to spell out the window, the id
// and the sound.
struct option_case {
    std::vector<const char*> args;
    act what;
    int fps;
    // Searched for as a substring of the error, so a row can give the whole phrase or just the
    // quoted argument. Rows that expect no error put "" here, and it is not read for them.
    const char* error_names;  // what the error line must quote, for errors
    // For runs: the window, and what a screensaver changes.
    win where = win::own;
    // The id a win::given row expects; rows for the root window or the wallpaper expect 0.
    std::uint64_t id = 0;
    bool sound = true;
};

// gtest finds this by argument-dependent lookup and uses it to describe the parameter, so it has
// to stay in the namespace of option_case.
void PrintTo(const option_case& c, std::ostream* os) {
    *os << "snowscene";
    // A std::string is made from each pointer for the sake of the tests and the joining below,
    // which a const char* does not offer.
    for (const std::string a : c.args) {
        // Quotes appear just where the argument would otherwise be lost to the eye: the value " 5"
        // prints as ' 5' and the empty value as '', while 60x stays bare.
        const bool quote = a.empty() || a.find(' ') != std::string::npos;
        *os << ' ' << (quote ? "'" + a + "'" : a);
    }
}

class Options : public testing::TestWithParam<option_case> {};

TEST_P(Options, Parse) {
    const option_case& c = GetParam();
    // The program's name goes first, as main receives it, so the empty row is parsed with a count
    // of 1. No null pointer closes this list, unlike main's, so the parser has to stop by the
    // count.
    std::vector<const char*> argv{"snowscene"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const options o = parse_options(int(argv.size()), argv.data());
    // The enums are compared as ints so that a mismatch prints as two numbers.
    EXPECT_EQ(int(o.what), int(c.what));
    // Help, version and error rows also carry an fps, but it is a filler: the values are compared
    // for runs alone.
    if (c.what == act::run) {
        EXPECT_EQ(o.fps, c.fps);
        EXPECT_EQ(int(o.where), int(c.where));
        EXPECT_EQ(o.window_id, c.id);
        EXPECT_EQ(o.sound, c.sound);
        // Only a screensaver starts over; the plain program never does.
        EXPECT_EQ(o.start_over, c.where != win::own);
    }
    if (c.what == act::error) {
        EXPECT_NE(o.error.find(c.error_names), std::string::npos) << o.error;
        // Besides quoting what was wrong, an error has to point the user to --help.
        EXPECT_NE(o.error.find("--help"), std::string::npos) << o.error;
        EXPECT_EQ(o.error.find('\n'), std::string::npos) << "one line: " << o.error;
    } else {
        EXPECT_TRUE(o.error.empty());
    }
}

// Several rows sit on both sides of a limit. 0x1a00004 and 27262980 are the same id in two
// notations; 4294967295 is the largest that 32 bits hold and 4294967296 the first refused, which
// would become 0 if cut short. 0xffffffffffffffff still fits 64 bits and 0x10000000000000000 does
// not, so the parser has to cope with overflow of its own integer too. gtest numbers the tests by
// position, so a row put in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Options,
    testing::Values(
        // Without arguments: as fast as the machine allows.
        option_case{{}, act::run, 0, ""}, option_case{{"--fps", "60"}, act::run, 60, ""},
        option_case{{"--fps=60"}, act::run, 60, ""}, option_case{{"--fps", "1"}, act::run, 1, ""},
        option_case{{"--fps", "1000"}, act::run, 1000, ""},
        option_case{{"--fps", "30", "--fps", "50"}, act::run, 50, ""},
        option_case{{"--fps", "60", "--"}, act::run, 60, ""}, option_case{{"-h"}, act::help, 0, ""},
        option_case{{"--help"}, act::help, 0, ""}, option_case{{"--version"}, act::version, 0, ""},
        // The first argument that decides wins.
        option_case{{"--help", "--bogus"}, act::help, 0, ""}, option_case{{"--version", "--help"}, act::version, 0, ""},
        option_case{{"--bogus", "--help"}, act::error, 0, "'--bogus'"},
        option_case{{"--fps", "60", "--help"}, act::help, 0, ""},
        // Unknown options, operands.
        option_case{{"--bogus"}, act::error, 0, "unknown option '--bogus'"},
        option_case{{"-x"}, act::error, 0, "unknown option '-x'"}, option_case{{"-hv"}, act::error, 0, "'-hv'"},
        option_case{{"--help=yes"}, act::error, 0, "'--help=yes'"},
        option_case{{"--fp", "60"}, act::error, 0, "'--fp'"},
        option_case{{"--fpsX60"}, act::error, 0, "unknown option '--fpsX60'"},
        option_case{{"--fps60"}, act::error, 0, "unknown option '--fps60'"},
        option_case{{"nonsense"}, act::error, 0, "unexpected argument 'nonsense'"},
        option_case{{"-"}, act::error, 0, "unexpected argument '-'"},
        option_case{{"--fps", "60", "extra"}, act::error, 0, "'extra'"},
        option_case{{"--", "--help"}, act::error, 0, "unexpected argument '--help'"},
        // --fps values outside 1..1000 or not a plain whole number.
        option_case{{"--fps"}, act::error, 0, "--fps needs"}, option_case{{"--fps", "0"}, act::error, 0, "not '0'"},
        option_case{{"--fps", "1001"}, act::error, 0, "not '1001'"},
        option_case{{"--fps", "-5"}, act::error, 0, "not '-5'"},
        option_case{{"--fps", "+5"}, act::error, 0, "not '+5'"},
        option_case{{"--fps", " 5"}, act::error, 0, "not ' 5'"},
        option_case{{"--fps", "60x"}, act::error, 0, "not '60x'"},
        option_case{{"--fps", "2.5"}, act::error, 0, "not '2.5'"}, option_case{{"--fps", ""}, act::error, 0, "not ''"},
        option_case{{"--fps="}, act::error, 0, "not ''"},
        option_case{{"--fps", "99999999999999999999"}, act::error, 0, "not '99999999999999999999'"},
        option_case{{"--fps", "--help"}, act::error, 0, "not '--help'"},
        // As a screensaver: silent and 60 frames a second unless asked.
        option_case{{"--root"}, act::run, 60, "", win::root, 0, false},
        option_case{{"-root"}, act::run, 60, "", win::root, 0, false},
        option_case{{"-root", "--sound", "--fps", "30"}, act::run, 30, "", win::root, 0, true},
        option_case{{"--fps=25", "--root"}, act::run, 25, "", win::root, 0, false},
        option_case{{"--window-id", "0x1a00004"}, act::run, 60, "", win::given, 0x1a00004, false},
        option_case{{"--window-id", "0X1A00004"}, act::run, 60, "", win::given, 0x1a00004, false},
        option_case{{"--window-id", "27262980"}, act::run, 60, "", win::given, 27262980, false},
        option_case{{"--window-id=0x2a", "--sound"}, act::run, 60, "", win::given, 42, true},
        option_case{{"--window-id", "0xffffffff"}, act::run, 60, "", win::given, 0xffffffffu, false},
        option_case{{"--window-id", "4294967295"}, act::run, 60, "", win::given, 0xffffffffu, false},
        // Above 32 bits it names no window; cut short it would name another's.
        option_case{{"--window-id", "0x100200001"}, act::error, 0, "not '0x100200001'"},
        option_case{{"--window-id", "4294967296"}, act::error, 0, "not '4294967296'"},
        option_case{{"--window-id", "0xffffffffffffffff"}, act::error, 0, "at most 32 bits"},
        // --sound alone leaves the plain program as it is.
        option_case{{"--sound"}, act::run, 0, ""}, option_case{{"--window-id"}, act::error, 0, "--window-id needs"},
        option_case{{"--window-id", "0"}, act::error, 0, "not '0'"},
        option_case{{"--window-id", "0x"}, act::error, 0, "not '0x'"},
        option_case{{"--window-id", "-5"}, act::error, 0, "not '-5'"},
        option_case{{"--window-id", "12abc"}, act::error, 0, "not '12abc'"},
        option_case{{"--window-id", "0x10000000000000000"}, act::error, 0, "not '0x10000000000000000'"},
        option_case{{"--window-id", "--root"}, act::error, 0, "not '--root'"},
        option_case{{"--window-id="}, act::error, 0, "not ''"}, option_case{{"--root=1"}, act::error, 0, "'--root=1'"},
        // The wallpaper has a screensaver's defaults.
        option_case{{"--wallpaper"}, act::run, 60, "", win::wallpaper, 0, false},
        option_case{{"--wallpaper=HEADLESS-1", "--fps", "30", "--sound"}, act::run, 30, "", win::wallpaper, 0, true},
        option_case{{"--wallpaper="}, act::error, 0, "--wallpaper= needs"},
        option_case{{"--wallpapers"}, act::error, 0, "'--wallpapers'"},
        option_case{{"--sounds"}, act::error, 0, "'--sounds'"}));

// Later options replace earlier ones as a whole. A bare --wallpaper after --wallpaper=DP-2 does
// not keep the old name but empties it, and --root after --wallpaper moves the scene to the root
// window.
TEST(Options, TheWallpapersOutputIsTheOneNamedAndTheLastWallpaperOptionWins) {
    // The counts passed below include the program's name: 2 for one option, 3 for two.
    const char* one[] = {"snowscene", "--wallpaper=DP-2"};
    EXPECT_EQ(parse_options(2, one).output, "DP-2");
    const char* all[] = {"snowscene", "--wallpaper=DP-2", "--wallpaper"};
    EXPECT_EQ(parse_options(3, all).output, "");
    const char* root[] = {"snowscene", "--wallpaper", "--root"};
    EXPECT_EQ(int(parse_options(3, root).where), int(options::window::root));
}

using mode = saver_command::mode;

// A screensaver command line with the mode and window number it must give. The window is 0 where
// none was given or the number was refused; settings can carry one as well, as in /c:1234.
struct saver_case {
    std::vector<const char*> args;
    mode what;
    // Decimal and hexadecimal rows meet in one value: 0x4d2 is 1234.
    std::uint64_t window;
};

// Names the failing row in gtest's output. The arguments go out unquoted, since no row has an
// empty one or one with a space.
void PrintTo(const saver_case& c, std::ostream* os) {
    *os << "snowscene.scr";
    for (const char* a : c.args) *os << ' ' << a;
}

class SaverCommand : public testing::TestWithParam<saver_case> {};

TEST_P(SaverCommand, Parse) {
    const saver_case& c = GetParam();
    std::vector<const char*> argv{"snowscene.scr"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const saver_command s = parse_saver_command(int(argv.size()), argv.data());
    EXPECT_EQ(int(s.what), int(c.what));
    // Compared in every mode, errors included: after "/p 4294967296" the window must still be 0,
    // not a number left over from the failed reading.
    EXPECT_EQ(s.window, c.window);
    if (c.what == mode::error) {
        // The error has to name the first argument even when the second is at fault, so "/p 0"
        // must mention /p. Reading args[0] needs at least one argument, which the error rows have;
        // the empty list means settings.
        EXPECT_NE(s.error.find(c.args[0]), std::string::npos) << s.error;
        EXPECT_EQ(s.error.find('\n'), std::string::npos) << s.error;
    }
}

// Windows spells them every way; the first argument decides.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaverCommand,
    testing::Values(saver_case{{}, mode::settings, 0}, saver_case{{"/s"}, mode::show, 0},
                    saver_case{{"-s"}, mode::show, 0}, saver_case{{"/S"}, mode::show, 0},
                    saver_case{{"-S"}, mode::show, 0}, saver_case{{"/p", "1234"}, mode::preview, 1234},
                    saver_case{{"/P", "1234"}, mode::preview, 1234}, saver_case{{"/p:1234"}, mode::preview, 1234},
                    saver_case{{"-p:0x4d2"}, mode::preview, 1234}, saver_case{{"/l", "1234"}, mode::preview, 1234},
                    saver_case{{"/c"}, mode::settings, 0}, saver_case{{"/C"}, mode::settings, 0},
                    saver_case{{"/c:1234"}, mode::settings, 1234}, saver_case{{"-c:junk"}, mode::settings, 0},
                    saver_case{{"/a"}, mode::ignore, 0}, saver_case{{"/A", "1234"}, mode::ignore, 0},
                    saver_case{{"/p"}, mode::error, 0}, saver_case{{"/p", "0"}, mode::error, 0},
                    saver_case{{"/p", "4294967296"}, mode::error, 0}, saver_case{{"/p:x"}, mode::error, 0},
                    saver_case{{"/save"}, mode::error, 0}, saver_case{{"/x"}, mode::error, 0},
                    saver_case{{"s"}, mode::error, 0}, saver_case{{"/"}, mode::error, 0}));

// The .scr runs as a screensaver with its settings; a frame rate out of
// range in the registry falls back to the screensaver's own.
TEST(SaverCommand, RunsWithItsSettings) {
    // Only the mode is set; the window keeps its default, as after a bare /s.
    saver_command show;
    show.what = mode::show;
    // The last two arguments are the stored settings, sound and frame rate. Both must come through
    // unchanged when the rate is usable.
    options o = saver_options(show, true, 30);
    EXPECT_EQ(int(o.where), int(win::saver));
    EXPECT_TRUE(o.sound && o.start_over);
    EXPECT_EQ(o.fps, 30);
    saver_command preview;
    preview.what = mode::preview;
    // The number of the window the preview is drawn into; it has to arrive in window_id for
    // win::child.
    preview.window = 77;
    o = saver_options(preview, false, 0);
    EXPECT_EQ(int(o.where), int(win::child));
    EXPECT_EQ(o.window_id, 77u);
    EXPECT_FALSE(o.sound);
    // A rate of 0 means no limit in the plain program, but a screensaver must turn it into 60.
    EXPECT_EQ(o.fps, 60);
    // The other side of the range: 5000 is too high and must give 60 too, not the nearest allowed
    // rate.
    EXPECT_EQ(saver_options(show, false, 5000).fps, 60);
}

TEST(Options, HelpNamesTheKeyTheFilesAndTheOptions) {
    const std::string h = help_text();
    // The file names come from the asset_files constants rather than being typed again, so a
    // renamed asset fails here until the help text follows it.
    for (const char* word :
         {"usage: snowscene", "Escape", asset_files::picture, asset_files::matte, asset_files::sprites,
          asset_files::tune, "folder that holds the program", "--fps N", "-h, --help", "--version", "--root",
          "--window-id ID", "--wallpaper[=OUTPUT]", "--sound"}) {
        EXPECT_NE(h.find(word), std::string::npos) << word;
    }
    // The text brings its own line end, so a caller that prints it as it is leaves the cursor on a
    // fresh line.
    EXPECT_EQ(h.back(), '\n');
}

TEST(Options, VersionIsTheProgramsNameAndNumber) {
    const std::string v = version_text();
    // rfind with position 0 looks at the start alone, which makes this a test for the prefix; a
    // match further on does not count.
    EXPECT_EQ(v.rfind("snowscene ", 0), 0u) << v;
    EXPECT_EQ(v.back(), '\n');
    // The name, the space and the newline make 11 characters, so a longer text must have something
    // in the place of the number. The number itself is left open and a new release does not break
    // the test.
    EXPECT_GT(v.size(), std::string("snowscene \n").size());
}

}  // namespace
}  // namespace snow
