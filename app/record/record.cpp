// snowscene-record: runs the snowfall without a display and writes what it
// made: the composed frame, the painted picture, the settle grid and the
// flakes, and optionally every K-th frame as pictures or as a video with
// the tune as its sound track.
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/codecs/read_file.h"
#include "platform/native_path.h"
#include "platform/offscreen/offscreen.h"
#include "platform/pictures.h"
#include "platform/process.h"
#include "platform/sound.h"
#include "platform/video.h"
#include "scene/options.h"
#include "scene/scene.h"
#include "scene/version.h"

namespace {

using namespace snow;

// Goes to stdout for --help with status 0, and to stderr after an unknown option with status 2.
// The defaults it quotes (600 frames, 30 a second, the current directory) are the initialisers in
// record_options: change both together.
const char* usage =
    "usage: snowscene-record [--assets DIR] [--frames N | --seconds S] [--out DIR] [--every K]\n"
    "                        [--video FILE [--fps R]] [--photo FILE [--photo-grade G]] [--matte FILE]\n"
    "\n"
    "Runs the snow scene for N frames without a display or sound, then writes\n"
    "into DIR:\n"
    "  frame.png       the composed frame after the last frame (RGB, 1024 x 768)\n"
    "  background.png  the picture with the snow painted into it\n"
    "  grid.png        the settle grid: 255 blocked, 0 free\n"
    "  flakes.txt      one flake a line, oldest first: x y col dirx diry style sinus\n"
    "\n"
    "  --assets DIR  where the four assets are, as snowscene --help names them\n"
    "                (default: the directory of this program)\n"
    "  --frames N    frames to run (default 600; 0 gives the state after start-up)\n"
    "  --seconds S   as many frames as S seconds of video take: S x R x K\n"
    "  --out DIR     where to write (default: the current directory; created if missing;\n"
    "                with --video, nothing is written there unless --out is given)\n"
    "  --every K     also write frame-000001.png, frame-000002.png, ... holding\n"
    "                frames K, 2K, ... (with --video: the frames the video shows)\n"
    "  --video FILE  write frames K, 2K, ... as a video with the tune as its sound\n"
    "                track; the name's extension picks the format:\n"
    "                .mp4 (H.264, AAC), .webm (VP9, Opus), .mkv (lossless FFV1, FLAC),\n"
    "                .gif (no sound). Needs the ffmpeg program (Debian package ffmpeg).\n"
    "  --fps R       video frames a second (default 30)\n"
    "  --photo FILE  snow on your own photo (JPEG or PNG): it is fitted to 1024 x 768\n"
    "                and a matte is made from it. The picture and matte used are\n"
    "                written into DIR under the assets' names, with the flakes and\n"
    "                the tune beside them, so that --assets DIR runs the same scene\n"
    "                again (retouch the matte in any paint program first if you\n"
    "                like; the picture is PNG data under its .jpg name, which the\n"
    "                program reads by its content, so that no pixel is lost)\n"
    "  --matte FILE  where the snow settles (red above 192), in place of the\n"
    "                photo's matte or the assets'\n"
    "  --photo-grade auto|moonlit|none\n"
    "                darken a bright photo to moonlight so that the flakes show:\n"
    "                when its sky is bright (auto, the default), always, or never\n"
    "  --help        this text\n"
    "  --version     the version\n";

// parse_arguments fills this in and settle_options completes it: there --seconds replaces frames
// and an empty assets gets the program's own folder. After that it is only read, and recording
// keeps a reference to it.
struct record_options {
    std::string assets;
    long frames = 600;
    double seconds = 0;  // when given, sets frames
    // Kept apart from the value, so that an explicit --frames 600 beside --seconds is still
    // refused although it equals the default.
    bool frames_given = false;
    std::string out = ".";
    bool out_given = false;
    // 0 means --every was not given. Arithmetic then uses 1 in its place, but numbered pictures
    // are written only when this is not 0, so --every 1 is not the same as leaving it out.
    long every = 0;
    std::string video;
    long fps = 30;
    scene_source source;
};

// Gives back the status so that a caller can report and return in one statement, also where it
// returns an optional status. An unknown option or video name ends with 2 instead.
int fail(const std::string& msg) {
    std::fprintf(stderr, "snowscene-record: %s\n", msg.c_str());
    return 1;
}

#ifdef _WIN32
const char* const separators = "/\\";
// Reporting success for a bare drive lets make_dirs go on to the folders below it: "C:\a\b" is
// tried as "C:", "C:\a" and "C:\a\b".
bool make_dir(const std::string& path) {
    // A drive ("C:") is there or not; it cannot be made.
    return (path.size() == 2 && path[1] == ':') || ::_wmkdir(widen(path).c_str()) == 0;
}
bool is_dir(const std::string& path) {
    struct _stat64 st {};
    return ::_wstat64(widen(path).c_str(), &st) == 0 && (st.st_mode & _S_IFDIR);
}
#else
const char* const separators = "/";
bool make_dir(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }
// stat follows symbolic links, so a link to a directory counts as one.
bool is_dir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
#endif
// A number of seconds above 0 (a fraction or an exponent allowed), digits
// first: no sign or space before it, as for the whole numbers.
bool parse_seconds(const char* text, double& out) {
    // strtod alone would skip leading spaces and take a sign, "inf" or "nan"; looking at the first
    // character turns those away. A lone "." passes here but is refused below, since strtod then
    // leaves end at the start of the text.
    if (!text || ((*text < '0' || *text > '9') && *text != '.')) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // *end refuses trailing text such as "5s", and errno a value outside the range of a double.
    // out is written only after every test, so a refused text leaves it as it was.
    if (errno || *end || !(v > 0) || v > 1e7) return false;
    out = v;
    return true;
}

// Creates dir and its missing parents.
bool make_dirs(const std::string& dir, std::string& error) {
    // Each round makes one longer prefix: "a/b/c" gives "a", "a/b", then "a/b/c". A leading slash
    // gives an empty prefix, which is skipped. A doubled or trailing slash only repeats a folder
    // that exists by then, which EEXIST lets through.
    std::string path;
    std::size_t i = 0;
    while (i <= dir.size()) {
        const std::size_t slash = dir.find_first_of(separators, i);
        path = dir.substr(0, slash == std::string::npos ? dir.size() : slash);
        if (!path.empty() && !make_dir(path) && errno != EEXIST) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
        i = slash + 1;
    }
    // EEXIST also comes back when a plain file has the name, so the loop alone does not prove that
    // the last part is a directory.
    if (!is_dir(dir)) {
        error = dir + ": not a directory";
        return false;
    }
    return true;
}

pixmap grid_picture(const snow_world& w) {
    pixmap p;
    p.width = w.W;
    p.height = w.H;
    p.channels = 1;
    // W is widened before the multiplication, so the product is formed in std::size_t and not in
    // the type of W. The index below does the same with y; rows are stored top to bottom without
    // padding.
    p.pixels.resize(std::size_t(w.W) * w.H);
    for (int y = 0; y < w.H; ++y)
        for (int x = 0; x < w.W; ++x) p.pixels[std::size_t(y) * w.W + x] = w.grid.at(x, y) ? 255 : 0;
    return p;
}

// Written whole or not at all, in binary: the same bytes on every system.
result<bool> write_flakes(const std::string& path, const std::vector<snowflake>& flakes) {
    auto out = file_writer::open(path);
    if (!out) return result<bool>::fail(out.error);
    std::FILE* f = (*out)->stream();
    for (const snowflake& s : flakes) {
        // Nine significant digits are enough to read a 32-bit float back exactly. The order of the
        // columns is the one the help text gives for flakes.txt.
        std::fprintf(f, "%.9g %.9g %d %.9g %.9g %.9g %.9g\n", double(s.x), double(s.y), int(s.col), double(s.dirx),
                     double(s.diry), double(s.style), double(s.sinus));
    }
    return (*out)->commit();
}

class progress {
public:
    // Silent when stderr is not a terminal, so that a log gets no control codes. Requiring a total
    // above 0 also keeps update from dividing by zero under --frames 0.
    explicit progress(long total) : total_(total), on_(total > 0 && ::isatty(STDERR_FILENO)) {}

