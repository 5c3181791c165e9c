// The video writer's choices that need no ffmpeg: the format from the
// name, the sound track's length, and the arguments ffmpeg is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ffmpeg/arguments.h"
#include "platform/video.h"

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
    Cases, FormatForName,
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
                    name_case{"a.b.webm", video_format::webm}, name_case{"x.mov", std::nullopt},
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

INSTANTIATE_TEST_SUITE_P(Cases, SoundTrackLength,
                         testing::Values(length_case{1800, 30, 44100, 2646000},  // a minute
                                         length_case{30, 30, 44100, 44100}, length_case{1, 30, 44100, 1470},
                                         length_case{36, 30, 22050, 26460},
                                         // Fractions below a half go down, from a half up.
                                         length_case{1, 3, 10, 3},          // 3.33
                                         length_case{2, 3, 10, 7},          // 6.67
                                         length_case{1, 24, 44100, 1838},   // 1837.5
                                         length_case{7, 24, 44100, 12863},  // 12862.5
                                         length_case{1, 7, 48000, 6857},    // 6857.14
                                         length_case{1, 7, 10, 1},          // 1.43
                                         length_case{1, 3, 2, 1},           // 0.67, not 0
                                         length_case{5, 3, 1, 2},           // 1.67, not 1
                                         length_case{3, 2, 1, 2},           // 1.5
                                         // A long video: no overflow on the way.
                                         length_case{1000000000, 1, 48000, 48000000000000},
                                         length_case{2147483647, 1000, 192000, 412316860224},  // 412316860223.8
                                         // Nothing to make.
                                         length_case{0, 30, 44100, 0}, length_case{-5, 30, 44100, 0},
                                         length_case{10, 0, 44100, 0}, length_case{10, 30, 0, 0}));

// ---- ffmpeg's arguments ---------------------------------------------------------------

// The value after the last `flag` in `a` (ffmpeg takes the last one given
// for an output), or nothing.
std::optional<std::string> value_of(const std::vector<std::string>& a, const std::string& flag) {
    std::optional<std::string> v;
    for (std::size_t i = 0; i + 1 < a.size(); ++i)
        if (a[i] == flag) v = a[i + 1];
    return v;
}

bool holds(const std::vector<std::string>& a, const std::string& s) {
    return std::find(a.begin(), a.end(), s) != a.end();
}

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
        for (const char* part :
             {"out_color_matrix=bt709", "out_range=tv", "out_h_chr_pos=128", "out_v_chr_pos=128", "format=yuv420p"}) {
            EXPECT_NE(filter->find(part), std::string::npos) << *filter;
        }
        EXPECT_EQ(value_of(a, "-colorspace"), "bt709");
        EXPECT_EQ(value_of(a, "-color_primaries"), "bt709");
        EXPECT_EQ(value_of(a, "-color_trc"), "bt709");
        EXPECT_EQ(value_of(a, "-color_range"), "tv");
        EXPECT_EQ(value_of(a, "-chroma_sample_location"), "center");
    } else {
        EXPECT_FALSE(filter);
        EXPECT_FALSE(value_of(a, "-colorspace"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FfmpegArguments,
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

}  // namespace
}  // namespace snow
