#include "platform/x11/mode_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/x11/xlib.h"

namespace snow {

namespace {

struct crtc_config {
    RRCrtc id = 0;
    RRMode mode = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
    Rotation rotation = RR_Rotate_0;
    std::vector<RROutput> outputs;
};

struct screen_config {
    int width = 0, height = 0, width_mm = 0, height_mm = 0;
    std::vector<crtc_config> crtcs;
};

bool save(const x_calls& x, Display* d, screen_config& out) {
    const int screen = DefaultScreen(d);
    out.width = x.display_width(d, screen);
    out.height = x.display_height(d, screen);
    out.width_mm = x.display_width_mm(d, screen);
    out.height_mm = x.display_height_mm(d, screen);
    XRRScreenResources* res = x.rr_get_resources(d, x.root_window(d));
    if (!res) return false;
    for (int i = 0; i < res->ncrtc; ++i) {
        XRRCrtcInfo* info = x.rr_get_crtc_info(d, res, res->crtcs[i]);
        if (!info) continue;
        crtc_config c;
        c.id = res->crtcs[i];
        c.mode = info->mode;
        c.x = info->x;
        c.y = info->y;
        c.width = info->width;
        c.height = info->height;
        c.rotation = info->rotation;
        c.outputs.assign(info->outputs, info->outputs + info->noutput);
        out.crtcs.push_back(std::move(c));
        x.rr_free_crtc_info(info);
    }
    x.rr_free_resources(res);
    return !out.crtcs.empty();
}

// Xwayland names its outputs XWAYLAND0, XWAYLAND1, ... (newer ones also
// have an XWAYLAND extension).
bool is_xwayland(const x_calls& x, Display* d) {
    int opcode = 0, event = 0, error = 0;
    if (x.query_extension(d, "XWAYLAND", &opcode, &event, &error)) return true;
    XRRScreenResources* res = x.rr_get_resources(d, x.root_window(d));
    if (!res) return false;
    bool found = false;
    for (int i = 0; i < res->noutput && !found; ++i) {
        if (XRROutputInfo* info = x.rr_get_output_info(d, res, res->outputs[i])) {
            found = info->name && std::strncmp(info->name, "XWAYLAND", 8) == 0;
            x.rr_free_output_info(info);
        }
    }
    x.rr_free_resources(res);
    return found;
}

bool same(const crtc_config& saved, const XRRCrtcInfo& now) {
    return saved.mode == now.mode && saved.x == now.x && saved.y == now.y && saved.rotation == now.rotation &&
           saved.outputs.size() == std::size_t(now.noutput) &&
           std::equal(saved.outputs.begin(), saved.outputs.end(), now.outputs);
}

// Puts the saved configuration back, as xrandr does: the CRTCs that differ
// and would not fit the saved screen are turned off, the screen gets its
// size, and the CRTCs that differ their saved mode; all under a grab.
void restore(const x_calls& x, Display* d, const screen_config& saved) {
    const Window root = x.root_window(d);
    x.grab_server(d);
    XRRScreenResources* res = x.rr_get_resources(d, root);
    if (res) {
        std::vector<RRCrtc> differ;
        for (const crtc_config& c : saved.crtcs) {
            XRRCrtcInfo* now = x.rr_get_crtc_info(d, res, c.id);
            if (!now) continue;
            if (!same(c, *now)) {
                differ.push_back(c.id);
                if (now->mode != None &&
                    (now->x + int(now->width) > saved.width || now->y + int(now->height) > saved.height))
                    x.rr_set_crtc_config(d, res, c.id, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
            }
            x.rr_free_crtc_info(now);
        }
        // The root window's size as it is now (the connection's own idea of
        // the screen's size is the one it had when it was opened).
        Window r = 0;
        int rx = 0, ry = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        x.get_geometry(d, root, &r, &rx, &ry, &width, &height, &border, &depth);
        if (int(width) != saved.width || int(height) != saved.height)
            x.rr_set_screen_size(d, root, saved.width, saved.height, saved.width_mm, saved.height_mm);
        for (const crtc_config& c : saved.crtcs) {
            if (std::find(differ.begin(), differ.end(), c.id) == differ.end()) continue;
            x.rr_set_crtc_config(d, res, c.id, CurrentTime, c.x, c.y, c.mode, c.rotation,
                                 const_cast<RROutput*>(c.outputs.data()), int(c.outputs.size()));
        }
        x.rr_free_resources(res);
    }
    x.ungrab_server(d);
    x.sync(d, False);
}

// What the program and the watcher tell each other.
constexpr char watching = 'w';     // watcher: the configuration is saved
constexpr char nothing = 'n';      // watcher: there is nothing to watch over
constexpr char done_itself = 'd';  // program: the mode is back, end without a touch
constexpr char crashed = 'c';      // program: restore now and answer
constexpr char restored = 'r';     // watcher: the answer

// The argument that makes the program its own mode watcher.
constexpr const char* watcher_argument = "--x-mode-watcher";

extern "C" int ignore_x_error(Display*, XErrorEvent*) { return 0; }
extern "C" int x_connection_lost(Display*) { _exit(0); }

// The watcher, once its X connection holds the saved configuration: it ends
// when the program has gone or has said that it is done.
int watch(const x_calls& x, Display* d, const screen_config& saved, int program) {
    // A terminal's Ctrl+C, hang-up or quit reaches the whole process group:
    // the program ends on it and says so; the watcher waits to hear that.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(sig, SIG_IGN);
    x.set_error_handler(ignore_x_error);
    x.set_io_error_handler(x_connection_lost);

    char c = 0;
    ssize_t n;
    do n = recv(program, &c, 1, 0);
    while (n < 0 && errno == EINTR);
    if (n == 1 && c == done_itself) return 0;
    restore(x, d, saved);
    if (n == 1 && c == crashed) {
        const char answer = restored;
        (void)!send(program, &answer, 1, MSG_NOSIGNAL);
    }
    return 0;
}

// The watcher's socket, for the crash hook, which may use nothing else.
std::atomic<int> crash_socket{-1};

void tell_watcher_of_crash() {
    const int fd = crash_socket.load();
    if (fd < 0) return;
    const char c = crashed;
    if (send(fd, &c, 1, MSG_NOSIGNAL) != 1) return;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) == 1) {
        char answer;
        (void)!recv(fd, &answer, 1, MSG_DONTWAIT);
    }
}

}  // namespace