    void update(long done) {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        // Redraws at most five times a second, however fast the frames come. The last frame is let
        // through regardless, so that the bar ends full and its closing newline is printed.
        if (done != total_ && now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        const double secs = std::chrono::duration<double>(now - start_).count();
        // With 150 of 600 frames done after 3 s this gives 50 fps and 450 / 50 = 9 s left; the bar
        // gets int(30 x 150 / 600) = 7 hashes and 23 dots.
        const double fps = secs > 0 ? double(done) / secs : 0.0;
        const double left = fps > 0 ? double(total_ - done) / fps : 0.0;
        const int width = 30;
        const int filled = int(double(width) * double(done) / double(total_));
        std::string bar(std::size_t(filled), '#');
        bar.append(std::size_t(width - filled), '.');
        // \r goes back to the start of the line, and \033[K clears what a longer earlier text left
        // behind the new one.
        std::fprintf(stderr, "\r[%s] %ld/%ld frames  %.0f fps  %.0f s left\033[K", bar.c_str(), done, total_, fps,
                     left);
        if (done == total_) std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    long total_;
    bool on_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    // The clock's epoch, normally long past, so that the first update is drawn without waiting out
    // the interval.
    std::chrono::steady_clock::time_point last_{};
};

#ifdef _WIN32
// The command line as UTF-8, whatever the system's code page.
std::vector<std::string> utf8_arguments() {
    std::vector<std::string> args;
    int n = 0;
    // If the split fails the list stays empty, and main then keeps the argv it was started with.
    // The array is released with LocalFree, as CommandLineToArgvW requires, after its strings have
    // been converted.
    if (wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n)) {
        for (int i = 0; i < n; ++i) args.push_back(narrow(w[i]));
        LocalFree(w);
    }
    return args;
}
#endif

// Reads the command line into `opt`. Gives the exit status when the run
// ends here (--help, --version, a wrong argument), nothing when it goes on.
std::optional<int> parse_arguments(int argc, char** argv, record_options& opt) {
    const long most = std::numeric_limits<long>::max();
    // Options are taken from left to right: a repeated one replaces the earlier value, and the
    // first --help, --version or wrong argument ends the reading, whatever follows it.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Null behind the last argument. This only looks ahead: a branch that uses the value must
        // also advance i, or the next round would read the value as an option.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("snowscene-record %s\n", program_version);
            return 0;
        } else if (a == "--assets") {
            if (!value || !*value) return fail("--assets needs a directory");
            opt.assets = value, ++i;
        } else if (a == "--out") {
            if (!value || !*value) return fail("--out needs a directory");
            opt.out = value, opt.out_given = true, ++i;
        } else if (a == "--frames") {
            if (!parse_whole_number(value, 0, most, opt.frames))
                return fail("--frames needs a whole number of 0 or more");
            opt.frames_given = true, ++i;
        } else if (a == "--seconds") {
            if (!parse_seconds(value, opt.seconds)) return fail("--seconds needs a number of seconds above 0");
            ++i;
        } else if (a == "--every") {
            if (!parse_whole_number(value, 1, most, opt.every))
                return fail("--every needs a whole number of 1 or more");
            ++i;
        } else if (a == "--video") {
            if (!value || !*value) return fail("--video needs a file name");
            opt.video = value, ++i;
        } else if (a == "--photo") {
            if (!value || !*value) return fail("--photo needs a file name");
            opt.source.photo = value, ++i;
        } else if (a == "--matte") {
            if (!value || !*value) return fail("--matte needs a file name");
            opt.source.matte = value, ++i;
        } else if (a == "--photo-grade") {
            const auto g = value ? parse_photo_grade(value) : std::nullopt;
            if (!g) return fail("--photo-grade needs auto, moonlit or none");
            opt.source.grade = *g, ++i;
        } else if (a == "--fps") {
            if (!parse_whole_number(value, min_fps, max_fps, opt.fps)) {
                return fail("--fps needs a whole number from " + std::to_string(min_fps) + " to " +
                            std::to_string(max_fps));
            }
            ++i;
        } else {
            std::fprintf(stderr, "snowscene-record: unknown option '%s'\n%s", a.c_str(), usage);
            return 2;
        }
    }
    return std::nullopt;
}

