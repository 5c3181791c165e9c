// Videos without ffmpeg: the format a name picks, the sound track's length,
// ffmpeg's arguments, and the writer against small stand-ins for ffmpeg
// (shell scripts put first on PATH) that end in each way ffmpeg can.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ffmpeg/arguments.h"
#include "platform/video.h"
#include "tests/fixtures.h"

namespace snow {
namespace {

// ---- the format a name picks ---------------------------------------------------

struct name_case {
    const char* path;
    std::optional<video_format> format;
};

void PrintTo(const name_case& c, std::ostream* os) { *os << "'" << c.path << "'"; }

class FormatForName : public testing::TestWithParam<name_case> {};

TEST_P(FormatForName, Picks) { EXPECT_EQ(format_for_name(GetParam().path), GetParam().format); }

INSTANTIATE_TEST_SUITE_P(
    Table, FormatForName,
    testing::Values(name_case{"snow.mp4", video_format::mp4}, name_case{"snow.webm", video_format::webm},
                    name_case{"snow.mkv", video_format::mkv}, name_case{"snow.gif", video_format::gif},
                    // Case does not matter; the last extension counts.
                    name_case{"SNOW.MP4", video_format::mp4}, name_case{"a.WebM", video_format::webm},
                    name_case{"snow.gif.mkv", video_format::mkv}, name_case{"snow.mkv.part", std::nullopt},
                    // The name's extension, not a folder's.
                    name_case{"/tmp/out.mp4/snow.gif", video_format::gif}, name_case{"out.mp4/snow", std::nullopt},
                    name_case{"out.mp4/", std::nullopt},
                    // A hidden file's name is not its extension.
                    name_case{".mp4", std::nullopt}, name_case{"dir/.mkv", std::nullopt},
                    name_case{"mp4", std::nullopt}, name_case{"snow.", std::nullopt},
                    name_case{"snow.avi", std::nullopt}, name_case{"snow.mp4 ", std::nullopt},
                    name_case{"", std::nullopt}));

// ---- the sound track's length ------------------------------------------------------

struct length_case {
    long frames;
    int fps, rate;
    std::size_t samples;
};

void PrintTo(const length_case& c, std::ostream* os) {
    *os << c.frames << " frames at " << c.fps << " fps, " << c.rate << " Hz";
}

class SoundTrackLength : public testing::TestWithParam<length_case> {};

TEST_P(SoundTrackLength, IsTheNearestSampleFrame) {
    const length_case& c = GetParam();
    EXPECT_EQ(sound_track_length(c.frames, c.fps, c.rate), c.samples);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SoundTrackLength,
    testing::Values(length_case{1800, 30, 44100, 2646000},  // a minute
                    length_case{36, 30, 22050, 26460},
                    // Fractions below a half go down, from a half up.
                    length_case{1, 3, 10, 3},    // 3.33
                    length_case{2, 3, 10, 7},    // 6.67
                    length_case{1, 24, 44100, 1838},  // 1837.5
                    length_case{7, 24, 44100, 12863},  // 12862.5
                    length_case{1, 7, 48000, 6857},  // 6857.14
                    // A long video: no overflow on the way.
                    length_case{1000000000, 1, 48000, 48000000000000},
                    length_case{2147483647, 1000, 192000, 412316860224},  // 412316860223.8
                    // Nothing to make.
                    length_case{0, 30, 44100, 0}, length_case{-5, 30, 44100, 0}, length_case{10, 0, 44100, 0},
                    length_case{10, 30, 0, 0}));

// ---- ffmpeg's arguments ---------------------------------------------------------------

// The value after the last `flag` in `a` (ffmpeg takes the last one given
// for an output), or nothing.
std::optional<std::string> value_of(const std::vector<std::string>& a, const std::string& flag) {
    std::optional<std::string> v;
    for (std::size_t i = 0; i + 1 < a.size(); ++i)
        if (a[i] == flag) v = a[i + 1];
    return v;
}

bool holds(const std::vector<std::string>& a, const std::string& s) { return std::find(a.begin(), a.end(), s) != a.end(); }

struct format_case {
    video_format format;
    const char* video_codec;  // nullptr: none named (the GIF's filter)
    const char* sound_codec;  // nullptr: silent
    const char* muxer;
    bool yuv;  // converted to yuv420p, then tagged
};

void PrintTo(const format_case& c, std::ostream* os) { *os << c.muxer; }

class FfmpegArguments : public testing::TestWithParam<format_case> {};

TEST_P(FfmpegArguments, ReadThePipesAndWriteTheFormat) {
    const format_case& c = GetParam();
    video_stream s;
    s.width = 1024;
    s.height = 768;
    s.fps = 25;
    s.sample_rate = 22050;
    s.channels = 1;
    const auto a = ffmpeg_arguments(c.format, s, "out/snow.x");
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.front(), "ffmpeg");
    // The frames on standard input, as they lie in memory.
    EXPECT_EQ(value_of(a, "-video_size"), "1024x768");
    EXPECT_EQ(value_of(a, "-framerate"), "25");
    EXPECT_TRUE(holds(a, argb_pixel_format()));
    const auto first_input = std::find(a.begin(), a.end(), "-i");
    ASSERT_NE(first_input, a.end());
    EXPECT_EQ(*(first_input + 1), "pipe:0");
    // The sound on descriptor 3, at its own rate and channels, where the
    // format has sound.
    EXPECT_EQ(holds(a, "pipe:3"), c.sound_codec != nullptr);
    if (c.sound_codec) {
        EXPECT_EQ(value_of(a, "-ar"), "22050");
        EXPECT_EQ(value_of(a, "-ac"), "1");
        EXPECT_TRUE(holds(a, "1:a"));
    }
    EXPECT_EQ(value_of(a, "-c:v"), c.video_codec ? std::optional<std::string>(c.video_codec) : std::nullopt);
    EXPECT_EQ(value_of(a, "-c:a"), c.sound_codec ? std::optional<std::string>(c.sound_codec) : std::nullopt);
    EXPECT_EQ(value_of(a, "-f"), c.muxer);
    EXPECT_EQ(a.back(), "file:out/snow.x");

