// The video formats the record tool writes, and how ffmpeg makes each.
//
// Contract
// - format_for_name() picks the format from the file name's extension
//   (case does not matter): .mp4, .webm, .mkv or .gif; nothing for any
//   other name. video_format_names lists them for a message.
// - ffmpeg_arguments() is the whole argument vector (program name first)
//   that has ffmpeg read raw frames from its standard input and, unless the
//   format is silent or there is no sound, 16-bit little-endian PCM from
//   file descriptor 3, and write `output` in that format. The frames are
//   the compositor's ARGB words as they lie in memory on this machine.
//   Nothing in it goes through a shell.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace snow {

enum class video_format { mp4, webm, mkv, gif };

extern const char* const video_format_names;

std::optional<video_format> format_for_name(const std::string& path);

// Whether the format carries a sound track.
bool has_sound(video_format f);

struct video_stream {
    int width = 0, height = 0;
    int fps = 30;             // video frames a second
    int sample_rate = 0;      // 0: no sound track
    int channels = 0;         // 1 or 2
};

std::vector<std::string> ffmpeg_arguments(video_format f, const video_stream& s, const std::string& output);

// The raw pixel format, in ffmpeg's words, of ARGB words in this machine's
// memory.
const char* argb_pixel_format();

}  // namespace snow
