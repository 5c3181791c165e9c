// The photo in the front ends: the program's options, the start-up's
// loading, and the record tool run as a user runs it, with good and bad
// photos.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pictures.h"
#include "scene/options.h"
#include "scene/photo.h"
#include "scene/scene.h"
#include "tests/fixtures.h"
#include "tests/record_run.h"
#include "tests/photo_fixtures.h"

namespace snow {
namespace {

// ---- The program's options ------------------------------------------------

struct photo_option_case {
    // The arguments after the program's name, which the test puts in front.
    std::vector<const char*> args;
    const char* photo;
    const char* matte;
    photo_grade grade;
    // Also chooses the branch of the test: with any text here the photo, matte and grade of the
    // row are not compared.
    const char* error;  // what the error says, or "" for a run
};
// Quotes every argument, so a file name with a space can be told from two arguments.
void PrintTo(const photo_option_case& c, std::ostream* os) {
    *os << "snowscene";
    for (const char* a : c.args) *os << " '" << a << "'";
}

class PhotoOptions : public ::testing::TestWithParam<photo_option_case> {};

TEST_P(PhotoOptions, Parse) {
    const photo_option_case& c = GetParam();
    std::vector<const char*> argv{"snowscene"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const options o = parse_options(int(argv.size()), argv.data());
    // Looks at the first character, so "" means that a run is expected. The pointer itself must
    // not be null.
    if (*c.error) {
        ASSERT_EQ(int(o.what), int(options::action::error));
        EXPECT_NE(o.error.find(c.error), std::string::npos) << o.error;
        return;
    }
    // Stops here if the line was refused, and prints the parser's reason instead of three
    // follow-up mismatches.
    ASSERT_EQ(int(o.what), int(options::action::run)) << o.error;
    EXPECT_EQ(o.photo, c.photo);
    EXPECT_EQ(o.matte, c.matte);
    EXPECT_EQ(int(o.grade), int(c.grade));
}

using pg = photo_grade;
// --photo is the beginning of --photo-grade, so the parser has to compare whole names:
// --photo-grade=moonlit must not be taken for a photo, nor --photos and --photograde for known
// options. A matte without a photo is accepted, and an empty value counts as a missing one.
INSTANTIATE_TEST_SUITE_P(
    Cases, PhotoOptions,
    ::testing::Values(photo_option_case{{}, "", "", pg::automatic, ""},
                      photo_option_case{{"--photo", "house.jpg"}, "house.jpg", "", pg::automatic, ""},
                      photo_option_case{{"--photo=my house.jpg"}, "my house.jpg", "", pg::automatic, ""},
                      photo_option_case{{"--photo", "a.jpg", "--matte", "m.png"}, "a.jpg", "m.png", pg::automatic, ""},
                      photo_option_case{{"--matte=m.png"}, "", "m.png", pg::automatic, ""},
                      photo_option_case{{"--photo", "a.png", "--photo-grade", "none"}, "a.png", "", pg::none, ""},
                      photo_option_case{{"--photo-grade=moonlit", "--photo", "a"}, "a", "", pg::moonlit, ""},
                      photo_option_case{{"--root", "--photo", "a.jpg"}, "a.jpg", "", pg::automatic, ""},
                      // A file whose name starts with a dash is still the value.
                      photo_option_case{{"--photo", "-odd.jpg"}, "-odd.jpg", "", pg::automatic, ""},
                      photo_option_case{{"--photo"}, "", "", pg::automatic, "--photo needs a file name"},
                      photo_option_case{{"--photo="}, "", "", pg::automatic, "--photo needs a file name"},
                      photo_option_case{{"--matte"}, "", "", pg::automatic, "--matte needs a file name"},
                      photo_option_case{{"--photo-grade", "dark"}, "", "", pg::automatic, "not 'dark'"},
                      photo_option_case{{"--photo-grade"}, "", "", pg::automatic, "--photo-grade needs"},
                      photo_option_case{{"--photos", "a.jpg"}, "", "", pg::automatic, "unknown option '--photos'"},
                      photo_option_case{{"--photograde=none"}, "", "", pg::automatic, "unknown option"}));

TEST(PhotoOptions, HelpNamesThem) {
    const std::string help = help_text();
    // On the command line the default grade is spelled auto, while the enum calls it automatic.
    for (const char* word : {"--photo FILE", "--matte FILE", "--photo-grade auto|moonlit|none"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

// ---- The record tool -------------------------------------------------------

const std::string& record = fixtures::record_tool;
using fixtures::outcome;
using fixtures::run_record;

// run_record takes its arguments as one string, so a path with a space needs quotes to stay one
// argument. The path itself must not hold a single quote.
std::string in_quotes(const std::string& s) { return "'" + s + "'"; }

// Shares one asset folder and one good photo among the tests of the record tool. The tests read
// them but write to folders of their own, so their order does not matter.
class PhotoRecord : public ::testing::Test {
protected:
    // gtest calls this once before the suite's first test, which saves writing the assets and
    // encoding the photo again for each test.
    static void SetUpTestSuite() {
        assets_ = new std::string(fixtures::write_assets(fixtures::small_assets(1024, 768, 500, 510), false));
        // The space in the name is deliberate work for the command line: tests that pass this path
        // have to quote it.
        photo_ = new std::string(fixtures::temp_dir() + "/my house.jpg");
        // The box under the sky, as a JPEG of the screen's size.
        auto box = photo_to_scene(photo_fixtures::box_under_sky(), photo_grade::none);
        fixtures::write_bytes(*photo_, fixtures::jpeg_bytes(box->picture, {92}));
    }
    static std::string* assets_;
    static std::string* photo_;
};
// Null until SetUpTestSuite has run, so nothing may read these two during static initialisation.
std::string* PhotoRecord::assets_ = nullptr;
std::string* PhotoRecord::photo_ = nullptr;

// The record tool writes the scene it made from the photo, and the folder
// it wrote runs the same scene again: the same frames, grid and flakes.
TEST_F(PhotoRecord, WritesASceneThatRunsAgain) {
    // The first run writes to a, the second reads a as its assets and writes to b.
    const std::string a = fixtures::temp_dir() + "/a", b = fixtures::temp_dir() + "/b";
    // No --photo-grade is given, so the tool's default applies, which the comparison below takes
    // to be automatic.
    const auto r = run_record("--assets " + *assets_ + " --photo " + in_quotes(*photo_) + " --frames 400 --out " + a);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // a photo of the screen's size: no warning
    // The picture and the matte as the photo module makes them from the
    // photo as the decoder gives it.
    auto decoded = decode_photo_file(*photo_, photo_big_enough);
    // The same size check as for the tool has to be used here; with another one the decoder could
    // choose a different scale and the pixels would differ.
    ASSERT_TRUE(decoded) << decoded.error;
    auto made = photo_to_scene(decoded->picture, photo_grade::automatic);
    ASSERT_TRUE(made);
    auto picture = decode_pixmap_file(a + "/imageVesk.jpg");
    auto matte = decode_pixmap_file(a + "/matteVesk.png");
    ASSERT_TRUE(picture) << picture.error;
    ASSERT_TRUE(matte) << matte.error;
    // Exact equality although the file is named .jpg: the picture has to be stored without loss,
    // or the second run would start from slightly different pixels.
    EXPECT_EQ(picture->pixels, made->picture.pixels);
    EXPECT_EQ(matte->pixels, made->matte.pixels);
    // Compared as bytes, not pixels: the sprites are passed on as they were.
    EXPECT_EQ(fixtures::read_bytes(a + "/snow.png"), fixtures::read_bytes(*assets_ + "/snow.png"));

    // This time there is no --photo; the scene has to come entirely from the files the first run
    // wrote.
    const auto again = run_record("--assets " + a + " --frames 400 --out " + b);
    ASSERT_EQ(again.status, 0) << again.err;
    // Byte equality after 400 frames also needs the simulation to repeat itself exactly, with the
    // same flakes in the same places.
    for (const char* f : {"frame.png", "grid.png", "background.png", "flakes.txt"})
        EXPECT_EQ(fixtures::read_bytes(a + "/" + f), fixtures::read_bytes(b + "/" + f)) << f;
}

// A hand-made matte replaces the photo's: the grid at start-up is exactly it.
TEST_F(PhotoRecord, HandMadeMatte) {
    const std::string dir = fixtures::temp_dir();
    // A checkerboard of 64-pixel squares in 0 and 255: at x = 70, y = 10 the sum is 1 + 0, odd, so
    // 255. No matte derived from the photo would look like it.
    const pixmap m =
        fixtures::make_pixmap(1024, 768, 1, [](int x, int y, int) { return (x / 64 + y / 64) % 2 ? 255 : 0; });
    ASSERT_TRUE(write_png_file(dir + "/mine.png", m));
    // With --frames 0 the grid is written before any snow can change it, which is why it can be
    // compared with the matte directly.
    const auto r = run_record("--assets " + *assets_ + " --photo " + in_quotes(*photo_) + " --matte " + dir +
                              "/mine.png --frames 0 --out " + dir + "/out");
    ASSERT_EQ(r.status, 0) << r.err;
    auto grid = decode_pixmap_file(dir + "/out/grid.png");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->pixels, m.pixels);
    auto written = decode_pixmap_file(dir + "/out/matteVesk.png");
    ASSERT_TRUE(written);
    // The folder must also carry the hand-made matte, so that a later run from it does not fall
    // back to the photo's.
    EXPECT_EQ(written->pixels, m.pixels);
}

// A photo smaller than the screen works, with a warning naming it.
TEST_F(PhotoRecord, SmallPhotoWarns) {
    const std::string dir = fixtures::temp_dir();
    // 320 x 240 has the screen's 4:3 shape, so size is the one thing to warn about.
    const pixmap p = fixtures::make_pixmap(320, 240, 3, [](int x, int y, int c) { return (x + y * c) & 255; });
    fixtures::write_bytes(dir + "/small.jpg", fixtures::jpeg_bytes(p));
    const auto r = run_record("--assets " + *assets_ + " --photo " + dir + "/small.jpg --frames 1 --out " + dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole of the error output is compared: one warning and nothing else, while the exit
    // status stays 0.
    EXPECT_EQ(r.err,
              "snowscene-record: " + dir + "/small.jpg is 320 x 240, enlarged to fit 1024 x 768: it will look soft\n");
}

// Bad photos: one line naming the file and the cause, exit 1, and nothing
// written.
TEST_F(PhotoRecord, BadPhotosSayWhy) {
    const std::string dir = fixtures::temp_dir();
    fixtures::write_bytes(dir + "/text.jpg", {'h', 'e', 'l', 'l', 'o', '\n'});
    auto jpg = fixtures::jpeg_bytes(
        fixtures::make_pixmap(640, 480, 3, [](int x, int y, int c) { return (x * y + c * 99) & 255; }));
    // Half the file keeps a valid start, so it is recognised as a JPEG and fails later than
    // text.jpg does.
    jpg.resize(jpg.size() / 2);
    fixtures::write_bytes(dir + "/cut.jpg", jpg);
    // One pixel under the limit in width and well above it in height: a single short side is
    // enough to be refused.
    const pixmap tiny = fixtures::make_pixmap(63, 200, 3, [](int, int, int) { return 90; });
    ASSERT_TRUE(write_png_file(dir + "/tiny.png", tiny));
    // Uses the bytes of tiny.png, which therefore has to be written first. The claimed 8000 x 8000
    // are 64 million pixels.
    fixtures::write_bytes(dir + "/bomb.png",
                          fixtures::with_png_size(fixtures::read_bytes(dir + "/tiny.png"), 8000, 8000));
    ::mkdir((dir + "/folder.jpg").c_str(), 0777);
    // A copy of the good photo, so that the missing permission is the one possible cause of
    // failure.
    fixtures::write_bytes(dir + "/locked.jpg", fixtures::read_bytes(*photo_));
    ::chmod((dir + "/locked.jpg").c_str(), 0);
    const bool root = ::geteuid() == 0;  // root reads it all the same

    // A file in the test's folder and a part of the reason; the text in front of the reason is
    // checked separately for all cases.
    struct bad {
        std::string file, says;
    };
    const std::vector<bad> cases = {
        {"text.jpg", "not a PNG or JPEG file"},
        {"cut.jpg", "broken JPEG: the file is damaged or ends too early"},
        {"tiny.png", "the photo is 63 x 200, smaller than 64 x 64"},
        {"bomb.png", "a decompression bomb: 8000 x 8000 pixels"},
        {"missing.jpg", "No such file or directory"},
        {"folder.jpg", "is a directory"},
        {"locked.jpg", "Permission denied"},
    };
    for (const bad& c : cases) {
        if (c.file == "locked.jpg" && root) continue;
        // A folder for each case, so a frame.png found there can only come from that very run.
        const std::string out = dir + "/out-" + c.file;
        const auto r =
            run_record("--assets " + *assets_ + " --photo " + dir + "/" + c.file + " --frames 1 --out " + out);
        EXPECT_EQ(r.status, 1) << c.file;
        // The line has to begin with the tool's name and the full path as the user gave it.
        EXPECT_EQ(r.err.rfind("snowscene-record: cannot load " + dir + "/" + c.file + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // One newline means one line: no second message may follow from the first failure.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // access with F_OK asks whether the file exists; a result other than 0 means that no frame
        // was written.
        EXPECT_NE(::access((out + "/frame.png").c_str(), F_OK), 0) << c.file;
    }
    // A bad matte is reported in the same form as a bad photo, here without any photo on the
    // command line.
    const auto m = run_record("--assets " + *assets_ + " --matte " + dir + "/text.jpg --frames 1 --out " + dir);
    EXPECT_EQ(m.status, 1);
    EXPECT_NE(m.err.find("cannot load " + dir + "/text.jpg: not a PNG or JPEG file"), std::string::npos) << m.err;
    // The value of an option is refused with the list of valid ones. Any status but 0 will do
    // here, while a file that cannot be loaded must give 1.
    const auto g = run_record("--photo " + in_quotes(*photo_) + " --photo-grade dim");
    EXPECT_NE(g.status, 0);
    EXPECT_NE(g.err.find("--photo-grade needs auto, moonlit or none"), std::string::npos) << g.err;
}

// ---- Start-up ---------------------------------------------------------------

// Without a photo decoder (a front end that has none), a photo is an error,
// not a crash; without a photo the assets load as ever.
TEST(PhotoStartUp, NeedsThePhotoDecoder) {
    // decode_photo is left unset and decode_picture is filled in, so the photo's decoder is the
    // one that is lacking.
    services s;
    s.decode_picture = &decode_pixmap_file;
    scene_source src;
    // The path does not exist, which lets one source serve both halves: the first error must come
    // before the file is looked for, the second from looking for it.
    src.photo = "/nowhere/house.jpg";
    auto a = load_assets(s, "", {}, src);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error, "cannot load /nowhere/house.jpg: photos are not decoded here");
    // The same call with the decoder in place now gets as far as the file, and the system's reason
    // is passed on behind the same beginning.
    s.decode_photo = &decode_photo_file;
    a = load_assets(s, "", {}, src);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error, "cannot load /nowhere/house.jpg: No such file or directory");
}

}  // namespace
}  // namespace snow
