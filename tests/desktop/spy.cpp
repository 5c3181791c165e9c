// spy.so: preloaded into snowscene (LD_PRELOAD) to let a test see what the
// program does with SDL, without changing what it does.
//
// SNOWSCENE_SPY names a file that holds 24 counters of 8 bytes, shared with
// the test while the program runs (read them with od -An -t d8):
//   0 presents       SDL_RenderPresent, SDL_UpdateWindowSurface and
//                    SDL_UpdateWindowSurfaceRects calls: frames shown, through
//                    a renderer or the window's own pixels (1 is the black
//                    screen of start-up)
//   1 draws          SDL_RenderCopy and SDL_RenderGeometry calls, and
//                    SDL_UpdateWindowSurfaceRects calls (frames drawn; the
//                    black screen of start-up is put whole, with
//                    SDL_UpdateWindowSurface)
//   2 escapes        Escape key-downs the program received, not repeats
//   3 repeats        Escape key-downs the program received marked as repeats
//   4 focus_lost     focus-lost window events the program received
//   5 focus_gained   focus-gained window events the program received
//   6 closes         window close requests the program received
//   7 queries        SDL_PollEvent calls that found the queue empty
//   8 quits          SDL_QUIT events the program received (SDL adds one to the
//                    close request of its last window)
//   9 audio_rate     the rate, channels and sample format the program asked
//  10 audio_channels for when it opened the audio device (0 until it did)
//  11 audio_format
//  12 opened_ms      CLOCK_MONOTONIC milliseconds of the first present (the
//                    black screen of start-up)
//  13 exit_ms        CLOCK_MONOTONIC milliseconds at which the program exited
//  14 escape_frame   presents so far when the program received its latest
//                    Escape key-down (not a repeat), or -1
//  15 escape_ms      CLOCK_MONOTONIC milliseconds of that moment, or 0
//  16 audio_open_ms  CLOCK_MONOTONIC milliseconds at which the program
//                    opened the audio device, or 0
//  17 present_us     CLOCK_MONOTONIC microseconds of the latest present, set
//                    just before presents counts it
//  18 screen_checks  with SNOWSCENE_SPY_SCREEN set, on X: puts of the
//                    window's pixels (SDL_UpdateWindowSurfaceRects) after
//                    which the window, as the X server holds it, was
//                    compared with those pixels (SDL's window surface)
//  19 screen_mismatches  of those, the puts after which the two differed
//  20 mismatch_pixels    the pixels that differed after the latest of them
// Under Wayland (the program's own presenter, no SDL window) presents
// counts the commits of a surface given a buffer since its last commit
// (1 is the black surface of start-up), draws those of a buffer larger
// than one pixel (a frame), and present_us and opened_ms as above. With
// SNOWSCENE_SPY_FRAME naming a file, the spy copies each frame it sees
// committed there, right after the commit: 16 bytes (a sequence number,
// odd while the copy is being written, the width and the height, 0) and
// then the pixels, 4 bytes each, rows top first.
// SIGUSR1 makes the spy put an Escape key-down marked as an auto-repeat into
// the event queue, as SDL reports a held key.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <wayland-client-core.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <time.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

enum {
    presents,
    draws,
    escapes,
    repeats,
    focus_lost,
    focus_gained,
    closes,
    queries,
    quits,
    audio_rate,
    audio_channels,
    audio_format,
    opened_ms,
    exit_ms,
    escape_frame,
    escape_ms,
    audio_open_ms,
    present_us,
    screen_checks,
    screen_mismatches,
    mismatch_pixels,
    n_counters = 24
};

long long fallback[n_counters];
long long* counters = fallback;
volatile std::sig_atomic_t inject = 0;

void bump(int i) { __atomic_fetch_add(&counters[i], 1, __ATOMIC_RELAXED); }

long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

extern "C" void on_usr1(int) { inject = 1; }

__attribute__((constructor)) void start_spy() {
    const char* path = std::getenv("SNOWSCENE_SPY");
    if (path && *path) {
        const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0 && ftruncate(fd, sizeof fallback) == 0) {
            void* p = mmap(nullptr, sizeof fallback, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p != MAP_FAILED) counters = static_cast<long long*>(p);
        }
        if (fd >= 0) close(fd);
    }
    counters[escape_frame] = -1;
    std::signal(SIGUSR1, on_usr1);
}

__attribute__((destructor)) void stop_spy() { counters[exit_ms] = now_ms(); }

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