int x_mode_watcher::run_if_asked(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], watcher_argument) != 0) return -1;
    char* end = nullptr;
    const long fd = std::strtol(argv[2], &end, 10);
    if (*end || fd < 3 || fd > INT_MAX) return 2;
    const int program = int(fd);
    // Nothing of the program's but the socket: its X connection, kept open
    // here, would keep its window on the screen after it is gone.
    if (program > 3) close_range(3, unsigned(program - 1), 0);
    close_range(unsigned(program + 1), ~0u, 0);

    const char* answer = &nothing;
    const x_calls* calls = x_library(true);
    Display* d = calls ? calls->open_display(nullptr) : nullptr;
    const x_calls& x = *calls;  // (read only once d is open)
    int major = 0, minor = 0;
    screen_config saved;
    if (d && x.rr_query_version(d, &major, &minor) && (major > 1 || (major == 1 && minor >= 2)) && !is_xwayland(x, d) &&
        save(x, d, saved))
        answer = &watching;
    if (send(program, answer, 1, MSG_NOSIGNAL) != 1 || answer != &watching) return 0;
    return watch(x, d, saved, program);
}

std::unique_ptr<x_mode_watcher> x_mode_watcher::start() {
    // The watcher is this program again, started afresh: a process forked
    // from the running program (which has threads) could hang on a lock
    // another thread held at the fork.
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
    const int pid = spawn_program("/proc/self/exe", {"snowscene", watcher_argument, std::to_string(ends[1])}, ends[1]);
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return nullptr;
    }
    // It answers once it has saved the screen's configuration (or found
    // nothing to watch over), before the mode may change.
    char answer = 0;
    pollfd p{ends[0], POLLIN, 0};
    if (poll(&p, 1, 5000) != 1 || recv(ends[0], &answer, 1, MSG_DONTWAIT) != 1 || answer != watching) {
        close(ends[0]);  // (a watcher still waiting sees the program gone and ends)
        if (answer != nothing) kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return nullptr;
    }
    crash_socket.store(ends[0]);
    set_crash_hook(&tell_watcher_of_crash);
    return std::unique_ptr<x_mode_watcher>(new x_mode_watcher(pid, ends[0]));
}

x_mode_watcher::x_mode_watcher(pid_t pid, int socket) : pid_(pid), socket_(socket) {}

x_mode_watcher::~x_mode_watcher() {
    set_crash_hook(nullptr);
    crash_socket.store(-1);
    const char c = done_itself;
    (void)!send(socket_, &c, 1, MSG_NOSIGNAL);
    close(socket_);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace snow
