// Start-up, the frame loop and shut-down of the desktop programs, top to
// bottom. show_scene owns every piece of state and hands it on.
#include "app/desktop/show.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>

#include "platform/pictures.h"
#include "platform/process.h"
#include "platform/sdl/display_plan.h"
#include "platform/sdl/sdl.h"
#include "platform/sound.h"
#include "scene/scene.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/native_path.h"
#else
#include "platform/wayland/presenter.h"
#endif

namespace snow {

void report(const std::string& what) {
    const std::string line = "snowscene: " + what;
    std::fprintf(stderr, "%s\n", line.c_str());
#ifdef _WIN32
    MessageBoxW(nullptr, widen(line).c_str(), L"snowscene", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
#endif
}

namespace {

// Where the scene is shown: XScreenSaver names its window in the
// environment.
result<display_config> where_shown(const options& opt) {
    using R = result<display_config>;
    display_config shown;
    switch (opt.where) {
        case options::window::own: break;
        case options::window::saver: shown.target = display_target::saver; break;
        case options::window::given:
        case options::window::child:
            shown.target = opt.where == options::window::given ? display_target::given : display_target::child;
            shown.window = opt.window_id;
            break;
        case options::window::root: {
            const char* named = std::getenv("XSCREENSAVER_WINDOW");
            std::uint64_t id = 0;
            if (!parse_window_id(named, id))
                return R::fail(named ? std::string("XSCREENSAVER_WINDOW is not a window's id: '") + named + "'"
                                     : "--root needs XSCREENSAVER_WINDOW, which XScreenSaver sets; without it use "
                                       "--window-id");
            shown.target = display_target::given;
            shown.window = id;
            break;
        }
        case options::window::wallpaper:
            shown.target = display_target::wallpaper;
            shown.output = opt.output;
            break;
    }
    shown.paced = opt.fps > 0;
    shown.quit_signal = &quit_signal;
    return R::ok(shown);
}

// The window the scene is shown in, whichever platform shows it.
struct screen {
    std::unique_ptr<sdl_display> sdl;
#ifndef _WIN32
    std::unique_ptr<wayland_display> wayland;
#endif
    display* disp = nullptr;
    renderer* ren = nullptr;
    keyboard* keys = nullptr;
    void reset() {
        disp = nullptr, ren = nullptr, keys = nullptr;
        sdl.reset();
#ifndef _WIN32
        wayland.reset();
#endif
    }
};

// Under Wayland the compositor's own protocols show the scene; SDL shows
// it on X and Windows, and under a compositor that lacks one of the
// protocols the presenter needs.
result<screen> open_screen(const options& opt, const display_config& shown) {
    using R = result<screen>;
    screen sc;
#ifndef _WIN32
    session_facts session;
    auto var = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    session.asked_driver = var("SDL_VIDEODRIVER");
    session.x_display = var("DISPLAY");
    session.wayland_display = var("WAYLAND_DISPLAY");
    if (plan_native_wayland(session, shown.target)) {
        wayland_request request;
        request.config = shown;
        request.wallpaper = shown.target == display_target::wallpaper;
        request.output_name = opt.output;
        std::string missing;
        auto w = open_wayland_display(request, &missing);
        if (w) {
            sc.wayland = std::move(*w);
            sc.disp = sc.wayland.get();
            sc.ren = sc.wayland.get();
            sc.keys = sc.wayland.get();
            return R::ok(std::move(sc));
        }
        if (missing.empty() || request.wallpaper) return R::fail(w.error);
    }
#else
    (void)opt;
#endif
    auto d = open_sdl_display(shown);
    if (!d) return R::fail(d.error);
    sc.sdl = std::move(*d);
    sc.disp = sc.sdl.get();
    sc.ren = sc.sdl.get();
    sc.keys = sc.sdl.get();
    return R::ok(std::move(sc));
}

}  // namespace

int show_scene(const options& opt, void (*find_assets)()) {
    // ---- Initialization ------------------------------------------------------
    const auto shown = where_shown(opt);
    if (!shown) {
        report(shown.error);
        return 1;
    }

    // The user's files are where the user meant them, the assets next to the
    // executable, wherever it was started.
    scene_source source;
    source.photo = absolute_path(opt.photo);
    source.matte = absolute_path(opt.matte);
    source.grade = opt.grade;
    auto dir = enter_executable_dir();
    if (!dir) {
        report(dir.error);
        return 1;
    }
    if (find_assets) find_assets();

    // SIGINT, SIGTERM, SIGHUP and SIGQUIT end the program as Escape does; a
    // crash gives the desktop its mode back before the process dies of it.
    catch_quit_signals();
    catch_crash_signals();

    services s;
    s.decode_picture = &decode_pixmap_file;
    s.decode_photo = &decode_photo_file;
    // A silent screensaver does not read the tune at all.
    s.open_tune = opt.sound ? &open_tune_file : nullptr;
    s.quit_signal = &quit_signal;

    // The assets load while the display opens.
    std::future<result<loaded_assets>> loading = load_assets_in_background(s, "", {}, source);

    auto opened = open_screen(opt, *shown);
    if (!opened) {
        report(opened.error);
        return 1;
    }
    screen window = std::move(*opened);
    std::unique_ptr<sound_output> sound = opt.sound ? make_sdl_sound() : nullptr;
    s.disp = window.disp;
    s.ren = window.ren;
    s.keys = window.keys;
    s.sound = sound.get();

    // A termination signal ends the wait: a file can take its time (a pipe).
    while (loading.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready && !quit_signal()) {
    }
    result<scene> sc = result<scene>::fail("ended while loading");
    if (!quit_signal()) {
        auto assets = loading.get();
        if (assets && !assets->warning.empty()) std::fprintf(stderr, "snowscene: %s\n", assets->warning.c_str());
        sc = assets ? start_up(s, std::move(*assets)) : result<scene>::fail(assets.error);
    }
    if (!sc) {
        // A termination signal can cut a load short (waiting on a pipe):
        // then the program ends as on the signal, not as on a broken file.
        const int sig = quit_signal();
        // Restore the desktop before saying what went wrong.
        sound.reset();
        window.reset();
        if (sig) return 128 + sig;
        report(sc.error);
        return 1;
    }

    // ---- Main loop -----------------------------------------------------------
    // A screensaver starts over from the world as start-up left it.
    std::optional<snow_world> start;
    if (opt.start_over) start = sc->world;
    run(*sc, s, opt.fps, start ? &*start : nullptr);

    // ---- De-initialization ---------------------------------------------------
    // A screensaver is ended by a signal as a matter of course (XScreenSaver
    // sends SIGTERM): that is a normal end.
    const int sig = opt.screensaver() ? 0 : quit_signal();
    sound.reset();
    window.reset();
    return sig ? 128 + sig : 0;
}

}  // namespace snow
