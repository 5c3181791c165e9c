// The command line: what each argument list asks for.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "scene/options.h"

namespace snow {
namespace {

using act = options::action;

struct option_case {
    std::vector<const char*> args;
    act what;
    int fps;
    const char* error_names;  // what the error line must quote, for errors
};

void PrintTo(const option_case& c, std::ostream* os) {
    *os << "snowscene";
    for (const std::string a : c.args) {
        const bool quote = a.empty() || a.find(' ') != std::string::npos;
        *os << ' ' << (quote ? "'" + a + "'" : a);
    }
}

class Options : public testing::TestWithParam<option_case> {};

TEST_P(Options, Parse) {
    const option_case& c = GetParam();
    std::vector<const char*> argv{"snowscene"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const options o = parse_options(int(argv.size()), argv.data());
    EXPECT_EQ(int(o.what), int(c.what));
    if (c.what == act::run) {
        EXPECT_EQ(o.fps, c.fps);
    }
    if (c.what == act::error) {
        EXPECT_NE(o.error.find(c.error_names), std::string::npos) << o.error;
        EXPECT_NE(o.error.find("--help"), std::string::npos) << o.error;
        EXPECT_EQ(o.error.find('\n'), std::string::npos) << "one line: " << o.error;
    } else {
        EXPECT_TRUE(o.error.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Options,
    testing::Values(
        // Without arguments: as fast as the machine allows.
        option_case{{}, act::run, 0, ""},
        option_case{{"--fps", "60"}, act::run, 60, ""},
        option_case{{"--fps=60"}, act::run, 60, ""},
        option_case{{"--fps", "1"}, act::run, 1, ""},
        option_case{{"--fps", "1000"}, act::run, 1000, ""},
        option_case{{"--fps", "30", "--fps", "50"}, act::run, 50, ""},
        option_case{{"--fps", "60", "--"}, act::run, 60, ""},
        option_case{{"-h"}, act::help, 0, ""},
        option_case{{"--help"}, act::help, 0, ""},
        option_case{{"--version"}, act::version, 0, ""},
        // The first argument that decides wins.
        option_case{{"--help", "--bogus"}, act::help, 0, ""},
        option_case{{"--version", "--help"}, act::version, 0, ""},
        option_case{{"--bogus", "--help"}, act::error, 0, "'--bogus'"},
        option_case{{"--fps", "60", "--help"}, act::help, 0, ""},
        // Unknown options, operands.
        option_case{{"--bogus"}, act::error, 0, "unknown option '--bogus'"},
        option_case{{"-x"}, act::error, 0, "unknown option '-x'"},
        option_case{{"-hv"}, act::error, 0, "'-hv'"},
        option_case{{"--help=yes"}, act::error, 0, "'--help=yes'"},
        option_case{{"--fp", "60"}, act::error, 0, "'--fp'"},
        option_case{{"--fpsX60"}, act::error, 0, "unknown option '--fpsX60'"},
        option_case{{"--fps60"}, act::error, 0, "unknown option '--fps60'"},
        option_case{{"nonsense"}, act::error, 0, "unexpected argument 'nonsense'"},
        option_case{{"-"}, act::error, 0, "unexpected argument '-'"},
        option_case{{"--fps", "60", "extra"}, act::error, 0, "'extra'"},
        option_case{{"--", "--help"}, act::error, 0, "unexpected argument '--help'"},
        // --fps values outside 1..1000 or not a plain whole number.
        option_case{{"--fps"}, act::error, 0, "--fps needs"},
        option_case{{"--fps", "0"}, act::error, 0, "not '0'"},
        option_case{{"--fps", "1001"}, act::error, 0, "not '1001'"},
        option_case{{"--fps", "-5"}, act::error, 0, "not '-5'"},
        option_case{{"--fps", "+5"}, act::error, 0, "not '+5'"},
        option_case{{"--fps", " 5"}, act::error, 0, "not ' 5'"},
        option_case{{"--fps", "60x"}, act::error, 0, "not '60x'"},
        option_case{{"--fps", "2.5"}, act::error, 0, "not '2.5'"},
        option_case{{"--fps", ""}, act::error, 0, "not ''"},
        option_case{{"--fps="}, act::error, 0, "not ''"},
        option_case{{"--fps", "99999999999999999999"}, act::error, 0, "not '99999999999999999999'"},
        option_case{{"--fps", "--help"}, act::error, 0, "not '--help'"}));

TEST(Options, HelpNamesTheKeyTheFilesAndTheOptions) {
    const std::string h = help_text();
    for (const char* word : {"usage: snowscene", "Escape", "imageVesk.jpg", "matteVesk.png", "snow.png",
                             "Quillmere-Silent night (piano).ogg", "folder that holds the program", "--fps N",
                             "-h, --help", "--version"}) {
        EXPECT_NE(h.find(word), std::string::npos) << word;
    }
    EXPECT_EQ(h.back(), '\n');
}

TEST(Options, VersionIsTheProgramsNameAndNumber) {
    const std::string v = version_text();
    EXPECT_EQ(v.rfind("snowscene ", 0), 0u) << v;
    EXPECT_EQ(v.back(), '\n');
    EXPECT_GT(v.size(), std::string("snowscene \n").size());
}

}  // namespace
}  // namespace snow