static void count_present() {
    if (counters[presents] == 0) counters[opened_ms] = now_ms();
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    __atomic_store_n(&counters[present_us], (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000, __ATOMIC_RELAXED);
    bump(presents);
}

void SDL_RenderPresent(SDL_Renderer* r) {
    static auto real = next<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
    count_present();
    real(r);
}

int SDL_UpdateWindowSurface(SDL_Window* w) {
    static auto real = next<int (*)(SDL_Window*)>("SDL_UpdateWindowSurface");
    count_present();
    return real(w);
}

static int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The window as the X server holds it against its pixels as the program
// wrote them: what was put must be all that changed. Called after a put
// that succeeded, so that the window surface is valid and
// SDL_GetWindowSurface only returns it; the X connection is SDL's, on the
// thread that presents. Another program's window may be resized or gone
// meanwhile: the errors of the check's own requests are ignored (SDL's put
// ends with an XSync, so those of the program's requests have reached the
// program's handler already), and a window whose size is not the
// surface's is not compared.
static void check_screen(SDL_Window* w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return;
    SDL_Surface* s = SDL_GetWindowSurface(w);
    if (!s || s->format->BytesPerPixel != 4) return;
    Display* d = info.info.x11.display;
    XErrorHandler handler = XSetErrorHandler(ignore_x_error);
    XWindowAttributes a;
    XImage* im = nullptr;
    if (XGetWindowAttributes(d, info.info.x11.window, &a) && a.width == s->w && a.height == s->h)
        im = XGetImage(d, info.info.x11.window, 0, 0, unsigned(s->w), unsigned(s->h), AllPlanes, ZPixmap);
    XSync(d, False);
    XSetErrorHandler(handler);
    if (!im) return;
    if (im->bits_per_pixel != 32) {
        XDestroyImage(im);
        return;
    }
    long long differ = 0;
    for (int y = 0; y < s->h; ++y) {
        const auto* held = reinterpret_cast<const std::uint32_t*>(im->data + std::ptrdiff_t(y) * im->bytes_per_line);
        const auto* wrote =
            reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(s->pixels) + std::ptrdiff_t(y) * s->pitch);
        for (int x = 0; x < s->w; ++x) differ += ((held[x] ^ wrote[x]) & 0xFFFFFFu) != 0;
    }
    XDestroyImage(im);
    bump(screen_checks);
    if (differ == 0) return;
    bump(screen_mismatches);
    counters[mismatch_pixels] = differ;
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* w, const SDL_Rect* rects, int n) {
    static auto real = next<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects");
    static const bool check = std::getenv("SNOWSCENE_SPY_SCREEN") != nullptr;
    bump(draws);
    count_present();
    const int r = real(w, rects, n);
    if (r == 0 && check) check_screen(w);
    return r;
}

int SDL_RenderCopy(SDL_Renderer* r, SDL_Texture* t, const SDL_Rect* src, const SDL_Rect* dst) {
    static auto real = next<int (*)(SDL_Renderer*, SDL_Texture*, const SDL_Rect*, const SDL_Rect*)>("SDL_RenderCopy");
    bump(draws);
    return real(r, t, src, dst);
}

int SDL_RenderGeometry(SDL_Renderer* r, SDL_Texture* t, const SDL_Vertex* v, int nv, const int* idx, int ni) {
    static auto real =
        next<int (*)(SDL_Renderer*, SDL_Texture*, const SDL_Vertex*, int, const int*, int)>("SDL_RenderGeometry");
    bump(draws);
    return real(r, t, v, nv, idx, ni);
}

int SDL_PollEvent(SDL_Event* e) {
    static auto real = next<int (*)(SDL_Event*)>("SDL_PollEvent");
    if (inject) {
        inject = 0;
        SDL_Event k{};
        k.type = SDL_KEYDOWN;
        k.key.state = SDL_PRESSED;
        k.key.repeat = 1;
        k.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
        k.key.keysym.sym = SDLK_ESCAPE;
        SDL_PushEvent(&k);
    }
    const int got = real(e);
    if (!got) {
        bump(queries);
        return got;
    }
    if (!e) return got;
    switch (e->type) {
        case SDL_KEYDOWN:
            if (e->key.keysym.sym == SDLK_ESCAPE && !e->key.repeat) {
                counters[escape_frame] = counters[presents];
                counters[escape_ms] = now_ms();
            }
            if (e->key.keysym.sym == SDLK_ESCAPE) bump(e->key.repeat ? repeats : escapes);
            break;
        case SDL_WINDOWEVENT:
            if (e->window.event == SDL_WINDOWEVENT_FOCUS_LOST) bump(focus_lost);
            if (e->window.event == SDL_WINDOWEVENT_FOCUS_GAINED) bump(focus_gained);
            if (e->window.event == SDL_WINDOWEVENT_CLOSE) bump(closes);
            break;
        case SDL_QUIT: bump(quits); break;
        default: break;
    }
    return got;
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture, const SDL_AudioSpec* desired,
                                      SDL_AudioSpec* obtained, int allowed_changes) {
    static auto real =
        next<SDL_AudioDeviceID (*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int)>("SDL_OpenAudioDevice");
    counters[audio_open_ms] = now_ms();
    if (desired) {
        counters[audio_rate] = desired->freq;
        counters[audio_channels] = desired->channels;
        counters[audio_format] = desired->format;
    }
    return real(device, iscapture, desired, obtained, allowed_changes);
}

}  // extern "C"

