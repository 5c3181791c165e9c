#include "platform/ffmpeg/arguments.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace snow {

const char* const video_format_names =
    ".mp4 (H.264 and AAC), .webm (VP9 and Opus), .mkv (lossless FFV1 and FLAC), .gif";

std::optional<video_format> format_for_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "mp4") return video_format::mp4;
    if (ext == "webm") return video_format::webm;
    if (ext == "mkv") return video_format::mkv;
    if (ext == "gif") return video_format::gif;
    return std::nullopt;
}

bool has_sound(video_format f) { return f != video_format::gif; }

std::size_t sound_track_length(long frames, int fps, int rate) {
    if (frames <= 0 || fps <= 0 || rate <= 0) return 0;
    // Rounded to the nearest sample frame.
    return std::size_t((static_cast<long double>(frames) * rate + fps / 2) / fps);
}

const char* argb_pixel_format() {
    const std::uint32_t word = 0xFF000000u;
    unsigned char first;
    std::memcpy(&first, &word, 1);
    // Little-endian: B, G, R, A in memory; big-endian: A, R, G, B. The
    // alpha byte is always opaque and is not needed.
    return first == 0 ? "bgr0" : "0rgb";
}

namespace {

// The frames' RGB as yuv420p by one matrix, and the video tagged with it in
// full, so that players turn it back the same way instead of guessing by
// the picture's height: BT.709's matrix, primaries (sRGB's too) and
// transfer, in limited range (what players expect of such a video), and
// each chroma sample at the centre of its 2 x 2 pixels, where the scaler
// puts it.
void add_yuv420(std::vector<std::string>& a) {
    a.insert(a.end(), {"-vf",
                       "scale=out_color_matrix=bt709:out_range=tv:out_h_chr_pos=128:out_v_chr_pos=128:"
                       "flags=bicubic+accurate_rnd,format=yuv420p",
                       "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv",
                       "-chroma_sample_location", "center"});
}

}  // namespace

std::vector<std::string> ffmpeg_arguments(video_format f, const video_stream& s, const std::string& output) {
    std::vector<std::string> a = {"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-loglevel", "error", "-y"};
    a.insert(a.end(), {"-f", "rawvideo", "-pix_fmt", argb_pixel_format(), "-video_size",
                       std::to_string(s.width) + "x" + std::to_string(s.height), "-framerate", std::to_string(s.fps),
                       "-i", "pipe:0"});
    const bool sound = has_sound(f) && s.sample_rate > 0;
    if (sound) {
        a.insert(a.end(), {"-f", "s16le", "-ar", std::to_string(s.sample_rate), "-ac", std::to_string(s.channels), "-i",
                           "pipe:3"});
    }
    switch (f) {
        case video_format::mp4:
            // The quality keeps every frame at least 40 dB (PSNR in RGB) from
            // the frames as composed, decoded as the tags say; most of what is
            // lost is yuv420p's halved colour resolution around the flakes
            // (41.6 dB before any encoding), so x264 may add little. It gives
            // up visual tuning for fidelity (-tune psnr), and the colour planes,
            // where the flakes' edges lose most, get a finer quantiser.
            a.insert(a.end(), {"-map", "0:v", "-c:v", "libx264", "-preset", "medium", "-tune", "psnr", "-crf", "12",
                               "-x264-params", "chroma-qp-offset=-4"});
            add_yuv420(a);
            if (sound) a.insert(a.end(), {"-map", "1:a", "-c:a", "aac", "-b:a", "192k"});
            a.insert(a.end(), {"-movflags", "+faststart", "-f", "mp4"});
            break;
        case video_format::webm:
            a.insert(a.end(), {"-map", "0:v", "-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0", "-deadline", "realtime",
                               "-cpu-used", "8", "-row-mt", "1"});
            add_yuv420(a);
            if (sound) a.insert(a.end(), {"-map", "1:a", "-c:a", "libopus", "-b:a", "128k"});
            a.insert(a.end(), {"-f", "webm"});
            break;
        case video_format::mkv:
            // FFV1 keeps the frames' RGB exactly; FLAC the samples.
            a.insert(a.end(), {"-map", "0:v", "-c:v", "ffv1", "-level", "3", "-pix_fmt", argb_pixel_format()});
            if (sound) a.insert(a.end(), {"-map", "1:a", "-c:a", "flac"});
            a.insert(a.end(), {"-f", "matroska"});
            break;
        case video_format::gif:
            // One palette for the whole video, made from its first frame: the
            // picture is the same throughout, and nothing has to be kept back.
            a.insert(a.end(),
                     {"-filter_complex", "[0:v]split[a][b];[a]trim=end_frame=1,palettegen[p];[b][p]paletteuse[v]",
                      "-map", "[v]", "-f", "gif"});
            break;
    }
    // The file protocol, whatever the name looks like.
    a.push_back("file:" + output);
    return a;
}

}  // namespace snow
