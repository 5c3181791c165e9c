// wayland_probe: what a Wayland compositor pays for a snowscene-like frame
// handed to it as a 1024 x 768 wl_shm buffer that it scales itself
// (wp_viewporter, letterboxed full screen), by the damage it is told.
//
//   wayland_probe MODE [SECONDS] [FPS] [FLAKES] [base]
//
// MODE: whole (the whole buffer damaged each frame, as a GL swap without
// damage does), rows (the changed rows, in steps of 8, as one band where
// they touch), flakes (each flake's old and new place, 3 x 4 pixels),
// still (the first frame, whole, and then no commit: the floor).
// FLAKES 3 x 3 flakes (default 2000, as the scene at full strength) fall a
// pixel a frame over a still picture. With "base" the window is a black
// surface over the whole output (one pixel scaled, opaque) and the frame
// an opaque sub-surface of it, letterboxed, as the program shows it. Prints the frames committed a second
// and the probe's own processor share. Not part of the program: a
// measurement for bench/README.md ("Under Wayland"), built and run by
// bench/wayland_probe.sh.
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

constexpr int W = 1024, H = 768;

wl_compositor* compositor;
wl_shm* shm;
xdg_wm_base* wm_base;
wp_viewporter* viewporter;
wl_subcompositor* subcompositor;
int out_w = 0, out_h = 0;
bool configured = false;

void global(void*, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
    if (!std::strcmp(iface, "wl_compositor"))
        compositor = static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
    else if (!std::strcmp(iface, "wl_shm"))
        shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
    else if (!std::strcmp(iface, "xdg_wm_base"))
        wm_base = static_cast<xdg_wm_base*>(wl_registry_bind(r, name, &xdg_wm_base_interface, 1));
    else if (!std::strcmp(iface, "wl_subcompositor"))
        subcompositor = static_cast<wl_subcompositor*>(wl_registry_bind(r, name, &wl_subcompositor_interface, 1));
    else if (!std::strcmp(iface, "wp_viewporter"))
        viewporter = static_cast<wp_viewporter*>(wl_registry_bind(r, name, &wp_viewporter_interface, 1));
}
void global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registry_listener = {global, global_remove};

void ping(void*, xdg_wm_base* b, uint32_t serial) { xdg_wm_base_pong(b, serial); }
const xdg_wm_base_listener wm_listener = {ping};

void surface_configure(void*, xdg_surface* s, uint32_t serial) {
    xdg_surface_ack_configure(s, serial);
    configured = true;
}
const xdg_surface_listener surface_listener = {surface_configure};

void toplevel_configure(void*, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
    if (w > 0 && h > 0) out_w = w, out_h = h;
}
void toplevel_close(void*, xdg_toplevel*) {}
const xdg_toplevel_listener toplevel_listener = {toplevel_configure, toplevel_close};

