// snowscene-record: runs the snowfall without a display and writes what it
// made: the composed frame, the painted picture, the settle grid and the
// flakes, and optionally every K-th frame for a video.
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/native_path.h"
#include "platform/offscreen/offscreen.h"
#include "platform/pictures.h"
#include "platform/process.h"
#include "scene/scene.h"

namespace {

using namespace snow;

// Reads the options, makes the output directory, starts the scene on an offscreen display that
// serves as both display and renderer, and then runs the frames in one loop. A frame that will be
// saved is drawn, the others are only stepped, and the final state is written after the loop. The
// helpers that make directories and write files return false and leave the reason in an error
// string, which main hands to fail. The exit status is 1 for such failures and for a bad option
// value, 2 for an unknown option and 130 after an interrupt.
const char* usage =
    "usage: snowscene-record [--assets DIR] [--frames N] [--out DIR] [--every K]\n"
    "\n"
    "Runs the snow scene for N frames without a display or sound, then writes\n"
    "into DIR:\n"
    "  frame.png       the composed frame after the last frame (RGB, 1024 x 768)\n"
    "  background.png  the picture with the snow painted into it\n"
    "  grid.png        the settle grid: 255 blocked, 0 free\n"
    "  flakes.txt      one flake a line, oldest first: x y col dirx diry style sinus\n"
    "\n"
    "  --assets DIR  where imageVesk.jpg, matteVesk.png and snow.png are\n"
    "                (default: the directory of this program)\n"
    "  --frames N    frames to run (default 600; 0 gives the state after start-up)\n"
    "  --out DIR     where to write (default: the current directory; created if missing)\n"
    "  --every K     also write frame-000001.png, frame-000002.png, ... holding\n"
    "                frames K, 2K, ... for a video, e.g.\n"
    "                ffmpeg -framerate 30 -i frame-%06d.png -pix_fmt yuv420p snow.mp4\n"
    "  --help        this text\n";

// An empty assets means the program's own directory, looked up after parsing. An every of 0 means
// no numbered frames; the command line cannot give it, since --every takes 1 or more.
struct options {
    std::string assets;
    long frames = 600;
    std::string out = ".";
    long every = 0;
};

// Returns the exit status, so that main can report and leave in one statement.
int fail(const std::string& msg) {
    std::fprintf(stderr, "snowscene-record: %s\n", msg.c_str());
    return 1;
}

// Takes a null text, which is what main passes when the option is the last argument, and refuses
// it. errno is cleared first because strtol reports overflow only there, and *end catches anything
// after the digits, as in "12x". out is written only on success, so a refusal leaves the default.
bool parse_count(const char* text, long min, long& out) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno || *end || v < min) return false;
    out = v;
    return true;
}

#ifdef _WIN32
const char* const separators = "/\\";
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
// The process's umask takes its bits away from 0777. errno is left for make_dirs to read.
bool make_dir(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }
bool is_dir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
#endif

// Creates dir and its missing parents.
bool make_dirs(const std::string& dir, std::string& error) {
    // Each pass takes the path up to the next separator: "a/b/c" is made as "a", then "a/b", then
    // "a/b/c".
    std::string path;
    std::size_t i = 0;
    while (i <= dir.size()) {
        const std::size_t slash = dir.find_first_of(separators, i);
        path = dir.substr(0, slash == std::string::npos ? dir.size() : slash);
        // A leading slash gives an empty first path, which is skipped. A part that already exists
        // is no failure.
        if (!path.empty() && !make_dir(path) && errno != EEXIST) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
        i = slash + 1;
    }
    // EEXIST also comes back when a plain file has the name, so the whole path is checked once
    // more here.
    if (!is_dir(dir)) {
        error = dir + ": not a directory";
        return false;
    }
    return true;
}

// One byte a cell, row after row: with a width of 1024, cell (5, 2) lands at 2 * 1024 + 5 = 2053.
pixmap grid_picture(const snow_world& w) {
    pixmap p;
    p.width = w.W;
    p.height = w.H;
    p.channels = 1;
    p.pixels.resize(std::size_t(w.W) * w.H);
    for (int y = 0; y < w.H; ++y)
        for (int x = 0; x < w.W; ++x) p.pixels[std::size_t(y) * w.W + x] = w.grid.at(x, y) ? 255 : 0;
    return p;
}

bool write_flakes(const std::string& path, const std::vector<snowflake>& flakes, std::string& error) {
    std::FILE* f = open_file(path, "wb");  // the same bytes on every system
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    for (const snowflake& s : flakes) {
        // Nine significant digits are enough to read a 32-bit float back exactly.
        std::fprintf(f, "%.9g %.9g %d %.9g %.9g %.9g %.9g\n", double(s.x), double(s.y), int(s.col), double(s.dirx),
                     double(s.diry), double(s.style), double(s.sinus));
    }
    // Flushing here brings out errors for data still in the buffer, such as a full disk, and
    // ferror those of earlier writes. The reason is taken before fclose, which may change errno.
    const bool ok = std::fflush(f) == 0 && !std::ferror(f);
    if (!ok) error = std::strerror(errno);
    std::fclose(f);
    return ok;
}

// A progress bar on stderr, drawn only when that is a terminal, so that logs stay free of it. It
// is also off for a total of 0, by which update would otherwise divide.
class progress {
public:
    explicit progress(long total) : total_(total), on_(total > 0 && ::isatty(STDERR_FILENO)) {}

