// The video writer against small stand-ins for ffmpeg (shell scripts put
// first on PATH) that end in each way ffmpeg can; no ffmpeg needed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/video.h"
#include "tests/fixtures.h"

namespace snow {
namespace {

// ---- the writer against stand-ins for ffmpeg -------------------------------------------

// Each stand-in takes the arguments ffmpeg would and ends its own way. The
// output is the last argument, after "file:".
const char* const stand_in_head =
    "#!/bin/sh\n"
    "for a; do out=$a; done\n"
    "out=${out#file:}\n";

// Reads both pipes to their ends, as ffmpeg does before it finishes.
const char* const reads_everything = "cat <&3 >/dev/null & cat >/dev/null; wait\n";

class Writer : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fixtures::temp_dir();
        bin_ = dir_ + "/bin";
        std::filesystem::create_directory(bin_);
        std::filesystem::create_directory(dir_ + "/out");
        const char* path = std::getenv("PATH");
        old_path_ = path ? path : "";
        setenv("PATH", (bin_ + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        std::filesystem::remove_all(dir_);
    }

    void stand_in(const std::string& body) {
        const std::string path = bin_ + "/ffmpeg";
        const std::string text = stand_in_head + body;
        fixtures::write_bytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
        ::chmod(path.c_str(), 0755);
    }

    // A one-second MKV of 64 x 48 at 10 frames a second, with a short mono
    // tune.
    video_request request() const {
        video_request r;
        r.path = dir_ + "/out/snow.mkv";
        r.format = video_format::mkv;
        r.width = 64;
        r.height = 48;
        r.fps = 10;
        r.frames = 10;
        auto tune = std::make_shared<pcm>();
        tune->rate = 8000;
        tune->channels = 1;
        tune->samples.assign(800, 1000);
        r.sound = tune;
        return r;
    }

    // Writes every frame; false at the first refused.
    static bool write_frames(video_writer& w, const video_request& r, long count) {
        const std::vector<std::uint32_t> frame(std::size_t(r.width) * r.height, 0xFF336699u);
        for (long i = 0; i < count; ++i)
            if (!w.write_frame(frame.data())) return false;
        return true;
    }

    std::vector<std::string> left_in_out() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_ + "/out")) names.push_back(e.path().filename());
        return names;
    }

    std::string dir_, bin_, old_path_;
};

TEST_F(Writer, CompleteVideoTakesItsNameWithTheUsualMode) {
    stand_in(std::string(reads_everything) + "echo video >\"$out\"\n");
    const mode_t old_mask = ::umask(027);
    std::string error;
    const video_request r = request();
    auto w = open_video(r, error);
    ::umask(old_mask);
    ASSERT_TRUE(w) << error;
    ASSERT_TRUE(write_frames(*w, r, r.frames)) << w->error();
    ASSERT_TRUE(w->finish()) << w->error();
    EXPECT_EQ(left_in_out(), std::vector<std::string>{"snow.mkv"});
    struct stat st {};
    ASSERT_EQ(::stat(r.path.c_str(), &st), 0);
    // As any new file made under that umask.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    const auto bytes = fixtures::read_bytes(r.path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "video\n");
}

TEST_F(Writer, LeavesTheProcessSignalsAsTheyWere) {
    stand_in(std::string(reads_everything) + "echo video >\"$out\"\n");
    std::string error;
    const video_request r = request();
    auto w = open_video(r, error);
    ASSERT_TRUE(w) << error;
    ASSERT_TRUE(write_frames(*w, r, r.frames));
    ASSERT_TRUE(w->finish()) << w->error();
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "SIGPIPE's disposition was changed";
}

struct failure_case {
    const char* name;
    const char* stand_in;  // after the head
    const char* says;      // in the error line; {video} is the video's name
    bool fails_in_finish;  // every frame taken, finish() refuses
};

void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

class WriterFailure : public Writer, public testing::WithParamInterface<failure_case> {};

// However ffmpeg ends, the error names the video and what happened, nothing
// is left under the name or beside it, and this program lives on (a reader
// that went away is no SIGPIPE here).
TEST_P(WriterFailure, NamesTheVideoAndLeavesNothing) {
    const failure_case& c = GetParam();
    stand_in(c.stand_in);
    std::string error;
    video_request r = request();
    r.frames = 2000;  // more than a pipe holds
    auto w = open_video(r, error);
    ASSERT_TRUE(w) << error;
    const bool all_taken = write_frames(*w, r, r.frames);
    EXPECT_EQ(all_taken, c.fails_in_finish) << w->error();
    if (all_taken) {
        EXPECT_FALSE(w->finish());
    }
    const std::string said = w->error();
    EXPECT_EQ(said.rfind("cannot write " + r.path + ": ", 0), 0u) << said;
    std::string says = c.says;
    if (says.find("{video}") != std::string::npos) says.replace(says.find("{video}"), 7, r.path);
    EXPECT_NE(said.find(says), std::string::npos) << said;
    EXPECT_EQ(said.find(".part-"), std::string::npos) << "the temporary name shows: " << said;
    EXPECT_EQ(said.find('\n'), std::string::npos) << said;
    EXPECT_TRUE(left_in_out().empty()) << left_in_out().front();
    sigset_t pending;
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_NE(sigismember(&pending, SIGPIPE), 1) << "a SIGPIPE is left waiting";
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterFailure,
                         testing::Values(
                             // Takes everything, writes part of the video, then fails: only its
                             // exit status tells.
                             failure_case{"fails_at_the_end",
                                          "cat <&3 >/dev/null & cat >/dev/null; wait\n"
                                          "echo partial >\"$out\"\n"
                                          "echo '[libx264 @ 0x1] the encoder gave up' >&2\n"
                                          "exit 1\n",
                                          "ffmpeg failed (exit status 1): [libx264 @ 0x1] the encoder gave up", true},
                             failure_case{"killed_at_the_end",
                                          "cat <&3 >/dev/null & cat >/dev/null; wait\nkill -9 $$\n",
                                          "ffmpeg failed (signal 9)", true},
                             // Refuses at once, reading nothing.
                             failure_case{"quits_at_once",
                                          "echo \"$out: Invalid argument\" >&2\n"
                                          "exit 1\n",
                                          "ffmpeg stopped: {video}: Invalid argument", false},
                             // Takes the frames but not the sound track, and exits 0.
                             failure_case{"takes_no_sound", "exec 3<&-\ncat >/dev/null\necho video >\"$out\"\n",
                                          "ffmpeg did not take the whole sound track", true}));

TEST_F(Writer, WithoutFfmpegSaysWhereItIs) {
    setenv("PATH", bin_.c_str(), 1);  // empty: no ffmpeg
    std::string error;
    const video_request r = request();
    EXPECT_FALSE(open_video(r, error));
    EXPECT_EQ(error, "cannot write " + r.path + ": ffmpeg is not installed (it is in Debian's package ffmpeg)");
    EXPECT_TRUE(left_in_out().empty());
}

}  // namespace
}  // namespace snow