// What the options give together: the frames to run, the video's format,
// the assets' folder. The exit status when they do not fit.
std::optional<int> settle_options(record_options& opt, std::optional<video_format>& format) {
    // seconds above 0 stands for "--seconds was given", because parse_seconds refuses 0.
    if (opt.frames_given && opt.seconds > 0) return fail("give --frames or --seconds, not both");
    const long every = opt.every ? opt.every : 1;
    if (opt.seconds > 0) {
        // With --seconds 2.5 --fps 30 --every 4, shown is 75 video frames and the run takes 75 x 4
        // = 300 frames. Rounding is to the nearest: 0.01 s at 30 a second is 0.3 of a frame,
        // becomes 0 and is refused.
        const long shown = std::lround(opt.seconds * double(opt.fps));
        if (shown < 1) return fail("--seconds is less than one video frame");
        // Divides the limit instead of testing the product, since overflow of a signed long is
        // undefined.
        if (shown > std::numeric_limits<long>::max() / every) return fail("--seconds and --every give too many frames");
        opt.frames = shown * every;
    }
    if (!opt.video.empty()) {
        format = format_for_name(opt.video);
        if (!format) {
            std::fprintf(stderr, "snowscene-record: cannot tell the format of %s: the name must end in %s\n",
                         opt.video.c_str(), video_format_names);
            return 2;
        }
        // The whole-number division counts the frames the video will hold: 10 frames with --every
        // 4 give 2, the 4th and the 8th, while 3 frames give none.
        if (opt.frames / every < 1) return fail("the video would have no frames: --frames must be at least --every");
    }
    if (opt.assets.empty()) {
        opt.assets = executable_dir();
        if (opt.assets.empty()) return fail("cannot find the program's own directory; use --assets DIR");
    }
    return std::nullopt;
}

