#include <SDL.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <X11/Xlib.h>
#include <dirent.h>
#include <dlfcn.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sdl/display_plan.h"
#include "platform/sdl/sdl.h"
#include "platform/software/compositor.h"
#include "platform/software/scaler.h"
#ifndef _WIN32
#include "platform/x11/foreign_window.h"
#include "platform/x11/mode_watcher.h"
#endif

namespace snow {

namespace {

// The name the desktop's menu entry gives the program.
constexpr const char* window_title = "Snow scene";

std::string sdl_error() {
    const char* e = SDL_GetError();
    return e && *e ? e : "unknown SDL error";
}

#ifdef _WIN32

// Whether the program runs under Wine, which says so by an export of its
// ntdll that Windows' own does not have.
bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Windows always has a drawing interface worth asking for first.
bool has_graphics_device() { return true; }

// Only X has a window manager to ask about.
bool x_window_manager_running() { return true; }

#else

// A device node of a graphics card's driver: DRM (/dev/dri) or NVIDIA's own.
bool has_graphics_device() {
    for (const char* dir : {"/dev/dri", "/dev"}) {
        DIR* d = opendir(dir);
        if (!d) continue;
        bool found = false;
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if ((std::strcmp(dir, "/dev/dri") == 0 && (name.rfind("card", 0) == 0 || name.rfind("renderD", 0) == 0)) ||
                name == "nvidiactl") {
                found = true;
                break;
            }
        }
        closedir(d);
        if (found) return true;
    }
    return false;
}

// Whether a window manager runs on the X display SDL opened: it is the one
// client that takes the redirection of the root window's children. Asked on
// a connection of its own, through the X library SDL itself loads; when
// that cannot be asked, one is assumed.
bool x_window_manager_running() {
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return true;
    auto open_display = reinterpret_cast<Display* (*)(const char*)>(dlsym(lib, "XOpenDisplay"));
    auto close_display = reinterpret_cast<int (*)(Display*)>(dlsym(lib, "XCloseDisplay"));
    auto root_window = reinterpret_cast<Window (*)(Display*)>(dlsym(lib, "XDefaultRootWindow"));
    auto attributes =
        reinterpret_cast<Status (*)(Display*, Window, XWindowAttributes*)>(dlsym(lib, "XGetWindowAttributes"));
    bool running = true;
    if (open_display && close_display && root_window && attributes) {
        if (Display* d = open_display(nullptr)) {
            XWindowAttributes a{};
            if (attributes(d, root_window(d), &a)) running = (a.all_event_masks & SubstructureRedirectMask) != 0;
            close_display(d);
        }
    }
    dlclose(lib);
    return running;
}

// Whether the Wayland display offers a seat (the keyboard and pointer):
// SDL's Wayland set-up reads the seat without checking for one, and dies
// without it. Asked on a connection of its own, through the Wayland client
// library SDL itself loads; yes, no, or -1 when that cannot be asked (the
// display is not reached: SDL then says so).
int wayland_has_seat(const std::string& name) {
    void* lib = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return -1;
    struct proxy;
    using connect_fn = proxy* (*)(const char*);
    using disconnect_fn = void (*)(proxy*);
    using roundtrip_fn = int (*)(proxy*);
    using marshal_fn = proxy* (*)(proxy*, std::uint32_t, const void*, ...);
    using listener_fn = int (*)(proxy*, void (**)(void), void*);
    using destroy_fn = void (*)(proxy*);
    auto connect = reinterpret_cast<connect_fn>(dlsym(lib, "wl_display_connect"));
    auto disconnect = reinterpret_cast<disconnect_fn>(dlsym(lib, "wl_display_disconnect"));
    auto roundtrip = reinterpret_cast<roundtrip_fn>(dlsym(lib, "wl_display_roundtrip"));
    auto marshal = reinterpret_cast<marshal_fn>(dlsym(lib, "wl_proxy_marshal_constructor"));
    auto add_listener = reinterpret_cast<listener_fn>(dlsym(lib, "wl_proxy_add_listener"));
    auto destroy = reinterpret_cast<destroy_fn>(dlsym(lib, "wl_proxy_destroy"));
    const void* registry_interface = dlsym(lib, "wl_registry_interface");
    int answer = -1;
    if (connect && disconnect && roundtrip && marshal && add_listener && destroy && registry_interface) {
        if (proxy* display = connect(name.empty() ? nullptr : name.c_str())) {
            // wl_display.get_registry (request 1), then every global is
            // announced to the registry's listener before a round trip ends.
            if (proxy* registry = marshal(display, 1, registry_interface, nullptr)) {
                struct seen {
                    bool seat = false;
                };
                using global_fn = void (*)(void*, proxy*, std::uint32_t, const char*, std::uint32_t);
                using remove_fn = void (*)(void*, proxy*, std::uint32_t);
                static const struct {
                    global_fn global;
                    remove_fn global_remove;
                } listener = {
                    [](void* data, proxy*, std::uint32_t, const char* interface, std::uint32_t) {
                        if (std::strcmp(interface, "wl_seat") == 0) static_cast<seen*>(data)->seat = true;
                    },
                    [](void*, proxy*, std::uint32_t) {},
                };
                seen globals;
                add_listener(registry,
                             reinterpret_cast<void (**)(void)>(const_cast<void*>(static_cast<const void*>(&listener))),
                             &globals);
                if (roundtrip(display) >= 0) answer = globals.seat ? 1 : 0;
                destroy(registry);
            }
            disconnect(display);
        }
    }
    dlclose(lib);
    return answer;
}

#endif

class sdl_display_impl final : public sdl_display {
public:
    ~sdl_display_impl() override {
        // The compositor may be composing in the window's pixels, which go
        // with the window.
        canvas_.reset();
        if (frame_) SDL_DestroyTexture(frame_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
#ifdef _WIN32
        if (cover_ && IsWindow(cover_)) DestroyWindow(cover_);
        if (child_ && IsWindow(child_)) DestroyWindow(child_);
#endif
        if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
#ifndef _WIN32
        // The mode is back: the watcher can go without touching it.
        watcher_.reset();
#endif
    }

    result<bool> open(const display_config& config) {
        width_ = config.width;
        height_ = config.height;
        const session_facts session = read_session();
        const driver_plan driver = plan_driver(session);
        if (!driver.refusal.empty()) return result<bool>::fail(driver.refusal);
        if (!driver.hint.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.hint.c_str());
#ifndef _WIN32
        if (driver.wayland && wayland_has_seat(session.wayland_display) == 0)
            return result<bool>::fail(
                "cannot open a window: the Wayland display offers no seat (no keyboard to end "
                "the program with Escape)");
#endif
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
            return result<bool>::fail(driver.failure(sdl_error()));
        video_ = true;

        SDL_DisplayMode want{};
        // The colour depth asked for: 32-bit colour is 8 bits a channel.
        want.format = config.depth == 32 ? SDL_PIXELFORMAT_RGB888 : config.depth == 16 ? SDL_PIXELFORMAT_RGB565 : 0;
        want.w = config.width;
        want.h = config.height;
        want.refresh_rate = config.refresh;
        SDL_DisplayMode got{};
        screen_facts screen;
        screen.driver = SDL_GetCurrentVideoDriver();
        screen.width = config.width;
        screen.height = config.height;
        screen.mode_on_offer =
            SDL_GetClosestDisplayMode(0, &want, &got) && got.w == config.width && got.h == config.height;
        // (A refresh rate of 0 is one the screen does not tell.)
        SDL_DisplayMode desktop{};
        screen.in_mode_already = SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w == got.w &&
                                 desktop.h == got.h &&
                                 (desktop.refresh_rate == got.refresh_rate || desktop.refresh_rate == 0);
        // (Asked only where the answer matters: it takes a connection of its own.)
        screen.window_manager =
            !(screen.driver == "x11" && screen.mode_on_offer && screen.in_mode_already) || x_window_manager_running();
        screen.graphics_device = has_graphics_device();
        SDL_Rect bounds{0, 0, config.width, config.height};
        SDL_GetDisplayBounds(0, &bounds);
        screen.desktop_x = bounds.x;
        screen.desktop_y = bounds.y;
        screen.desktop_w = bounds.w;
        screen.desktop_h = bounds.h;
        screen.target = config.target;

        const display_plan plan = plan_display(session, screen);
        if (!plan.refusal.empty()) return result<bool>::fail(plan.refusal);
#ifndef _WIN32
        if (plan.mode_watcher) watcher_ = x_mode_watcher::start();
#endif
        Uint32 flags = plan.kind == window_kind::switch_mode  ? SDL_WINDOW_FULLSCREEN
                       : plan.kind == window_kind::borderless ? SDL_WINDOW_BORDERLESS
                                                              : SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (plan.opengl_es_window) {
            flags |= SDL_WINDOW_OPENGL;
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        }
        if (plan.kind == window_kind::foreign || plan.kind == window_kind::child) {
            auto made = use_window_of_another(plan.kind, config.window);
            if (!made) return result<bool>::fail(made.error);
        } else {
            // Task switchers and docks show the window by its title.
            window_ = SDL_CreateWindow(window_title, plan.x, plan.y, plan.w, plan.h, flags);
        }
        if (!window_) return result<bool>::fail("cannot open a window: " + sdl_error());
        ends_on_input_ = plan.ends_on_input;
        follows_window_ = plan.follows_window;
        if (plan.kind == window_kind::switch_mode) SDL_SetWindowDisplayMode(window_, &got);
        canvas_ = std::make_unique<software_compositor>(config.width, config.height);
        canvas_->draw_in_bands(config.paced);
        canvas_->track_damage();
        whole_ = true;

        if (plan.present == present_path::window_surface && open_surface()) {
            SDL_FillRect(surface_, nullptr, 0);
            SDL_UpdateWindowSurface(window_);
        } else {
            auto opened = open_renderer(plan, config);
            if (!opened) return opened;
        }

        if (plan.place_pointer) {
            int ww = 0, wh = 0;
            SDL_GetWindowSize(window_, &ww, &wh);
            SDL_ShowCursor(SDL_ENABLE);
            SDL_WarpMouseInWindow(window_, ww / 2, wh / 2);
        }
        if (plan.hide_pointer) SDL_ShowCursor(SDL_DISABLE);
        if (plan.ends_on_input) SDL_GetGlobalMouseState(&pointer_x_, &pointer_y_);
        return result<bool>::ok(true);
    }

    // An SDL renderer and the streaming texture it draws the frame from,
    // scaled to fit; the first of the plan's renderers that can be made.
    result<bool> open_renderer(const display_plan& plan, const display_config& config) {
        SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        auto r = create_renderer(plan.renderers);
        if (!r) return result<bool>::fail(r.error);
        renderer_ = *r;
        if (plan.opengl_es_window) {
            // OpenGL made the window again, and the new one asks for full
            // screen only when told anew.
            SDL_RendererInfo info{};
            if (SDL_GetRendererInfo(renderer_, &info) == 0 && info.name && std::strcmp(info.name, "opengles2") != 0) {
                SDL_SetWindowFullscreen(window_, 0);
                SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
            }
        }
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer_, &info);
        renderer_name_ = info.name ? info.name : "";
        // The scene scaled to fit, its shape kept, centred between black bars.
        SDL_RenderSetIntegerScale(renderer_, SDL_FALSE);
        SDL_RenderSetLogicalSize(renderer_, config.width, config.height);
        frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, config.width,
                                   config.height);
        if (!frame_) return result<bool>::fail("cannot create the frame's texture: " + sdl_error());
        SDL_SetTextureBlendMode(frame_, SDL_BLENDMODE_NONE);

        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
        return result<bool>::ok(true);
    }