struct buffer {
    wl_buffer* b = nullptr;
    uint32_t* pixels = nullptr;
    bool busy = false;
    std::vector<int> dirty_rows;  // rows changed since this buffer last held the frame: 1 each
};
void release(void* data, wl_buffer*) { static_cast<buffer*>(data)->busy = false; }
const wl_buffer_listener buffer_listener = {release};

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "whole";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 20;
    const int fps = argc > 3 ? std::atoi(argv[3]) : 60;
    const int flakes = argc > 4 ? std::atoi(argv[4]) : 2000;
    const bool base = argc > 5 && !std::strcmp(argv[5], "base");
    wl_display* d = wl_display_connect(nullptr);
    if (!d) {
        std::fprintf(stderr, "wayland_probe: no Wayland display\n");
        return 1;
    }
    wl_registry* reg = wl_display_get_registry(d);
    wl_registry_add_listener(reg, &registry_listener, nullptr);
    wl_display_roundtrip(d);
    if (!compositor || !shm || !wm_base || !viewporter || !subcompositor) {
        std::fprintf(stderr,
                     "wayland_probe: the compositor lacks wl_shm, xdg_wm_base, wp_viewporter or wl_subcompositor\n");
        return 1;
    }
    xdg_wm_base_add_listener(wm_base, &wm_listener, nullptr);
    wl_surface* surface = wl_compositor_create_surface(compositor);
    xdg_surface* xs = xdg_wm_base_get_xdg_surface(wm_base, surface);
    xdg_surface_add_listener(xs, &surface_listener, nullptr);
    xdg_toplevel* top = xdg_surface_get_toplevel(xs);
    xdg_toplevel_add_listener(top, &toplevel_listener, nullptr);
    xdg_toplevel_set_fullscreen(top, nullptr);
    wl_surface_commit(surface);
    while (!configured) wl_display_dispatch(d);
    if (out_w <= 0) out_w = 1920, out_h = 1080;
    // The frame's shape kept: scaled to fit the output.
    int vw = out_w, vh = out_w * H / W;
    if (vh > out_h) vh = out_h, vw = out_h * W / H;
    // The surface the frames go to: the window's own, or its sub-surface.
    wl_surface* target = surface;
    if (base) {
        target = wl_compositor_create_surface(compositor);
        wl_subsurface* sub = wl_subcompositor_get_subsurface(subcompositor, target, surface);
        wl_subsurface_set_desync(sub);
        wl_subsurface_set_position(sub, (out_w - vw) / 2, (out_h - vh) / 2);
        const int black_fd = memfd_create("wayland_probe", 0);
        if (black_fd < 0 || ftruncate(black_fd, 4) != 0) return 1;
        auto* black = static_cast<uint32_t*>(mmap(nullptr, 4, PROT_READ | PROT_WRITE, MAP_SHARED, black_fd, 0));
        *black = 0xFF000000u;
        wl_shm_pool* black_pool = wl_shm_create_pool(shm, black_fd, 4);
        wl_buffer* one = wl_shm_pool_create_buffer(black_pool, 0, 1, 1, 4, WL_SHM_FORMAT_XRGB8888);
        wp_viewport_set_destination(wp_viewporter_get_viewport(viewporter, surface), out_w, out_h);
        wl_region* opaque = wl_compositor_create_region(compositor);
        wl_region_add(opaque, 0, 0, out_w, out_h);
        wl_surface_set_opaque_region(surface, opaque);
        wl_region_destroy(opaque);
        opaque = wl_compositor_create_region(compositor);
        wl_region_add(opaque, 0, 0, vw, vh);
        wl_surface_set_opaque_region(target, opaque);
        wl_region_destroy(opaque);
        wl_surface_attach(surface, one, 0, 0);
        wl_surface_damage_buffer(surface, 0, 0, 1, 1);
        wl_surface_commit(surface);
    }
    wp_viewport* vp = wp_viewporter_get_viewport(viewporter, target);
    wp_viewport_set_destination(vp, vw, vh);

    // Two buffers in one pool.
    const size_t size = size_t(W) * H * 4;
    const int fd = memfd_create("wayland_probe", 0);
    if (fd < 0 || ftruncate(fd, off_t(size * 2)) != 0) return 1;
    auto* mem = static_cast<uint32_t*>(mmap(nullptr, size * 2, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int(size * 2));
    buffer bufs[2];
    // The still picture: a gradient.
    std::vector<uint32_t> picture(size_t(W) * H), frame;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            picture[size_t(y) * W + x] = 0xFF000000u | uint32_t(y * 255 / H) << 8 | uint32_t(x * 255 / W);
    frame = picture;
    for (int i = 0; i < 2; ++i) {
        bufs[i].b = wl_shm_pool_create_buffer(pool, int(size * i), W, H, W * 4, WL_SHM_FORMAT_XRGB8888);
        bufs[i].pixels = mem + size_t(W) * H * i;
        std::memcpy(bufs[i].pixels, frame.data(), size);
        bufs[i].dirty_rows.assign(H, 0);
        wl_buffer_add_listener(bufs[i].b, &buffer_listener, &bufs[i]);
    }

    struct flake {
        int x, y;
    };
    std::vector<flake> fl(size_t(std::max(flakes, 0)));
    unsigned seed = 12345;
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % unsigned(n));
    };
    for (flake& f : fl) f = flake{rnd(W - 3), rnd(H - 3)};

    std::vector<int> rows(H);
    std::vector<std::pair<int, int>> rects;  // flake rectangles (x, y) of 3 x 4
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = cpu_seconds();
    long frames = 0;
    auto due = start;
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
        // Move the flakes: the old place back to the picture, the new drawn.
        std::fill(rows.begin(), rows.end(), 0);
        rects.clear();
        for (flake& f : fl) {
            for (int y = f.y; y < f.y + 3; ++y)
                std::memcpy(&frame[size_t(y) * W + f.x], &picture[size_t(y) * W + f.x], 12);
            const int ox = f.x, oy = f.y;
            f.y = f.y + 1 >= H - 3 ? 0 : f.y + 1;
            for (int y = f.y; y < f.y + 3; ++y)
                for (int x = f.x; x < f.x + 3; ++x) frame[size_t(y) * W + x] = 0xFFF0F0F0u;
            for (int y = std::min(oy, f.y); y < std::max(oy, f.y) + 3; ++y) rows[size_t(y)] = 1;
            rects.emplace_back(ox, std::min(oy, f.y));
            if (f.y < oy) rects.emplace_back(f.x, f.y);
        }
        buffer* b = !bufs[0].busy ? &bufs[0] : !bufs[1].busy ? &bufs[1] : nullptr;
        if (mode == "still" && frames > 0) b = nullptr;
        if (b) {
            for (buffer& o : bufs)
                for (int y = 0; y < H; ++y) o.dirty_rows[size_t(y)] |= rows[size_t(y)];
            for (int y = 0; y < H; ++y) {
                if (!b->dirty_rows[size_t(y)]) continue;
                std::memcpy(b->pixels + size_t(y) * W, &frame[size_t(y) * W], W * 4);
                b->dirty_rows[size_t(y)] = 0;
            }
            wl_surface_attach(target, b->b, 0, 0);
            if (mode == "whole" || mode == "still") {
                wl_surface_damage_buffer(target, 0, 0, W, H);
            } else if (mode == "rows") {
                for (int y = 0; y < H;) {
                    int y0 = y / 8 * 8;
                    bool any = false;
                    for (int k = y0; k < std::min(H, y0 + 8); ++k) any |= rows[size_t(k)] != 0;
                    if (!any) {
                        y = y0 + 8;
                        continue;
                    }
                    int y1 = y0 + 8;
                    while (y1 < H) {
                        bool more = false;
                        for (int k = y1; k < std::min(H, y1 + 8); ++k) more |= rows[size_t(k)] != 0;
                        if (!more) break;
                        y1 += 8;
                    }
                    wl_surface_damage_buffer(target, 0, y0, W, std::min(H, y1) - y0);
                    y = y1;
                }
            } else {
                for (const auto& r : rects) wl_surface_damage_buffer(target, r.first, r.second, 3, 4);
            }
            wl_surface_commit(target);
            b->busy = true;
            ++frames;
        }
        wl_display_flush(d);
        // Events (buffer releases) until the next frame is due.
        due += std::chrono::nanoseconds(1000000000 / fps);
        for (;;) {
            wl_display_dispatch_pending(d);
            const auto now = std::chrono::steady_clock::now();
            if (now >= due) break;
            if (wl_display_prepare_read(d) != 0) continue;
            pollfd p{wl_display_get_fd(d), POLLIN, 0};
            const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()) + 1;
            if (poll(&p, 1, ms) > 0) {
                wl_display_read_events(d);
            } else {
                wl_display_cancel_read(d);
            }
        }
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("mode=%s flakes=%d frames_per_second=%.0f probe=%.1f%%\n", mode.c_str(), flakes, frames / took,
                100 * (cpu_seconds() - cpu0) / took);
    return 0;
}
