// The display on SDL (sdl.h): gathers the facts the display plan takes,
// carries the plan out, and hands each frame to one of the two present
// paths (present.h). The machine's probes are the systems' own
// (platform/x11, platform/wayland, platform/linux), as are another
// program's windows a screensaver is shown in (x11/foreign_window.h,
// windows/host_window.h); the events are input.h's.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/sdl/display_plan.h"
#include "platform/sdl/input.h"
#include "platform/sdl/present.h"
#include "platform/sdl/sdl.h"
#include "platform/software/composing.h"

#ifdef _WIN32
#include "platform/windows/host_window.h"
#include "platform/windows/wallpaper.h"
#else
#include "platform/linux/graphics_device.h"
#include "platform/wayland/probe.h"
#include "platform/x11/foreign_window.h"
#include "platform/x11/mode_watcher.h"
#include "platform/x11/probe.h"
#include "platform/x11/visibility.h"
#endif

namespace snow {

std::string sdl_error() {
    const char* e = SDL_GetError();
    return e && *e ? e : "unknown SDL error";
}

namespace {

// The name the desktop's menu entry gives the program.
constexpr const char* window_title = "Snow scene";

// ---- The system's own parts ---------------------------------------------------
// Windows always has a drawing interface worth asking for first, and only
// X has a window manager or Wayland a seat to ask about.
#ifdef _WIN32
bool graphics_device() { return true; }
bool window_manager_running() { return true; }
int wayland_seat(const std::string&) { return -1; }
using host_window = windows_host_window;
#else
bool graphics_device() { return has_graphics_device(); }
bool window_manager_running() { return x_window_manager_running(); }
int wayland_seat(const std::string& name) { return wayland_has_seat(name); }
using host_window = x_foreign_window;

// The X wallpaper's window over every output, or the one named; on more
// than one, the scene letterboxed on each (the texture path draws places).
result<bool> place_on_x_outputs(const std::string& name, int frame_w, int frame_h, display_plan& plan) {
    std::vector<monitor_facts> outputs;
    for (const x_output& o : x_outputs())
        outputs.push_back(monitor_facts{o.name, screen_rect{o.x, o.y, o.w, o.h}, screen_rect{o.x, o.y, o.w, o.h}});
    if (outputs.empty() && name.empty()) return result<bool>::ok(true);  // the desktop as SDL sees it
    const monitor_choice choice = choose_monitors(outputs, name);
    if (choice.shown.empty()) {
        std::string names;
        for (const monitor_facts& o : outputs) names += (names.empty() ? "" : ", ") + o.name;
        return result<bool>::fail("no output named " + name + (names.empty() ? "" : " (there are " + names + ")"));
    }
    plan.x = choice.window.x;
    plan.y = choice.window.y;
    plan.w = choice.window.w;
    plan.h = choice.window.h;
    if (choice.shown.size() > 1) {
        plan.places = monitor_places(choice, frame_w, frame_h);
        plan.present = present_path::texture;
    }
    return result<bool>::ok(true);
}
#endif

class sdl_display_impl final : public composing<sdl_display> {
public:
    ~sdl_display_impl() override {
        // The compositor may be composing in the window's pixels, which go
        // with the window.
        canvas_.reset();
        presenter_.reset();
        if (window_) SDL_DestroyWindow(window_);
        host_.reset();
#ifdef _WIN32
        wallpaper_.reset();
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
        if (driver.wayland && wayland_seat(session.wayland_display) == 0)
            return result<bool>::fail(
                "cannot open a window: the Wayland display offers no seat (no keyboard to end "
                "the program with Escape)");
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
            !(screen.driver == "x11" && screen.mode_on_offer && screen.in_mode_already) || window_manager_running();
        screen.graphics_device = graphics_device();
        SDL_Rect bounds{0, 0, config.width, config.height};
        SDL_GetDisplayBounds(0, &bounds);
        screen.desktop_x = bounds.x;
        screen.desktop_y = bounds.y;
        screen.desktop_w = bounds.w;
        screen.desktop_h = bounds.h;
        screen.target = config.target;

        display_plan plan = plan_display(session, screen);
        if (!plan.refusal.empty()) return result<bool>::fail(plan.refusal);
        if (plan.mode_watcher) start_mode_watcher();
#ifndef _WIN32
        if (plan.kind == window_kind::desktop) {
            auto placed = place_on_x_outputs(config.output, config.width, config.height, plan);
            if (!placed) return result<bool>::fail(placed.error);
        }
#endif
        Uint32 flags = plan.kind == window_kind::switch_mode  ? SDL_WINDOW_FULLSCREEN
                       : plan.kind == window_kind::borderless ? SDL_WINDOW_BORDERLESS
                       : plan.kind == window_kind::desktop    ? SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR
                                                              : SDL_WINDOW_FULLSCREEN_DESKTOP;
        // The desktop's own type: window managers keep it below all others
        // and give it no frame (SDL sets the type before the window shows).
        if (plan.kind == window_kind::desktop) SDL_SetHint(SDL_HINT_X11_WINDOW_TYPE, "_NET_WM_WINDOW_TYPE_DESKTOP");
        if (plan.opengl_es_window) {
            flags |= SDL_WINDOW_OPENGL;
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        }
        if (plan.kind == window_kind::foreign || plan.kind == window_kind::child) {
            auto made = use_window_of_another(plan.kind, config.window);
            if (!made) return result<bool>::fail(made.error);
        } else if (plan.kind == window_kind::behind_icons) {
            auto made = make_wallpaper(config.output, plan);
            if (!made) return result<bool>::fail(made.error);
        } else {
            // Task switchers and docks show the window by its title.
            window_ = SDL_CreateWindow(window_title, plan.x, plan.y, plan.w, plan.h, flags);
        }
        if (!window_) return result<bool>::fail("cannot open a window: " + sdl_error());
        follows_window_ = plan.follows_window;
        paced_ = config.paced;
        quit_signal_ = config.quit_signal;
#ifndef _WIN32
        // Covered by other windows, the scene is unseen (input.h).
        if (paced_ && screen.driver == "x11") {
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11 &&
                ask_for_visibility(info.info.x11.display, info.info.x11.window))
                SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        }
#endif
        if (plan.kind == window_kind::switch_mode) SDL_SetWindowDisplayMode(window_, &got);
        canvas_ = std::make_unique<software_compositor>(config.width, config.height);
        canvas_->draw_in_bands(config.paced);
        canvas_->track_damage();
        whole_ = true;