    std::string renderer_name() const override {
        if (!surface_) return renderer_name_ + " texture";
        if (direct_) return "window surface";
        const screen_rect& r = scaler_->to();
        return "window surface, scaled to " + std::to_string(r.w) + " x " + std::to_string(r.h) + " of " +
               std::to_string(surface_->w) + " x " + std::to_string(surface_->h);
    }

    // display
    int width() const override { return width_; }
    int height() const override { return height_; }

    // renderer: the frame is composed in memory by the software compositor,
    // exactly as the record tool and the tests compose it. A frame is a
    // copy of the picture and a few thousand small sprites, which the
    // processor does in a fraction of a millisecond, and only the places
    // where flakes were and are, and the few pixels settling painted,
    // change: the window is handed only those (present()).
    image_id create_image(const pixmap& rgba) override { return canvas_->create_image(rgba); }
    image_id create_picture(const pixmap& picture) override { return canvas_->create_picture(picture); }
    void update_picture(image_id picture, const painted_pixel* changes, std::size_t count) override {
        canvas_->update_picture(picture, changes, count);
    }
    void set_blend(blend_mode mode) override { canvas_->set_blend(mode); }
    void clear() override { canvas_->clear(); }
    void draw_picture(image_id picture, int x, int y) override { canvas_->draw_picture(picture, x, y); }
    void draw_sprites(image_id image, const sprite_draw* sprites, std::size_t count) override {
        canvas_->draw_sprites(image, sprites, count);
    }