// Begins the video of the run: the frames the run shows, with the tune.
std::unique_ptr<video_writer> begin_video(const record_options& opt, video_format format,
                                          const offscreen_display& screen, std::string& error) {
    // Null with error filled in is a failure; null with error still empty means that a signal
    // arrived first. main tells the two apart by that, so a new way to fail here must set error.
    video_request req;
    req.path = opt.video;
    req.format = format;
    req.width = screen.frame_width();
    req.height = screen.frame_height();
    req.fps = int(opt.fps);
    // Must agree with the number of frames recording::run passes to write_frame, which is one for
    // every multiple of K up to the last frame.
    req.frames = opt.frames / (opt.every ? opt.every : 1);
    req.cancelled = [] { return quit_signal() != 0; };
    if (has_sound(format)) {
        // A format without sound never opens the tune, so a .gif can be made from a folder that
        // lacks it.
        const std::string tune = asset_names().tune;
        auto music = decode_ogg_file(join_path(opt.assets, tune));
        if (!music) {
            error = cannot_load(tune, music.error);
            return nullptr;
        }
        req.sound = std::make_shared<const pcm>(std::move(*music));
    }
    if (quit_signal()) return nullptr;  // and no error
    return open_video(req, error);
}

// Answers whether the file can be opened for reading, not merely whether the name is there.
bool file_exists(const std::string& path) {
    std::FILE* f = open_file(path, "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

// The scene's own four files in `out`, so that --assets OUT runs it again:
// the picture and the matte it was made with, and copies of the sprites
// and the tune.
bool write_assets(const std::string& out, const std::string& assets, const loaded_assets& a, std::string& error) {
    // Returns false with error empty when a signal stopped it, so the caller has to ask
    // quit_signal() before it uses error. The pairs below point into `a` and copy no pixels, which
    // is why main calls this before start_up takes the assets over.
    const asset_names names;
    for (const auto& [name, p] : {std::pair<std::string, const pixmap*>{names.picture, &a.picture},
                                  std::pair<std::string, const pixmap*>{names.matte, &a.matte}}) {
        if (quit_signal()) return false;
        auto r = write_png_file(join_path(out, name), *p);
        if (!r) {
            error = "cannot write " + join_path(out, name) + ": " + r.error;
            return false;
        }
    }
    for (const std::string& name : {names.sprites, names.tune}) {
        if (quit_signal()) return false;
        // The whole file is in memory before the writer for the same name is opened; keep that
        // order, as --out and --assets can be the same folder.
        auto bytes = read_file(join_path(assets, name));
        // Only a video needs the tune: a folder without one is copied as it is.
        if (!bytes && name == names.tune && !file_exists(join_path(assets, name))) continue;
        if (!bytes) {
            error = "cannot load " + name + ": " + bytes.error;
            return false;
        }
        auto f = file_writer::open(join_path(out, name));
        // r carries the first failure through opening, writing and committing: commit() is reached
        // only when all the bytes were written.
        result<bool> r = f ? result<bool>::ok(true) : result<bool>::fail(f.error);
        if (f && std::fwrite(bytes->data(), 1, bytes->size(), (*f)->stream()) != bytes->size())
            r = result<bool>::fail(std::strerror(errno));
        if (r && f) r = (*f)->commit();
        if (!r) {
            error = "cannot write " + join_path(out, name) + ": " + r.error;
            return false;
        }
    }
    return true;
}

// Ctrl+C or a termination signal while a video is made: ffmpeg is stopped
// and what it wrote removed. The exit status.
int interrupted(std::unique_ptr<video_writer>& video, const std::string& name) {
    // video may be null, as when main gets here from begin_video; reset() then does nothing. The
    // status follows the shell's custom: SIGINT, number 2, gives 130.
    const int sig = quit_signal();
    video.reset();
    std::fprintf(stderr, "snowscene-record: interrupted: %s was not written\n", name.c_str());
    return 128 + sig;
}

// One run of the scene, from start-up to its files and its video.
class recording {
public:
    // Options, scene and screen are held by reference and must outlive the run; only the video
    // writer is owned. files_ repeats the condition under which main creates the output directory,
    // so the two must change together.
    recording(const record_options& opt, scene& sc, offscreen_display& screen, std::unique_ptr<video_writer> video)
        : opt_(opt),
          sc_(sc),
          screen_(screen),
          video_(std::move(video)),
          files_(opt.video.empty() || opt.out_given),
          every_(opt.every ? opt.every : 1),
          out_(opt.out) {}

    // Runs every frame; the exit status.
    int run() {
        progress bar(opt_.frames);
        long numbered = 0;
        for (long frame = 1; frame <= opt_.frames; ++frame) {
            // With a video the signal is looked at after the frame has been written instead, so
            // that the writer is stopped on the way out. This frame has not begun, hence frame -
            // 1.
            if (!video_ && quit_signal()) return stopped(frame - 1);
            // Only the frames that go out are composed; the others are only
            // stepped.
            const bool shown = frame % every_ == 0;
            // With 10 frames, --every 4 and no video, frames 4 and 8 are drawn and saved as
            // numbers 1 and 2, frame 10 is drawn for frame.png, and the others are only stepped.
            const bool numbered_frame = files_ && opt_.every && shown;
            const bool video_frame = video_ && shown;
            if (!numbered_frame && !video_frame && !(files_ && frame == opt_.frames)) {
                step_frame(sc_, screen_);
            } else {
                draw_frame(sc_, screen_);
            }
            if (numbered_frame) {
                char name[32];
                // Counts pictures, not frames of the run. Six digits are a minimum: a larger
                // number widens the name, and the buffer still holds a 64-bit one.
                std::snprintf(name, sizeof name, "frame-%06ld.png", ++numbered);
                // save returns false for a signal as well as for a failed write, and error_ is
                // empty in the first case, so the signal is asked about first.
                if (!save(name, screen_.snapshot())) return quit_signal() ? on_stop(frame - 1) : fail(error_);
            }
            if (video_frame && !video_->write_frame(screen_.back_buffer().data())) return video_failed();
            if (video_ && quit_signal()) return stop_video();
            bar.update(frame);
        }
        // The state files come before finish(), so a failure or a signal among them ends the run
        // with the video unfinished.
        if (files_ && !write_state()) return quit_signal() ? on_stop(opt_.frames) : fail(error_);
        if (video_ && !video_->finish()) return video_failed();
        return 0;
    }

private:
    // Ctrl+C or a termination signal between two frames or two files:
    // every file written so far is whole, and none is written after.
    int stopped(long frames) {
        // The leading newline leaves the progress line, which has none of its own until the last
        // frame.
        std::fprintf(stderr, "\nsnowscene-record: interrupted after %ld frames\n", frames);
        return 128 + quit_signal();
    }
    int on_stop(long frames) { return video_ ? stop_video() : stopped(frames); }

    int video_failed() {
        // A write to the video can fail because of the signal itself; asking first reports that as
        // an interruption and not as an error.
        if (quit_signal()) return stop_video();
        return fail(video_->error());
    }

    int stop_video() { return interrupted(video_, opt_.video); }

    bool save(const std::string& name, const pixmap& p) {
        if (quit_signal()) return false;
        auto r = write_png_file(join_path(out_, name), p);
        if (!r) error_ = "cannot write " + join_path(out_, name) + ": " + r.error;
        return bool(r);
    }

    // The last frame, the painted picture, the settle grid and the flakes.
    bool write_state() {
        // Stops at the first picture that is not saved, so error_ describes that one and later
        // files are not begun.
        if (!save("frame.png", screen_.snapshot()) || !save("background.png", sc_.world.background) ||
            !save("grid.png", grid_picture(sc_.world))) {
            return false;
        }
        if (quit_signal()) return false;
        auto r = write_flakes(join_path(out_, "flakes.txt"), sc_.world.flakes());
        if (!r) error_ = "cannot write " + join_path(out_, "flakes.txt") + ": " + r.error;
        return bool(r);
    }

    const record_options& opt_;
    scene& sc_;
    offscreen_display& screen_;
    // Null when no video was asked for; run() chooses its way of stopping by this.
    std::unique_ptr<video_writer> video_;
    const bool files_;
    // At least 1, so that run() can take the remainder by it.
    const long every_;
    const std::string out_;
    std::string error_;
};

}  // namespace

int main(int argc, char** argv) {
    // Ctrl+C, a termination signal, or on Windows Ctrl+Break or the console
    // closing: the run stops between two frames or two files, and nothing
    // more is written (process.h); every file is written whole or not at
    // all (atomic_file.h).
    catch_quit_signals();
#ifdef _WIN32
    std::vector<std::string> args = utf8_arguments();
    std::vector<char*> arg_pointers;
    // The pointers lead into the strings of args, so both vectors live in main's own scope and
    // args must not change while argv is in use.
    for (std::string& a : args) arg_pointers.push_back(&a[0]);
    if (!args.empty()) argc = int(args.size()), argv = arg_pointers.data();
#endif
    record_options opt;
    // Set by settle_options only when --video was given; empty means no video further down.
    std::optional<video_format> format;
    if (const auto status = parse_arguments(argc, argv, opt)) return *status;
    if (const auto status = settle_options(opt, format)) return *status;

    // With a video, the pictures and the state only where --out asks.
    std::string error;
    if ((opt.video.empty() || opt.out_given) && !make_dirs(opt.out, error))
        return fail("cannot create the output directory " + error);

    // One object serves as display and renderer. It is declared ahead of the scene and the
    // recording, which use it, and so is destroyed after them.
    offscreen_display screen;
    services s;
    s.disp = &screen;
    s.ren = &screen;
    s.decode_picture = &decode_pixmap_file;
    s.decode_photo = &decode_photo_file;
    auto assets = load_assets(s, opt.assets, {}, opt.source);
    if (!assets) return fail(assets.error);
    if (!assets->warning.empty()) std::fprintf(stderr, "snowscene-record: %s\n", assets->warning.c_str());
    const bool own_scene = !opt.source.photo.empty() || !opt.source.matte.empty();
    // Has to come before start_up, which is handed the loaded assets by move.
    if (own_scene && (opt.video.empty() || opt.out_given) && !write_assets(opt.out, opt.assets, *assets, error)) {
        if (quit_signal()) {
            std::fprintf(stderr, "snowscene-record: interrupted before the first frame\n");
            return 128 + quit_signal();
        }
        return fail(error);
    }
    auto sc = start_up(s, std::move(*assets));
    if (!sc) return fail(sc.error);

    std::unique_ptr<video_writer> video;
    if (format) {
        // error is still empty here unless begin_video set it, because each earlier step that
        // fills it in also ends the program.
        video = begin_video(opt, *format, screen, error);
        // No error: a signal came before the video began.
        if (!video) return error.empty() ? interrupted(video, opt.video) : fail(error);
    }
    return recording(opt, *sc, screen, std::move(video)).run();
}
