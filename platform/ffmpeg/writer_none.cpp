// The video writer (platform/video.h) where the ffmpeg program cannot be
// started with pipes yet: every video is refused, at once, in one line.
//
// A Windows writer would start ffmpeg.exe with CreateProcessW (its standard
// input and error on inherited pipe handles, the sound track on a named pipe
// it opens as its second input, since it has no descriptor 3 there), in a
// new process group and a job object that ends it with this program; write
// the temporary file by a wide name created with CREATE_NEW, replace the
// video with MoveFileExW(MOVEFILE_REPLACE_EXISTING), and stop ffmpeg with
// TerminateProcess on every failure.
#include "platform/video.h"

namespace snow {

std::unique_ptr<video_writer> open_video(const video_request& request, std::string& error) {
    error = "cannot write " + request.path +
            ": videos are not made on this system yet; write the frames with --every and give them to ffmpeg";
    return nullptr;
}

}  // namespace snow