    bool hold_frame() override { return canvas_->hold_frame(); }
    void fade_held(int weight) override { canvas_->fade_held(weight); }
    void drop_held() override { canvas_->drop_held(); }

    // Scaled into the window's pixels, the frame's changes are scaled here,
    // right after drawing, while the frame's memory is still in the
    // processor's caches; present() then scales only what was drawn since.
    void prepare() override {
        canvas_->finish();
        if (!surface_ || direct_ || whole_) return;
        if (!prepared_) bands_.clear();
        scale_changes();
        canvas_->damage().clear();
        prepared_ = true;
    }

    void present() override {
        canvas_->finish();
        // A frame the window could not take is followed by a whole one.
        whole_ = !(surface_ ? present_on_surface() : present_through_texture());
        canvas_->damage().clear();
        prepared_ = false;
    }

    // keyboard
    int escape_presses() override {
        SDL_Event e;
        if (follows_window_ && !follow_window()) ++escapes_;
        while (SDL_PollEvent(&e)) {
            if (ends_on_input_ && ends_screensaver(e)) ++escapes_;
            switch (e.type) {
                case SDL_KEYDOWN:
                    if (e.key.keysym.sym == SDLK_ESCAPE && !e.key.repeat) ++escapes_;
                    break;
                case SDL_WINDOWEVENT:
                    // Losing the focus, and getting it back after that, drop
                    // the count. The window's first focus is no change of
                    // owner: SDL reports it a moment late, and an Escape
                    // pressed meanwhile still counts.
                    if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                        escapes_ = 0;
                        lost_focus_ = true;
                    } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && lost_focus_) {
                        escapes_ = 0;
                    } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                               e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                        // What the window showed is gone or has moved.
                        whole_ = true;
                    }
                    break;
                case SDL_RENDER_TARGETS_RESET:
                case SDL_RENDER_DEVICE_RESET:  // the texture's contents are lost
                    whole_ = true;
                    break;
                default:  // close requests (SDL_QUIT, window close) are ignored
                    break;
            }
        }
        const int n = escapes_;
        escapes_ = 0;
        return n;
    }

