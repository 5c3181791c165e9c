// The record tool, run as a user runs it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/offscreen/offscreen.h"
#include "scene/asset_files.h"
#include "scene/scene.h"
#include "tests/fixtures.h"
#include "tests/record_run.h"
#include "tests/scene_rig.h"

namespace snow {
namespace {

// Runs the record tool as a separate process, mostly through the shell by run_record, then judges
// it by its exit status, its stderr and the files it leaves. The main test repeats the same run in
// this process with a scene_rig and compares pictures, grid and flakes with what the tool wrote.
// Others cover repeatability, zero frames and refused options. The last two stop the tool part
// way, by a signal and by a file size limit, and share expect_only_whole_files to check what is
// left.
const std::string& record = fixtures::record_tool;
using fixtures::outcome;
using fixtures::run_record;

// One asset folder serves the whole suite, because writing 1024 x 768 assets for each test would
// be repeated work. Rows 500 to 509 of its matte are blocked and it holds no tune. Tests only read
// from it and send their output to folders of their own.
class Record : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        assets_ = new std::string(fixtures::write_assets(fixtures::small_assets(1024, 768, 500, 510), false));
    }
    static std::string* assets_;
};
std::string* Record::assets_ = nullptr;

TEST_F(Record, WritesTheStateItReached) {
    // Neither level of this path is made here, so the tool has to create both.
    const std::string out = fixtures::temp_dir() + "/new/sub";
    const auto r = run_record("--assets " + *assets_ + " --frames 300 --out " + out + " --every 100");
    ASSERT_EQ(r.status, 0) << r.err;

    // The same run in this process.
    fixtures::scene_rig rig(1024, 768);
    // The folder has no tune, and start_up fails when it is asked to open one that is missing.
    rig.s.open_tune = nullptr;
    offscreen_display& screen = rig.screen;
    auto sc = start_up(rig.s, *assets_);
    ASSERT_TRUE(sc) << sc.error;
    for (int i = 0; i < 300; ++i) draw_frame(*sc, screen);
    sc->world.flakes();

    auto frame = decode_pixmap_file(out + "/frame.png");
    ASSERT_TRUE(frame) << frame.error;
    // PNG loses nothing, so the pixels can be compared exactly with the screen's.
    EXPECT_EQ(frame->channels, 3);
    EXPECT_EQ(frame->pixels, screen.snapshot().pixels);

    auto background = decode_pixmap_file(out + "/background.png");
    ASSERT_TRUE(background) << background.error;
    EXPECT_EQ(background->channels, sc->world.background.channels);
    EXPECT_EQ(background->pixels, sc->world.background.pixels);

    // The grid is saved as one grey channel at display size: 255 for a blocked cell, 0 for a free
    // one.
    auto grid = decode_pixmap_file(out + "/grid.png");
    ASSERT_TRUE(grid) << grid.error;
    ASSERT_EQ(grid->channels, 1);
    ASSERT_EQ(grid->width, 1024);
    ASSERT_EQ(grid->height, 768);
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) ASSERT_EQ(grid->at(x, y)[0], sc->world.grid.at(x, y) ? 255 : 0) << x << "," << y;

    // Every field reads back to the same value.
    std::ifstream flakes(out + "/flakes.txt");
    // Counts the flakes read. The bound check inside the loop catches a file with too many lines
    // before the list is indexed, and the comparison after it catches one with too few or one
    // where parsing stopped early.
    std::size_t n = 0;
    float x, y, dirx, diry, style, sinus;
    int col;
    while (flakes >> x >> y >> col >> dirx >> diry >> style >> sinus) {
        ASSERT_LT(n, sc->world.flake_count());
        // n moves on here, so the failure message below counts flakes from 1.
        const snowflake& f = sc->world.flakes()[n++];
        ASSERT_TRUE(x == f.x && y == f.y && col == f.col && dirx == f.dirx && diry == f.diry && style == f.style &&
                    sinus == f.sinus)
            << "flake " << n;
    }
    EXPECT_EQ(n, sc->world.flake_count());
    EXPECT_GT(n, 1000u);

    // --every 100 over 300 frames: three numbered frames, the last one the
    // final frame.
    for (int k = 1; k <= 3; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06d.png", k);
        auto p = decode_pixmap_file(out + name);
        ASSERT_TRUE(p) << name << ": " << p.error;
        EXPECT_EQ(p->width, 1024);
    }
    EXPECT_FALSE(decode_pixmap_file(out + "/frame-000004.png"));
    EXPECT_EQ(fixtures::read_bytes(out + "/frame-000003.png"), fixtures::read_bytes(out + "/frame.png"));
}