// ---------------------------------------------------------------- Wayland
// Every request of the program's Wayland client goes through
// wl_proxy_marshal_array_flags, which libwayland-client's own generated
// calls reach through its symbol table.
namespace {

struct shm_buffer {
    const unsigned char* base = nullptr;  // the pool's memory, as the spy mapped it
    int offset = 0, width = 0, height = 0, stride = 0;
};
struct spy_pool {
    const unsigned char* base = nullptr;
    int size = 0;
};
std::map<void*, spy_pool> pools;
std::map<void*, shm_buffer> buffers;
std::map<void*, void*> attached;  // surface -> buffer attached since its last commit

long long* frame_file = nullptr;
std::size_t frame_file_size = 0;

void copy_frame(const shm_buffer& b) {
    static const char* path = std::getenv("SNOWSCENE_SPY_FRAME");
    if (!path || !*path || !b.base) return;
    const std::size_t size = 16 + std::size_t(b.width) * std::size_t(b.height) * 4;
    if (!frame_file || frame_file_size != size) {
        const int fd = open(path, O_RDWR | O_CREAT, 0644);
        if (fd < 0 || ftruncate(fd, off_t(size)) != 0) {
            if (fd >= 0) close(fd);
            return;
        }
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (p == MAP_FAILED) return;
        frame_file = static_cast<long long*>(p);
        frame_file_size = size;
    }
    auto* head = reinterpret_cast<std::int32_t*>(frame_file);
    __atomic_store_n(&head[0], head[0] | 1, __ATOMIC_SEQ_CST);
    head[1] = b.width;
    head[2] = b.height;
    auto* out = reinterpret_cast<unsigned char*>(frame_file) + 16;
    for (int y = 0; y < b.height; ++y)
        std::memcpy(out + std::size_t(y) * std::size_t(b.width) * 4, b.base + b.offset + std::ptrdiff_t(y) * b.stride,
                    std::size_t(b.width) * 4);
    __atomic_store_n(&head[0], head[0] + 1, __ATOMIC_SEQ_CST);
}

const char* class_of(wl_proxy* p) {
    static auto get_class = next<const char* (*)(wl_proxy*)>("wl_proxy_get_class");
    return get_class ? get_class(p) : "";
}

}  // namespace

extern "C" wl_proxy* wl_proxy_marshal_array_flags(wl_proxy* proxy, std::uint32_t opcode, const wl_interface* interface,
                                                  std::uint32_t version, std::uint32_t flags, wl_argument* args) {
    static auto real =
        next<wl_proxy* (*)(wl_proxy*, std::uint32_t, const wl_interface*, std::uint32_t, std::uint32_t, wl_argument*)>(
            "wl_proxy_marshal_array_flags");
    const char* cls = class_of(proxy);
    if (!std::strcmp(cls, "wl_surface") && opcode == 1) {  // attach
        attached[proxy] = args[0].o;
    } else if (!std::strcmp(cls, "wl_surface") && opcode == 6) {  // commit
        // Counted once the commit is on its way: a test that sees the
        // count and stops the program finds it sent (the program flushes
        // right after).
        wl_proxy* r = real(proxy, opcode, interface, version, flags, args);
        auto a = attached.find(proxy);
        if (a != attached.end()) {
            if (a->second) {
                auto b = buffers.find(a->second);
                if (b != buffers.end() && b->second.width * b->second.height > 1) {
                    copy_frame(b->second);
                    bump(draws);
                }
                count_present();
            }
            attached.erase(a);
        }
        return r;
    } else if (!std::strcmp(cls, "wl_shm") && opcode == 0) {  // create_pool(new_id, fd, size)
        wl_proxy* pool = real(proxy, opcode, interface, version, flags, args);
        const int fd = dup(args[1].h);
        if (fd >= 0) {
            void* p = mmap(nullptr, std::size_t(args[2].i), PROT_READ, MAP_SHARED, fd, 0);
            close(fd);
            if (p != MAP_FAILED) pools[pool] = spy_pool{static_cast<const unsigned char*>(p), args[2].i};
        }
        return pool;
    } else if (!std::strcmp(cls, "wl_shm_pool") &&
               opcode == 0) {  // create_buffer(new_id, offset, w, h, stride, format)
        wl_proxy* buffer = real(proxy, opcode, interface, version, flags, args);
        auto p = pools.find(proxy);
        // (A buffer past the pool's first size, after a resize, is one the
        // spy cannot read: a cursor's. It is not copied.)
        if (p != pools.end() && std::int64_t(args[1].i) + std::int64_t(args[3].i) * args[4].i <= p->second.size)
            buffers[buffer] = shm_buffer{p->second.base, args[1].i, args[2].i, args[3].i, args[4].i};
        return buffer;
    }
    return real(proxy, opcode, interface, version, flags, args);
}