private:
    // A screensaver of its own ends on a key, a mouse button, or the
    // pointer moved by more than a few pixels from where it was when the
    // window opened: the window's appearing, and a nudge of the desk, can
    // report a move that is none.
    bool ends_screensaver(const SDL_Event& e) const {
        constexpr int few_pixels = 4;
        switch (e.type) {
            case SDL_KEYDOWN:
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEWHEEL: return true;
            case SDL_MOUSEMOTION: {
                int x = 0, y = 0;
                SDL_GetGlobalMouseState(&x, &y);
                return std::abs(x - pointer_x_) > few_pixels || std::abs(y - pointer_y_) > few_pixels;
            }
            default: return false;
        }
    }

    // The window of another program, or a child of it, as SDL's window.
    result<bool> use_window_of_another(window_kind kind, unsigned long long id) {
        char name[32];
        std::snprintf(name, sizeof name, "0x%llx", id);
#ifdef _WIN32
        HWND parent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
        if (!IsWindow(parent))
            return result<bool>::fail("cannot use the window " + std::string(name) + ": there is no such window");
        HWND target = parent;
        if (kind == window_kind::child) {
            static const wchar_t* class_name = L"snowscene preview";
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = class_name;
            wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
            RegisterClassW(&wc);
            RECT r{};
            GetClientRect(parent, &r);
            child_ = CreateWindowExW(0, class_name, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, r.right,
                                     r.bottom, parent, nullptr, wc.hInstance, nullptr);
            if (!child_) return result<bool>::fail("cannot make a window in " + std::string(name));
            target = child_;
            // Under Wine, what a process draws in a window whose top-level
            // window is another process's reaches no screen: its X11 driver
            // finds no X window to draw that in. The frames go to a window
            // of this process's own instead, kept over the child: a popup
            // owned by the parent's top-level window, which takes neither
            // the focus nor the mouse.
            if (under_wine()) {
                const RECT at = screen_rect_of(child_);
                cover_ =
                    CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, class_name, L"",
                                    WS_POPUP | WS_DISABLED | WS_VISIBLE, at.left, at.top, at.right - at.left,
                                    at.bottom - at.top, GetAncestor(parent, GA_ROOT), nullptr, wc.hInstance, nullptr);
                if (!cover_) return result<bool>::fail("cannot make a window over " + std::string(name));
                target = cover_;
            }
        }
        parent_ = parent;
        window_ = SDL_CreateWindowFrom(target);