// The two runs are separate processes, so anything that varied from one process to the next, such
// as a time-based seed, would show up as differing bytes.
TEST_F(Record, TwoRunsWriteTheSameBytes) {
    const std::string a = fixtures::temp_dir(), b = fixtures::temp_dir();
    ASSERT_EQ(run_record("--assets " + *assets_ + " --frames 200 --out " + a).status, 0);
    ASSERT_EQ(run_record("--assets " + *assets_ + " --frames 200 --out " + b).status, 0);
    for (const char* f : {"/frame.png", "/background.png", "/grid.png", "/flakes.txt"}) {
        EXPECT_EQ(fixtures::read_bytes(a + f), fixtures::read_bytes(b + f)) << f;
    }
}

TEST_F(Record, ZeroFramesIsTheStateAfterStartUp) {
    const std::string out = fixtures::temp_dir();
    ASSERT_EQ(run_record("--assets " + *assets_ + " --frames 0 --out " + out).status, 0);
    auto grid = decode_pixmap_file(out + "/grid.png");
    ASSERT_TRUE(grid);
    // Row 505 lies inside the blocked band of 500 to 509 and row 499 is the free row just above
    // it.
    EXPECT_EQ(grid->at(3, 505)[0], 255);
    EXPECT_EQ(grid->at(3, 499)[0], 0);
    EXPECT_EQ(fixtures::read_bytes(out + "/flakes.txt").size(), 0u);
}

TEST_F(Record, BadOptionsAndAssetsSayWhy) {
    struct bad {
        std::string args;
        std::string says;
    };
    const std::string out = fixtures::temp_dir();
    // The inner quotes survive into the shell, so ' 5' reaches the tool with its space. Lengths
    // are chosen to fall just short: 0.0004 s at 1000 fps is 0.4 of a frame, 0.01 s at 30 fps is
    // 0.3, and 3 frames never reach the first multiple of 4. The 64-bit maximum given to --every
    // must pass that option's own check and be refused later as too many frames.
    const std::vector<bad> cases = {
        {"--frames", "--frames needs"},
        {"--frames -3", "--frames needs"},
        {"--frames ten", "--frames needs"},
        {"--every 0", "--every needs"},
        {"--colour blue", "unknown option '--colour'"},
        {"--assets " + out + " --out " + out,
         std::string("cannot load ") + asset_files::picture + ": No such file or directory"},
        {"--assets " + *assets_ + " --out /proc/nope", "cannot create the output directory"},
        {"--seconds 0 --video " + out + "/a.mkv", "--seconds needs"},
        {"--seconds 1e400 --video " + out + "/a.mkv", "--seconds needs"},
        {"--frames 30 --seconds 1 --video " + out + "/a.mkv", "--frames or --seconds, not both"},
        {"--fps 0 --video " + out + "/a.mkv", "--fps needs"},
        {"--fps 1001 --video " + out + "/a.mkv", "--fps needs a whole number from 1 to 1000"},
        // 1000 is taken: what stops this one is its length.
        {"--fps 1000 --seconds 0.0004 --video " + out + "/a.mkv", "--seconds is less than one video frame"},
        {"--fps +30 --video " + out + "/a.mkv", "--fps needs"},
        {"--frames \" 5\"", "--frames needs"},
        {"--frames +5", "--frames needs"},
        {"--every 5x", "--every needs"},
        {"--fps ' 5' --video " + out + "/a.mkv", "--fps needs"},
        {"--fps 5x --video " + out + "/a.mkv", "--fps needs"},
        {"--fps '' --video " + out + "/a.mkv", "--fps needs"},
        {"--fpsX60 --video " + out + "/a.mkv", "unknown option '--fpsX60'"},
        {"--frames 99999999999999999999", "--frames needs"},
        {"--every +2", "--every needs"},
        {"--seconds ' 1' --video " + out + "/a.mkv", "--seconds needs"},
        {"--seconds +1 --video " + out + "/a.mkv", "--seconds needs"},
        {"--seconds 10000 --every 9223372036854775807 --video " + out + "/a.mkv", "too many frames"},
        {"--video", "--video needs"},
        {"--frames 3 --every 4 --video " + out + "/a.mkv", "the video would have no frames"},
        {"--seconds 0.01 --fps 30 --video " + out + "/a.mkv", "less than one video frame"},
        {"--video " + out + "/a.mov", "cannot tell the format of " + out + "/a.mov"},
        {"--video " + out + "/mkv", "cannot tell the format"},
    };
    for (const bad& c : cases) {
        const auto r = run_record(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    }
    EXPECT_EQ(run_record("--help").status, 0);
}

std::string read_text(const std::string& path) {
    const std::vector<std::uint8_t> b = fixtures::read_bytes(path);
    return std::string(b.begin(), b.end());
}

// Lists the names in a folder, leaving out only "." and "..". Other names that start with a dot
// are kept, so a hidden leftover is seen too. A folder that cannot be opened gives an empty list.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' || (std::string(e->d_name) != "." && std::string(e->d_name) != ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Every file left in `dir` is a whole PNG or flakes.txt: no temporary file
// beside them, no picture cut short.
void expect_only_whole_files(const std::string& dir) {
    for (const std::string& name : files_in(dir)) {
        EXPECT_EQ(name.find(".part-"), std::string::npos) << "left behind: " << name;
        // The length test comes first because size() - 4 would wrap round for a shorter name and
        // compare would throw.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
            auto p = decode_pixmap_file(dir + "/" + name);
            EXPECT_TRUE(p) << name << ": " << p.error;
        }
    }
}

