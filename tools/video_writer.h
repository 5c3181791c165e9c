// Writing a video through the ffmpeg program.
//
// Contract
// - open_video() starts ffmpeg (found on PATH) with ffmpeg_arguments() for
//   the request, writing to a new temporary file beside the video
//   (".NAME.part-XXXXXX.EXT", created exclusively in the same folder), and
//   starts feeding it the sound track: the tune from its first sample,
//   looped, cut at the length of `frames` video frames.
// - write_frame() hands ffmpeg one frame (width x height ARGB words).
// - finish() ends the input, waits for ffmpeg and, when it succeeded,
//   renames the temporary file to the video's name, replacing any file of
//   that name only then.
// - Every failure (ffmpeg missing, a folder that does not exist or cannot
//   be written, ffmpeg failing, `cancelled` turning true) gives false or
//   null and one line in `error` that names the video and the cause.
//   Whatever failed, and whenever the writer is destroyed before finish()
//   succeeded, ffmpeg is killed and waited for and the temporary file is
//   removed: no file is left under the video's name or beside it.
//
// Threads: one thread uses a writer; it runs threads of its own for the
// sound track and for ffmpeg's messages while it is open.
//
// The POSIX implementation (video_writer_posix.cpp) spawns ffmpeg with
// pipes on its descriptors 0 and 3; another system needs a file of its own
// that does the same with what it offers.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/sound.h"
#include "tools/video_format.h"

namespace snow {

struct video_request {
    std::string path;  // the video to write
    video_format format = video_format::mp4;
    int width = 0, height = 0;
    int fps = 30;
    long frames = 0;                   // video frames write_frame() will get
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
// frames (one sample per channel) it holds.
std::size_t sound_track_length(long frames, int fps, int rate);

}  // namespace snow