#else
        (void)kind;
        foreign_ = x_foreign_window::watch(static_cast<unsigned long>(id));
        if (!foreign_)
            return result<bool>::fail("cannot use the window " + std::string(name) + ": there is no such window");
        window_ = SDL_CreateWindowFrom(reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
#endif
        return result<bool>::ok(true);
    }

    // Follows the other program's window: false once it has gone. A new
    // size is told to SDL, whose renderer then scales the scene anew.
    bool follow_window() {
        int w = 0, h = 0;
#ifdef _WIN32
        if (!IsWindow(parent_)) return false;
        if (child_) {
            RECT r{};
            GetClientRect(parent_, &r);
            w = r.right;
            h = r.bottom;
            RECT mine{};
            GetClientRect(child_, &mine);
            if (mine.right != w || mine.bottom != h) MoveWindow(child_, 0, 0, w, h, TRUE);
        }
        if (cover_) {
            // Over the child wherever it is, and shown only while it is.
            const RECT want = screen_rect_of(child_), at = screen_rect_of(cover_);
            if (!EqualRect(&want, &at))
                SetWindowPos(cover_, nullptr, want.left, want.top, want.right - want.left, want.bottom - want.top,
                             SWP_NOACTIVATE | SWP_NOZORDER);
            const bool shown = IsWindowVisible(child_) && !IsIconic(GetAncestor(parent_, GA_ROOT));
            if (shown != bool(IsWindowVisible(cover_))) ShowWindow(cover_, shown ? SW_SHOWNA : SW_HIDE);
        }
        return true;
#else
        if (!foreign_->poll(w, h)) return false;
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        if (w > 0 && h > 0 && (w != ww || h != wh)) SDL_SetWindowSize(window_, w, h);
        return true;
#endif
    }
    // The session's variables, as the plan takes them.
    static session_facts read_session() {
        session_facts s;
        auto var = [](const char* name) {
            const char* v = SDL_getenv(name);
            return std::string(v ? v : "");
        };
        s.asked_driver = var("SDL_VIDEODRIVER");
#ifdef _WIN32
        s.windows = true;
#else
        s.x_display = var("DISPLAY");
        s.wayland_display = var("WAYLAND_DISPLAY");
#endif
        return s;
    }

    // The first of the plan's renderers that can be made, or every
    // reason why none could.
    result<SDL_Renderer*> create_renderer(const std::vector<renderer_choice>& order) {
        std::string why;
        bool by_name = false;
        for (renderer_choice choice : order) {
            if (choice == renderer_choice::opengles2 || choice == renderer_choice::opengl) {
                by_name = true;
                const char* name = choice == renderer_choice::opengles2 ? "opengles2" : "opengl";
                if (SDL_Renderer* r = create_named_renderer(name, why)) return result<SDL_Renderer*>::ok(r);
                continue;
            }
            if (choice == renderer_choice::software) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            const Uint32 flags = choice == renderer_choice::software ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED;
            if (SDL_Renderer* r = SDL_CreateRenderer(window_, -1, flags)) return result<SDL_Renderer*>::ok(r);
            why = sdl_error();
        }
        if (by_name) return result<SDL_Renderer*>::fail("cannot create a renderer on Wayland: " + why);
        return result<SDL_Renderer*>::fail("cannot create a renderer: " + why);
    }

    // The renderer of the SDL render driver of that name, or null with
    // "name: reason" added to `why`.
    SDL_Renderer* create_named_renderer(const char* name, std::string& why) {
        for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
            SDL_RendererInfo info{};
            if (SDL_GetRenderDriverInfo(i, &info) != 0 || !info.name || std::strcmp(info.name, name) != 0) continue;
            if (SDL_Renderer* r = SDL_CreateRenderer(window_, i, SDL_RENDERER_ACCELERATED)) return r;
            why += (why.empty() ? "" : "; ") + std::string(name) + ": " + sdl_error();
            return nullptr;
        }
        why += (why.empty() ? "" : "; ") + std::string(name) + ": not built into SDL";
        return nullptr;
    }

    // The window's own pixels, where SDL's window system gives them as
    // 32-bit XRGB words in memory (not through OpenGL); laid out for the
    // frame. False, with nothing kept, when they are not to be had.
    bool open_surface() {
        // Otherwise SDL would show the window's pixels through an OpenGL
        // texture where it can.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_Surface* s = SDL_GetWindowSurface(window_);
        if (!s || s->format->BytesPerPixel != 4 || s->format->Rmask != 0xFF0000u || s->format->Gmask != 0xFF00u ||
            s->format->Bmask != 0xFFu || s->pitch % 4 != 0) {
            return false;
        }
        surface_ = s;
        lay_out_surface();
        return true;
    }

    // Where the frame goes in the window's pixels: at its own size the
    // compositor composes right there; otherwise in its own memory, and the
    // scaler keeps the window's pixels the frame scaled.
    void lay_out_surface() {
        const window_rect r = letterbox(surface_->w, surface_->h, width_, height_);
        auto* pixels = static_cast<std::uint32_t*>(surface_->pixels);
        direct_ = r == window_rect{0, 0, width_, height_} && surface_->w == width_ && surface_->h == height_ &&
                  surface_->pitch == width_ * 4;
        canvas_->compose_into(direct_ ? pixels : nullptr, true);
        // Composed in place, the window is handed whole rows: only the
        // scaler needs to know which pixels of a row changed.
        canvas_->track_damage(!direct_);
        if (direct_) {
            scaler_.reset();
        } else {
            scaler_ = std::make_unique<frame_scaler>(width_, height_, screen_rect{r.x, r.y, r.w, r.h});
        }
    }

    // Puts the changed bands of the window's pixels (all of them for a
    // whole frame), after scaling those of the frame there when scaled.
    bool present_on_surface() {
        if (whole_) {
            // The window's pixels are made anew when its size changed; the
            // frame, composed in the old ones, is kept meanwhile.
            canvas_->compose_into(nullptr, true);
            SDL_Surface* s = SDL_GetWindowSurface(window_);
            if (!s || s->format->BytesPerPixel != 4) {
                // None for now (a window being resized): the next frame tries again.
                return false;
            }
            surface_ = s;
            lay_out_surface();
            canvas_->damage().add_all();
            // Whatever prepare() scaled went to the old pixels.
            prepared_ = false;
        }
        if (!prepared_) bands_.clear();
        if (direct_) {
            canvas_->damage().bands(width_, band_rows, bands_);
        } else {
            scale_changes();
        }
        if (bands_.empty()) bands_.push_back(screen_rect{0, 0, 1, 1});  // a frame shown all the same
        rects_.resize(bands_.size());
        for (std::size_t i = 0; i < bands_.size(); ++i)
            rects_[i] = SDL_Rect{bands_[i].x, bands_[i].y, bands_[i].w, bands_[i].h};
        return SDL_UpdateWindowSurfaceRects(window_, rects_.data(), int(rects_.size())) == 0;
    }

    // Scales the frame's changes into the window's pixels and adds the
    // window's rows they went to to bands_.
    void scale_changes() {
        damage_map& damage = canvas_->damage();
        if (damage.empty()) return;
        if (damage.all()) fill_bars();
        scaler_->scale(canvas_->back_buffer().data(), damage, static_cast<std::uint32_t*>(surface_->pixels),
                       std::size_t(surface_->pitch / 4));
        if (damage.all()) {
            bands_.push_back(screen_rect{0, 0, surface_->w, surface_->h});
            return;
        }
        damage.bands(width_, band_rows, frame_bands_);
        // The window's whole rows: the X server copies rows as wide as its
        // shared image faster than parts of them, bars and all (4.1 % of a
        // core against 6.1 % at 1920 x 1080, full strength, 60 frames a
        // second, on a 2-core machine). Where tiles cost it less, the
        // program paid as much more (bench/README.md, "What the X server
        // is handed").
        for (const screen_rect& b : frame_bands_) {
            const screen_rect c = scaler_->cover(b);
            bands_.push_back(screen_rect{0, c.y, surface_->w, c.h});
        }
        frame_bands_.clear();
    }

    // Black outside the frame's rectangle.
    void fill_bars() {
        const screen_rect& r = scaler_->to();
        const SDL_Rect bars[4] = {{0, 0, surface_->w, r.y},
                                  {0, r.y + r.h, surface_->w, surface_->h - r.y - r.h},
                                  {0, r.y, r.x, r.h},
                                  {r.x + r.w, r.y, surface_->w - r.x - r.w, r.h}};
        SDL_FillRects(surface_, bars, 4, 0);
    }

    // Uploads the changed bands of the frame (all of it for a whole frame)
    // and draws the texture scaled to fit between black bars.
    bool present_through_texture() {
        const std::uint32_t* frame = canvas_->back_buffer().data();
        damage_map& damage = canvas_->damage();
        if (whole_) damage.add_all();
        bands_.clear();
        damage.bands(width_, band_rows, bands_);
        for (const screen_rect& b : bands_) {
            const SDL_Rect r{b.x, b.y, b.w, b.h};
            SDL_UpdateTexture(frame_, &r, frame + std::size_t(b.y) * width_ + b.x, width_ * 4);
        }
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);  // the letterbox bars, where there are any
        SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
        return true;
    }

    // The damage goes out as bands of whole rows, in steps of band_rows:
    // the X server pays more for each rectangle it is handed than for the
    // pixels in it (smaller tiles cost it more, measured in
    // bench/README.md), and a texture takes a band of whole rows as one
    // run of memory.
    static constexpr int band_rows = 8;

    int width_ = 0, height_ = 0;
    bool video_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::string renderer_name_;
    SDL_Texture* frame_ = nullptr;
    SDL_Surface* surface_ = nullptr;  // the window's pixels (SDL's), or null: the texture shows the frame
    bool direct_ = false;             // the frame is composed in the window's pixels
    std::unique_ptr<frame_scaler> scaler_;
    std::unique_ptr<software_compositor> canvas_;
    bool whole_ = true;      // the next frame goes out whole
    bool prepared_ = false;  // bands_ holds rows prepare() scaled, not yet put
    std::vector<screen_rect> bands_, frame_bands_;
    std::vector<SDL_Rect> rects_;
