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

struct name_case {
    const char* path;
    std::optional<video_format> want;
};

void PrintTo(const name_case& c, std::ostream* os) { *os << "'" << c.path << "'"; }

class FormatForName : public ::testing::TestWithParam<name_case> {};

TEST_P(FormatForName, ByTheLastExtensionOfTheFileName) { EXPECT_EQ(format_for_name(GetParam().path), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Names, FormatForName,
                         ::testing::Values(name_case{"snow.mp4", video_format::mp4},
                                           name_case{"/tmp/Snow.MP4", video_format::mp4},
                                           name_case{"a.b.webm", video_format::webm},
                                           name_case{"x.mkv", video_format::mkv}, name_case{"x.Gif", video_format::gif},
                                           name_case{"x.mov", std::nullopt}, name_case{"mp4", std::nullopt},
                                           name_case{".mp4", std::nullopt}, name_case{"dir/.mp4", std::nullopt},
                                           name_case{"dir.mp4/snow", std::nullopt},
                                           name_case{"snow.mp4.txt", std::nullopt}, name_case{"", std::nullopt}));

struct length_case {
    long frames;
    int fps, rate;
    std::size_t want;
};

void PrintTo(const length_case& c, std::ostream* os) {
    *os << c.frames << " frames at " << c.fps << " fps, " << c.rate << " Hz";
}

class SoundTrackLength : public ::testing::TestWithParam<length_case> {};

// The samples of `frames` video frames, rounded to the nearest sample.
TEST_P(SoundTrackLength, RoundsToTheNearestSample) {
    const length_case& c = GetParam();
    EXPECT_EQ(sound_track_length(c.frames, c.fps, c.rate), c.want);
}

INSTANTIATE_TEST_SUITE_P(Lengths, SoundTrackLength,
                         ::testing::Values(length_case{30, 30, 44100, 44100}, length_case{1, 30, 44100, 1470},
                                           length_case{1, 7, 10, 1},  // 1.43
                                           length_case{1, 3, 2, 1},   // 0.67, not 0
                                           length_case{5, 3, 1, 2},   // 1.67, not 1
                                           length_case{3, 2, 1, 2},   // 1.5 rounds up
                                           length_case{0, 30, 44100, 0}, length_case{10, 0, 44100, 0},
                                           length_case{10, 30, 0, 0}));

bool has(const std::vector<std::string>& a, std::initializer_list<const char*> run) {
    const std::vector<std::string> want(run.begin(), run.end());
    return std::search(a.begin(), a.end(), want.begin(), want.end()) != a.end();
}

TEST(FfmpegArguments, EachFormatAsItIsMeant) {
    const video_stream with_sound{1024, 768, 30, 44100, 2};
    const video_stream silent{1024, 768, 30, 0, 0};
    for (video_format f : {video_format::mp4, video_format::webm, video_format::mkv, video_format::gif}) {
        SCOPED_TRACE(int(f));
        const auto a = ffmpeg_arguments(f, with_sound, "-out.x");
        EXPECT_EQ(a.front(), "ffmpeg");
        // The name is a file's, whatever it looks like: never an option.
        EXPECT_EQ(a.back(), "file:-out.x");
        EXPECT_TRUE(has(a, {"-video_size", "1024x768", "-framerate", "30", "-i", "pipe:0"}));
        // The sound from descriptor 3, except in a format without sound.
        EXPECT_EQ(has(a, {"-i", "pipe:3"}), f != video_format::gif);
        EXPECT_FALSE(has(ffmpeg_arguments(f, silent, "x"), {"-i", "pipe:3"}));
        // The lossy formats convert by one matrix and say which.
        const bool yuv = f == video_format::mp4 || f == video_format::webm;
        EXPECT_EQ(
            has(a, {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"}),
            yuv);
        EXPECT_EQ(std::any_of(a.begin(), a.end(),
                              [](const std::string& s) {
                                  return s.find("out_color_matrix=bt709:out_range=tv") != std::string::npos;
                              }),
                  yuv);
    }
    EXPECT_TRUE(has(ffmpeg_arguments(video_format::mkv, with_sound, "x"), {"-c:v", "ffv1"}));
    EXPECT_TRUE(has(ffmpeg_arguments(video_format::mp4, with_sound, "x"), {"-c:v", "libx264"}));
}

}  // namespace
}  // namespace snow
