// The video writer (platform/video.h) on POSIX systems: the ffmpeg program
// found on PATH, spawned with the frames on a pipe to its standard input,
// the sound track on a pipe to its descriptor 3 (written by a thread, so
// that neither pipe can hold the other up), and its messages on a pipe from
// its standard error, kept for the error line. It runs in a process group of
// its own, so that Ctrl+C on the terminal reaches only this program, which
// then stops it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/ffmpeg/arguments.h"
#include "platform/video.h"

extern char** environ;

namespace snow {

namespace {

std::string errno_text(int e) { return std::strerror(e); }

// A descriptor that closes itself.
struct fd_holder {
    int fd = -1;
    fd_holder() = default;
    explicit fd_holder(int f) : fd(f) {}
    fd_holder(const fd_holder&) = delete;
    fd_holder& operator=(const fd_holder&) = delete;
    ~fd_holder() { reset(); }
    void reset(int f = -1) {
        if (fd >= 0) ::close(fd);
        fd = f;
    }
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

// A pipe whose two ends are above the standard descriptors and descriptor
// 3, and closed on exec, so that the child gets only what it is given.
bool make_pipe(fd_holder& read_end, fd_holder& write_end) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return false;
    fd_holder a(p[0]), b(p[1]);
    fd_holder ra(::fcntl(a.fd, F_DUPFD_CLOEXEC, 10)), rb(::fcntl(b.fd, F_DUPFD_CLOEXEC, 10));
    if (ra.fd < 0 || rb.fd < 0) return false;
    read_end.reset(ra.release());
    write_end.reset(rb.release());
    return true;
}

// Writes all of `size` bytes; false with errno on failure. An interrupted
// write goes on unless `stop` says otherwise. A reader that has gone gives
// EPIPE without ending the program, and without a process-wide change:
// SIGPIPE is held back in this thread alone while it writes, and the one a
// failed write raised is taken back before the thread's mask is restored.
bool write_all(int fd, const unsigned char* data, std::size_t size, const std::function<bool()>& stop) {
    sigset_t pipe_signal, old_mask, pending;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // One already waiting is someone else's, and is left alone.
    const bool pending_before = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
    int error = 0;
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR && !(stop && stop())) continue;
            error = errno;
            break;
        }
        data += n;
        size -= std::size_t(n);
    }
    if (error == EPIPE && !pending_before) {
        const timespec now{0, 0};
        while (::sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    errno = error;
    return error == 0;
}

// Creates the temporary file ".NAME.part-XXXXXX.EXT" beside `path`,
// exclusively. Its mode is 0666 narrowed by the umask (and a folder's
// default ACL), by the system, as for any new file: the umask is never read
// or changed here. False with errno on failure.
bool create_temp(const std::string& path, std::string& temp) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = name.rfind('.');
    const std::string stem = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot);
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint64_t seed =
        std::uint64_t(::getpid()) ^ std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
        seed ^= std::uint64_t(std::random_device{}()) << 32;
    } catch (const std::exception&) {
        // The clock and the process id alone; a name taken is tried again.
    }
    std::mt19937_64 random(seed);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string tag(6, ' ');
        for (char& c : tag) c = letters[random() % (sizeof letters - 1)];
        const std::string candidate = dir + "." + stem + ".part-" + tag + ext;
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            temp = candidate;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

// Starts ffmpeg with `args`: its standard input the frames, descriptor 3
// the sound (when audio_in is not -1), standard error its messages,
// standard output nothing. 0, or the errno of the failure.
int spawn_ffmpeg(const std::vector<std::string>& args, int video_in, int audio_in, int said_out, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, video_in, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, said_out, 2);
    if (audio_in >= 0) posix_spawn_file_actions_adddup2(&actions, audio_in, 3);
    // A process group of its own: Ctrl+C on the terminal reaches this
    // program, which then stops ffmpeg itself. Its signals as a new
    // program's: none blocked, these at their defaults whatever this one
    // does with them.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM}) sigaddset(&defaults, sig);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);

    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) pid = -1;
    return rc;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

class posix_video_writer final : public video_writer {
public:
    ~posix_video_writer() override { abandon(); }