#ifndef _WIN32
    std::unique_ptr<x_mode_watcher> watcher_;
#endif
    int escapes_ = 0;
    bool lost_focus_ = false;
    bool ends_on_input_ = false, follows_window_ = false;
    int pointer_x_ = 0, pointer_y_ = 0;  // where the pointer was when a screensaver's window opened
#ifdef _WIN32
    // A window's client area in screen coordinates.
    static RECT screen_rect_of(HWND w) {
        RECT r{};
        GetClientRect(w, &r);
        MapWindowPoints(w, HWND_DESKTOP, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    HWND parent_ = nullptr, child_ = nullptr;
    HWND cover_ = nullptr;  // under Wine: the window over child_ that shows the frames
#else
    std::unique_ptr<x_foreign_window> foreign_;
#endif
};

}  // namespace

result<std::unique_ptr<sdl_display>> open_sdl_display(const display_config& config) {
    using R = result<std::unique_ptr<sdl_display>>;
    // SDL would turn SIGINT and SIGTERM into quit events, which the program
    // ignores like any close request; the process's own handlers
    // (process.h) end the loop instead.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    auto d = std::make_unique<sdl_display_impl>();
    auto opened = d->open(config);
    if (!opened) return R::fail(opened.error);
    return R::ok(std::move(d));
}

}  // namespace snow