TEST_F(Record, CtrlCStopsBetweenFilesAndLeavesOnlyWholeOnes) {
    const std::string out = fixtures::temp_dir(), errfile = out + "-stderr";
    // Forked and executed directly, with no shell between, so pid is the tool itself: the signal
    // goes to it and waitpid gives its own status.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The error file sits beside the output folder, not in it, so it is not counted among the
        // tool's files.
        std::freopen(errfile.c_str(), "w", stderr);
        execl(record.c_str(), record.c_str(), "--assets", assets_->c_str(), "--frames", "100000", "--every", "1",
              "--out", out.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit keeps the child from going on to run the rest of the
        // tests.
        _exit(127);
    }
    // Stopped while it writes one picture after another.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Four entries show that the tool is well into its run. The deadline keeps a tool that writes
    // nothing from hanging the test, and the checks below then report it.
    while (files_in(out).size() < 4 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "it must end by itself, not die of the signal";
    // By shell convention a program ended by a signal reports 128 plus its number, here 128 + 2 =
    // 130.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_NE(read_text(errfile).find("interrupted after"), std::string::npos) << read_text(errfile);
    expect_only_whole_files(out);
    EXPECT_FALSE(decode_pixmap_file(out + "/frame.png")) << "the run's last frame is never reached";
}

TEST_F(Record, AFileThatCannotBeWrittenWholeIsNamedAndLeavesNothing) {
    // Files above two blocks refused, as on a disk that is full: the write
    // fails (EFBIG) rather than the process dying of SIGXFSZ.
    const std::string out = fixtures::temp_dir();
    const std::string errfile = out + "-stderr";
    // An ignored signal stays ignored across exec, as does the size limit, so both apply to the
    // tool. exec also makes the status that of the tool. The limit covers the error file as well,
    // which a single line fits within.
    const std::string cmd = "sh -c \"trap '' XFSZ; ulimit -f 2; exec '" + record + "' --assets " + *assets_ +
                            " --frames 10 --out " + out + "\" >/dev/null 2>'" + errfile + "'";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    const std::string err = read_text(errfile);
    EXPECT_NE(err.find("snowscene-record: cannot write " + out + "/frame.png: File too large"), std::string::npos)
        << err;
    // One failed write must give one message, with no further complaints about the files after it.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
    expect_only_whole_files(out);
    EXPECT_FALSE(decode_pixmap_file(out + "/frame.png"));
}

}  // namespace
}  // namespace snow
