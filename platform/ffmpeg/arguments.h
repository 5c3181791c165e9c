// How the ffmpeg program makes each video format (platform/video.h).
//
// Contract
// - ffmpeg_arguments() is the whole argument vector, program name first,
//   that has ffmpeg read raw frames from its standard input and, unless the
//   format is silent or there is no sound, 16-bit little-endian PCM from its
//   file descriptor 3, and write `output` in the format. The frames are the
//   compositor's ARGB words as they lie in this machine's memory
//   (argb_pixel_format()). It is passed to the program as it is: nothing
//   goes through a shell, and `output` is taken as a file name whatever it
//   looks like.
#pragma once

#include <string>
#include <vector>

#include "platform/video.h"

namespace snow {

struct video_stream {
    int width = 0, height = 0;
    int fps = 30;         // video frames a second
    int sample_rate = 0;  // 0: no sound track
    int channels = 0;     // 1 or 2
};

std::vector<std::string> ffmpeg_arguments(video_format f, const video_stream& s, const std::string& output);

// The raw pixel format, in ffmpeg's words, of ARGB words in this machine's
// memory.
const char* argb_pixel_format();

}  // namespace snow