    // One matrix, the one the video is tagged with: BT.709 in limited range,
    // sRGB's primaries and transfer, chroma at the centre of each 2 x 2.
    const auto filter = value_of(a, "-vf");
    if (c.yuv) {
        ASSERT_TRUE(filter);
        for (const char* part : {"out_color_matrix=bt709", "out_range=tv", "out_h_chr_pos=128", "out_v_chr_pos=128",
                                 "format=yuv420p"}) {
            EXPECT_NE(filter->find(part), std::string::npos) << *filter;
        }
        EXPECT_EQ(value_of(a, "-colorspace"), "bt709");
        EXPECT_EQ(value_of(a, "-color_primaries"), "bt709");
        EXPECT_EQ(value_of(a, "-color_trc"), "iec61966-2-1");
        EXPECT_EQ(value_of(a, "-color_range"), "tv");
        EXPECT_EQ(value_of(a, "-chroma_sample_location"), "center");
    } else {
        EXPECT_FALSE(filter);
        EXPECT_FALSE(value_of(a, "-colorspace"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FfmpegArguments,
                         testing::Values(format_case{video_format::mp4, "libx264", "aac", "mp4", true},
                                         format_case{video_format::webm, "libvpx-vp9", "libopus", "webm", true},
                                         format_case{video_format::mkv, "ffv1", "flac", "matroska", false},
                                         format_case{video_format::gif, nullptr, nullptr, "gif", false}));

TEST(FfmpegArgumentsSound, NoRateNoSoundTrack) {
    video_stream s;
    s.width = 64;
    s.height = 48;
    for (video_format f : {video_format::mp4, video_format::webm, video_format::mkv}) {
        const auto a = ffmpeg_arguments(f, s, "snow");
        EXPECT_FALSE(holds(a, "pipe:3"));
        EXPECT_FALSE(value_of(a, "-c:a"));
        EXPECT_FALSE(holds(a, "1:a"));
    }
}

// Whatever the name looks like, it is the last argument and a file (not an
// option, a protocol, or words for a shell), and changes nothing else.
TEST(FfmpegArgumentsName, IsOneFileArgument) {
    video_stream s;
    s.width = 64;
    s.height = 48;
    auto plain = ffmpeg_arguments(video_format::mp4, s, "snow.mp4");
    plain.pop_back();
    for (const std::string name : {"-y", "-i", "http://host/x.mp4", "pipe:1", "a b;rm -rf ~.mp4", "$(x).gif", "-"}) {
        auto a = ffmpeg_arguments(video_format::mp4, s, name);
        EXPECT_EQ(a.back(), "file:" + name);
        a.pop_back();
        EXPECT_EQ(a, plain) << name;
    }
}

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

INSTANTIATE_TEST_SUITE_P(
    Table, WriterFailure,
    testing::Values(
        // Takes everything, writes part of the video, then fails: only its
        // exit status tells.
        failure_case{"fails_at_the_end",
                     "cat <&3 >/dev/null & cat >/dev/null; wait\n"
                     "echo partial >\"$out\"\n"
                     "echo '[libx264 @ 0x1] the encoder gave up' >&2\n"
                     "exit 1\n",
                     "ffmpeg failed (exit status 1): [libx264 @ 0x1] the encoder gave up", true},
        failure_case{"killed_at_the_end", "cat <&3 >/dev/null & cat >/dev/null; wait\nkill -9 $$\n",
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
