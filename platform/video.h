// Video: writing frames and a sound track into a video file.
//
// Contract
// - format_for_name() picks the format from the file name's extension
//   (case does not matter): .mp4 (H.264 in yuv420p, AAC), .webm (VP9 in
//   yuv420p, Opus), .mkv (lossless: FFV1 in RGB, FLAC), .gif (no sound, a
//   palette made for the video); nothing for any other name. The yuv420p
//   videos are converted by one matrix and tagged with it in full (BT.709,
//   limited range), and the MP4 keeps every frame at least 40 dB (PSNR in
//   RGB) from the frames it was given. video_format_names
//   lists them for a message.
// - open_video() begins the video: it writes into a new temporary file
//   beside it (".NAME.part-XXXXXX.EXT", created exclusively in the same
//   folder), and the sound track is the tune from its first sample, looped,
//   cut at the length of `frames` video frames (sound_track_length()).
// - write_frame() adds one frame: width x height ARGB words, rows top first.
// - finish() completes the video and only then gives it its name,
//   replacing any file of that name.
// - Every failure (the encoder missing, a folder that does not exist or
//   cannot be written, a full disk, the encoder failing, `cancelled`
//   turning true) gives false or null and one line in `error` that names
//   the video and the cause. Whatever failed, and whenever the writer is
//   destroyed before finish() succeeded, the encoder is stopped and waited
//   for and the temporary file removed: nothing is left under the video's
//   name or beside it, and a file that had the name is as it was.
// - The writer changes nothing that is the whole process's: no signal's
//   disposition, not the umask. The temporary file is created with mode
//   0666, narrowed by the umask as any new file is. A write to an encoder
//   that has gone fails in the writing thread (SIGPIPE is held back in that
//   thread during the write and taken back), and becomes the error line.
// - What it needs from the rest of the program: the encoder is a child
//   process, waited for by its own id, so SIGCHLD must not be ignored nor
//   every child reaped elsewhere (the video would fail, "waiting for
//   ffmpeg"); and a descriptor the program opens without close-on-exec
//   while a video begins is inherited by the encoder.
//
// Ownership: the writer shares the request's sound (the whole decoded
// track, read by its sound thread until finish() or destruction); the frames
// are read during the call only.
// Threads: one thread uses a writer; the writer may run threads of its own
// (the sound track, the encoder's messages) while it is open.
//
// Implementations: platform/ffmpeg/ (the ffmpeg program through pipes; the
// part that starts it and talks to it is POSIX, writer_posix.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/sound.h"

namespace snow {

enum class video_format { mp4, webm, mkv, gif };

extern const char* const video_format_names;

std::optional<video_format> format_for_name(const std::string& path);

// Whether the format carries a sound track.
bool has_sound(video_format f);

struct video_request {
    std::string path;  // the video to write
    video_format format = video_format::mp4;
    int width = 0, height = 0;
    int fps = 30;                      // video frames a second
    long frames = 0;                   // frames write_frame() will get
    std::shared_ptr<const pcm> sound;  // the tune; null or empty for none
    std::function<bool()> cancelled;   // polled while waiting; may be empty
};

class video_writer {
public:
    virtual ~video_writer() = default;
    virtual bool write_frame(const std::uint32_t* argb) = 0;
    virtual bool finish() = 0;
    virtual const std::string& error() const = 0;
};

std::unique_ptr<video_writer> open_video(const video_request& request, std::string& error);

// The sound track of `frames` video frames at `fps`: how many sample
// frames (one sample per channel) it holds at `rate`, to the nearest.
std::size_t sound_track_length(long frames, int fps, int rate);

}  // namespace snow