        result<std::unique_ptr<frame_presenter>> presenter =
            result<std::unique_ptr<frame_presenter>>::fail("not asked for");
        if (plan.present == present_path::window_surface) presenter = open_surface_presenter(window_, *canvas_);
        if (!presenter) presenter = open_texture_presenter(window_, plan, config);
        if (!presenter) return result<bool>::fail(presenter.error);
        presenter_ = std::move(*presenter);

        if (plan.place_pointer) {
            int ww = 0, wh = 0;
            SDL_GetWindowSize(window_, &ww, &wh);
            SDL_ShowCursor(SDL_ENABLE);
            SDL_WarpMouseInWindow(window_, ww / 2, wh / 2);
        }
        if (plan.hide_pointer) SDL_ShowCursor(SDL_DISABLE);
        input_.emplace(plan.ends_on_input, plan.counts_escape);
        return result<bool>::ok(true);
    }

    std::string renderer_name() const override { return presenter_->name(); }

    // display
    int width() const override { return width_; }
    int height() const override { return height_; }

    // renderer: the drawing calls go to the software compositor
    // (composing.h), which composes the frame in memory exactly as the
    // record tool and the tests compose it. A frame is a
    // copy of the picture and a few thousand small sprites, which the
    // processor does in a fraction of a millisecond, and only the places
    // where flakes were and are, and the few pixels settling painted,
    // change: the window is handed only those (present()).

    void prepare() override {
        canvas_->finish();
        if (!whole_) presenter_->prepare(*canvas_);
    }