    void update(long done) {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        // Redraws at most five times a second, but the last frame gets through at any time, so the
        // bar ends full and with its newline.
        if (done != total_ && now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        // The rate is the average since the bar was made: 150 of 600 frames after 3 s give 50 fps,
        // 9 s left and 7 of the 30 marks (7.5 cut down).
        const double secs = std::chrono::duration<double>(now - start_).count();
        const double fps = secs > 0 ? double(done) / secs : 0.0;
        const double left = fps > 0 ? double(total_ - done) / fps : 0.0;
        const int width = 30;
        const int filled = int(double(width) * double(done) / double(total_));
        std::string bar(std::size_t(filled), '#');
        bar.append(std::size_t(width - filled), '.');
        // The carriage return goes back over the old line, and the escape sequence clears what a
        // longer one left behind.
        std::fprintf(stderr, "\r[%s] %ld/%ld frames  %.0f fps  %.0f s left\033[K", bar.c_str(), done, total_, fps, left);
        if (done == total_) std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    long total_;
    bool on_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

// Ctrl+C (or Ctrl+Break) in the console: the run stops between two frames
// and nothing more is written.
std::atomic<bool> interrupted{false};

#ifdef _WIN32
// Windows calls this on a thread of its own, hence the atomic flag. TRUE keeps the default handler
// from ending the process at once; other events are passed on with FALSE.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    interrupted = true;
    return TRUE;
}

// The command line as UTF-8, whatever the system's code page.
std::vector<std::string> utf8_arguments() {
    std::vector<std::string> args;
    int n = 0;
    // If the split fails the list stays empty, and main keeps the argv it was given.
    if (wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n)) {
        for (int i = 0; i < n; ++i) args.push_back(narrow(w[i]));
        LocalFree(w);
    }
    return args;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    SetConsoleCtrlHandler(on_console_event, TRUE);
    // args owns the characters argv will point to, so it has to live as long as main uses argv.
    // The pointers are taken once the list is complete, because growing it could move the strings.
    std::vector<std::string> args = utf8_arguments();
    std::vector<char*> arg_pointers;
    for (std::string& a : args) arg_pointers.push_back(&a[0]);
    if (!args.empty()) argc = int(args.size()), argv = arg_pointers.data();
#endif
    options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Null when nothing follows the option. The branches that use the value also step i past
        // it.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (a == "--assets") {
            if (!value || !*value) return fail("--assets needs a directory");
            opt.assets = value, ++i;
        } else if (a == "--out") {
            if (!value || !*value) return fail("--out needs a directory");
            opt.out = value, ++i;
        } else if (a == "--frames") {
            if (!parse_count(value, 0, opt.frames)) return fail("--frames needs a whole number of 0 or more");
            ++i;
        } else if (a == "--every") {
            if (!parse_count(value, 1, opt.every)) return fail("--every needs a whole number of 1 or more");
            ++i;
        } else {
            std::fprintf(stderr, "snowscene-record: unknown option '%s'\n%s", a.c_str(), usage);
            return 2;
        }
    }
    if (opt.assets.empty()) {
        opt.assets = executable_dir();
        if (opt.assets.empty()) return fail("cannot find the program's own directory; use --assets DIR");
    }

    std::string error;
    if (!make_dirs(opt.out, error)) return fail("cannot create the output directory " + error);

    offscreen_display screen;
    services s;
    s.disp = &screen;
    s.ren = &screen;
    s.decode_picture = &decode_pixmap_file;
    auto sc = start_up(s, opt.assets);
    if (!sc) return fail(sc.error);

    // back() needs a string that is not empty: the default is "." and --out refuses an empty
    // value.
    const std::string out = opt.out.back() == '/' ? opt.out : opt.out + "/";
    // Leaves its message in the shared error, so a chain of saves that stops at the first failure
    // reports that one.
    auto save = [&](const std::string& name, const pixmap& p) {
        auto r = write_png_file(out + name, p);
        if (!r) error = "cannot write " + out + name + ": " + r.error;
        return bool(r);
    };

    progress bar(opt.frames);
    // Counts pictures, not frames, so the file names run without gaps, as ffmpeg's numbered input
    // expects.
    long numbered = 0;
    for (long frame = 1; frame <= opt.frames; ++frame) {
        // Looked at before the frame runs, so frame - 1 are complete. Numbered pictures already
        // written stay. 130 is the shell's usual status for Ctrl+C, 128 + 2.
        if (interrupted) {
            std::fprintf(stderr, "\nsnowscene-record: interrupted after %ld frames\n", frame - 1);
            return 130;
        }
        // Only the frames written are composed; the others are only stepped.
        const bool numbered_frame = opt.every && frame % opt.every == 0;
        // The last frame is drawn even if it is not numbered, because frame.png is taken from the
        // screen after the loop. With --frames 100 --every 30, frames 30, 60, 90 and 100 are drawn
        // and the first three are numbered.
        if (!numbered_frame && frame != opt.frames) {
            step_frame(*sc, screen);
            bar.update(frame);
            continue;
        }
        draw_frame(*sc, screen);
        if (numbered_frame) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06ld.png", ++numbered);
            if (!save(name, screen.snapshot())) return fail(error);
        }
        bar.update(frame);
    }

    // With --frames 0 the loop never runs, and this saves what start_up left.
    if (!save("frame.png", screen.snapshot()) || !save("background.png", sc->world.background) ||
        !save("grid.png", grid_picture(sc->world))) {
        return fail(error);
    }
    if (!write_flakes(out + "flakes.txt", sc->world.flakes(), error)) return fail("cannot write " + out + "flakes.txt: " + error);
    return 0;
}