    bool start(const video_request& r, std::string& error);
    bool write_frame(const std::uint32_t* argb) override;
    bool finish() override;
    const std::string& error() const override { return error_; }

private:
    void feed_sound(int fd);
    void read_messages(int fd);
    bool fail(const std::string& why);
    std::string ffmpeg_says();
    void abandon();

    std::string path_, temp_, error_;
    std::function<bool()> cancelled_;
    std::size_t frame_bytes_ = 0;
    pid_t pid_ = -1;
    int status_ = 0;
    bool done_ = false;
    fd_holder video_;
    std::thread sound_, messages_;
    std::shared_ptr<const pcm> tune_;
    std::size_t sound_frames_ = 0;
    std::atomic<bool> stop_sound_{false}, sound_whole_{false};
    std::mutex said_mutex_;
    std::string said_;
};

bool posix_video_writer::start(const video_request& r, std::string& error) {
    path_ = r.path;
    cancelled_ = r.cancelled;
    frame_bytes_ = std::size_t(r.width) * std::size_t(r.height) * 4;
    const auto cannot = [&](const std::string& why) {
        if (!temp_.empty()) ::unlink(temp_.c_str());
        temp_.clear();
        error = "cannot write " + path_ + ": " + why;
        return false;
    };

    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return cannot("it is a folder");
    if (!create_temp(path_, temp_)) {
        const int e = errno;
        const std::size_t slash = path_.rfind('/');
        return cannot((slash == std::string::npos ? std::string(".") : path_.substr(0, slash)) + ": " + errno_text(e));
    }

    const bool sound = has_sound(r.format) && r.sound && r.sound->channels > 0 && !r.sound->samples.empty();
    video_stream vs;
    vs.width = r.width;
    vs.height = r.height;
    vs.fps = r.fps;
    if (sound) {
        vs.sample_rate = r.sound->rate;
        vs.channels = r.sound->channels;
        tune_ = r.sound;
        sound_frames_ = sound_track_length(r.frames, r.fps, r.sound->rate);
    }

    fd_holder video_in, audio_in, audio_out, said_in, said_out;
    if (!make_pipe(video_in, video_) || (sound && !make_pipe(audio_in, audio_out)) || !make_pipe(said_in, said_out))
        return cannot("cannot make a pipe: " + errno_text(errno));
    const int rc =
        spawn_ffmpeg(ffmpeg_arguments(r.format, vs, temp_), video_in.fd, sound ? audio_in.fd : -1, said_out.fd, pid_);
    if (rc == ENOENT) return cannot("ffmpeg is not installed (it is in Debian's package ffmpeg)");
    if (rc != 0) return cannot("cannot run ffmpeg: " + errno_text(rc));

    // The child has its ends; this process keeps only its own.
    video_in.reset();
    audio_in.reset();
    said_out.reset();
    messages_ = std::thread([this, fd = said_in.release()] { read_messages(fd); });
    if (sound) {
        sound_ = std::thread([this, fd = audio_out.release()] { feed_sound(fd); });
    } else {
        sound_whole_ = true;
    }
    return true;
}

// The tune from its first sample, looped, to the length of the video, as
// 16-bit little-endian samples.
void posix_video_writer::feed_sound(int fd) {
    fd_holder out(fd);
    const pcm& t = *tune_;
    const std::size_t ch = std::size_t(t.channels);
    const std::size_t tune_frames = t.frames();
    constexpr std::size_t chunk = 8192;  // sample frames a write
    std::vector<unsigned char> bytes(chunk * ch * 2);
    std::size_t done = 0, at = 0;
    while (done < sound_frames_ && !stop_sound_) {
        const std::size_t n = std::min(chunk, sound_frames_ - done);
        unsigned char* p = bytes.data();
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t c = 0; c < ch; ++c) {
                const auto v = static_cast<std::uint16_t>(t.samples[at * ch + c]);
                *p++ = static_cast<unsigned char>(v & 0xFF);
                *p++ = static_cast<unsigned char>(v >> 8);
            }
            if (++at == tune_frames) at = 0;
        }
        if (!write_all(out.fd, bytes.data(), n * ch * 2, [this] { return bool(stop_sound_); })) return;
        done += n;
    }
    sound_whole_ = done == sound_frames_;
}