    void present() override {
        canvas_->finish();
        // A frame the window could not take is followed by a whole one.
        whole_ = !presenter_->present(*canvas_, whole_);
        canvas_->damage().clear();
    }

    // keyboard
    int escape_presses() override {
        if (follows_window_ && !follow_window()) input_->press_escape();
        sdl_input::events e = input_->pump();
        e.unseen = e.unseen || (paced_ && hidden_behind());
        // Paced and unseen: nothing to draw until something of the window
        // can be seen again (the snowfall waits meanwhile).
        while (paced_ && e.unseen && e.escapes == 0 && !(quit_signal_ && quit_signal_())) {
            SDL_WaitEventTimeout(nullptr, 50);
            if (follows_window_ && !follow_window()) input_->press_escape();
            sdl_input::events more = input_->pump();
            more.unseen = more.unseen || hidden_behind();
            e.escapes += more.escapes;
            e.whole = e.whole || more.whole || !more.unseen;
            e.unseen = more.unseen;
        }
        if (e.whole) whole_ = true;
        return e.escapes;
    }

private:
    // The window of another program, or a child of it, as SDL's window.
    result<bool> use_window_of_another(window_kind kind, unsigned long long id) {
#ifdef _WIN32
        auto host = windows_host_window::attach(kind == window_kind::child, id);
        if (!host) return result<bool>::fail(host.error);
        host_ = std::move(*host);
        window_ = SDL_CreateWindowFrom(host_->native());
#else
        (void)kind;
        host_ = x_foreign_window::watch(static_cast<unsigned long>(id));
        if (!host_) {
            char name[32];
            std::snprintf(name, sizeof name, "0x%llx", id);
            return result<bool>::fail("cannot use the window " + std::string(name) + ": there is no such window");
        }
        window_ = SDL_CreateWindowFrom(reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
#endif
        return result<bool>::ok(true);
    }

    // The wallpaper's window, behind the desktop's icons (Windows only: the
    // plan asks for it nowhere else), and where the frame goes in it.
    result<bool> make_wallpaper(const std::string& monitor, display_plan& plan) {
#ifdef _WIN32
        auto made = windows_wallpaper::attach(monitor);
        if (!made) return result<bool>::fail(made.error);
        wallpaper_ = std::move(*made);
        plan.places = wallpaper_->places(width_, height_);
        window_ = SDL_CreateWindowFrom(wallpaper_->native());
        return result<bool>::ok(true);
#else
        (void)monitor, (void)plan;
        return result<bool>::fail("--wallpaper behind the desktop's icons is Windows' own");
#endif
    }

    // Whether the scene is hidden though its window is shown: on Windows,
    // the wallpaper under a maximised or full-screen window.
    bool hidden_behind() const {
#ifdef _WIN32
        return wallpaper_ && wallpaper_->covered();
#else
        return false;
#endif
    }

    // Follows the other program's window: false once it has gone. A new
    // size is told to SDL, whose renderer then scales the scene anew.
    bool follow_window() {
#ifdef _WIN32
        if (wallpaper_) return wallpaper_->follow();
        return host_->follow();
#else
        int w = 0, h = 0;
        if (!host_->poll(w, h)) return false;
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        if (w > 0 && h > 0 && (w != ww || h != wh)) SDL_SetWindowSize(window_, w, h);
        return true;
#endif
    }

    void start_mode_watcher() {
#ifndef _WIN32
        watcher_ = x_mode_watcher::start();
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

    int width_ = 0, height_ = 0;
    bool video_ = false;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<frame_presenter> presenter_;
    bool whole_ = true;  // the next frame goes out whole
    std::optional<sdl_input> input_;
    bool follows_window_ = false;
    bool paced_ = false;
    int (*quit_signal_)() = nullptr;
    std::unique_ptr<host_window> host_;  // another program's window the scene is shown in
#ifdef _WIN32
    std::unique_ptr<windows_wallpaper> wallpaper_;  // the wallpaper's window behind the desktop's icons
#else
    std::unique_ptr<x_mode_watcher> watcher_;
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