void posix_video_writer::read_messages(int fd) {
    fd_holder in(fd);
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(in.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        std::lock_guard<std::mutex> lock(said_mutex_);
        said_.append(buf, std::size_t(n));
        // The last lines are what tells.
        if (said_.size() > 16384) said_.erase(0, said_.size() - 8192);
    }
}

// ffmpeg's last message, about the video's name rather than the temporary
// one.
std::string posix_video_writer::ffmpeg_says() {
    std::string s;
    {
        std::lock_guard<std::mutex> lock(said_mutex_);
        s = said_;
    }
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    const std::size_t nl = s.find_last_of("\r\n");
    if (nl != std::string::npos) s.erase(0, nl + 1);
    replace_all(s, "file:" + temp_, path_);
    replace_all(s, temp_, path_);
    return s;
}

bool posix_video_writer::fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    abandon();
    return false;
}

// Stops ffmpeg if it still runs, waits for it and the threads, and removes
// the temporary file.
void posix_video_writer::abandon() {
    if (done_) return;
    done_ = true;
    video_.reset();
    stop_sound_ = true;
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    if (sound_.joinable()) sound_.join();
    if (messages_.joinable()) messages_.join();
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool posix_video_writer::write_frame(const std::uint32_t* argb) {
    if (done_) return false;
    if (write_all(video_.fd, reinterpret_cast<const unsigned char*>(argb), frame_bytes_, cancelled_)) return true;
    if (errno == EINTR) return fail("interrupted: " + path_ + " was not written");
    // ffmpeg stopped reading: it has ended, and says why.
    const int e = errno;
    video_.reset();
    if (e == EPIPE) {
        // It has closed its input, so it is ending; should it linger, it
        // is stopped.
        for (int i = 0;; ++i) {
            const pid_t w = ::waitpid(pid_, &status_, WNOHANG);
            if (w == pid_ || (w < 0 && errno != EINTR)) break;
            if (i == 200) ::kill(pid_, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        if (messages_.joinable()) messages_.join();
        const std::string said = ffmpeg_says();
        return fail("cannot write " + path_ + ": ffmpeg stopped" + (said.empty() ? "" : ": " + said));
    }
    return fail("cannot write " + path_ + ": writing to ffmpeg: " + errno_text(e));
}

bool posix_video_writer::finish() {
    if (done_) return false;
    video_.reset();  // the end of the frames
    // ffmpeg ends once it has read the whole sound track too.
    for (;;) {
        const pid_t w = ::waitpid(pid_, &status_, WNOHANG);
        if (w == pid_) break;
        if (w < 0 && errno != EINTR)
            return fail("cannot write " + path_ + ": waiting for ffmpeg: " + errno_text(errno));
        if (cancelled_ && cancelled_()) return fail("interrupted: " + path_ + " was not written");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    if (sound_.joinable()) sound_.join();
    if (messages_.joinable()) messages_.join();
    if (!WIFEXITED(status_) || WEXITSTATUS(status_) != 0) {
        const std::string said = ffmpeg_says();
        std::string how = WIFEXITED(status_) ? "exit status " + std::to_string(WEXITSTATUS(status_))
                                             : "signal " + std::to_string(WTERMSIG(status_));
        return fail("cannot write " + path_ + ": ffmpeg failed (" + how + ")" + (said.empty() ? "" : ": " + said));
    }
    if (!sound_whole_) return fail("cannot write " + path_ + ": ffmpeg did not take the whole sound track");
    // On the disk before it takes the name.
    fd_holder f(::open(temp_.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.fd < 0 || ::fsync(f.fd) != 0) return fail("cannot write " + path_ + ": " + errno_text(errno));
    f.reset();
    if (::rename(temp_.c_str(), path_.c_str()) != 0) return fail("cannot write " + path_ + ": " + errno_text(errno));
    temp_.clear();
    done_ = true;
    return true;
}

}  // namespace

std::unique_ptr<video_writer> open_video(const video_request& request, std::string& error) {
    auto w = std::make_unique<posix_video_writer>();
    if (!w->start(request, error)) return nullptr;
    return w;
}

}  // namespace snow
