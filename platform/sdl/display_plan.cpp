#include "platform/sdl/display_plan.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace snow {

namespace {

// SDL's invisible video drivers: with one of them the program would run
// unseen and could not be ended with Escape.
bool is_invisible_driver(const std::string& name) { return name == "offscreen" || name == "dummy" || name == "evdev"; }

std::string no_display(const std::string& why) { return "no display: " + why; }

}  // namespace

std::string driver_plan::failure(const std::string& reason) const {
    if (hint == "x11") return no_display("cannot open " + only_display);
    if (hint == "wayland") return no_display("cannot connect to " + only_display);
    return no_display(reason);
}

driver_plan plan_driver(const session_facts& session) {
    driver_plan plan;
    // Wine passes DISPLAY on; it is not Windows' business.
    if (session.windows) return plan;
    if (!session.asked_driver.empty()) {
        plan.wayland = session.asked_driver == "wayland";
        return plan;
    }
    const bool x = !session.x_display.empty();
    const bool wayland = !session.wayland_display.empty();
    // Without a session to show it on, SDL would probe Wayland (which prints
    // its own complaints) and settle on an invisible driver.
    if (!x && !wayland) {
        plan.refusal = no_display("neither DISPLAY nor WAYLAND_DISPLAY is set");
    } else if (x && !wayland) {
        // After a failed X connection SDL would go on to probe Wayland,
        // whose library then complains on stderr.
        plan.hint = "x11";
        plan.only_display = "the X display " + session.x_display;
    } else if (wayland && !x) {
        plan.hint = "wayland";
        plan.wayland = true;
        plan.only_display = "the Wayland display " + session.wayland_display;
    }
    return plan;
}

bool plan_native_wayland(const session_facts& session, display_target target) {
    if (session.windows || session.wayland_display.empty()) return false;
    if (!session.asked_driver.empty() && session.asked_driver != "wayland") return false;
    return target == display_target::own || target == display_target::wallpaper;
}

display_plan plan_display(const session_facts& session, const screen_facts& screen) {
    display_plan plan;
    if (is_invisible_driver(screen.driver) && session.asked_driver != screen.driver) {
        plan.refusal = no_display("only the invisible '" + screen.driver + "' video driver is available");
        return plan;
    }
    const bool x11 = screen.driver == "x11";
    // A screensaver in another program's window makes none of its own:
    // nothing to place, no mode to switch or watch, the pointer and the
    // keyboard left to that program. It draws in software: an OpenGL
    // context wants a window made for it, which a window made by someone
    // else is not. On X it writes that window's pixels itself, as in a
    // window of its own, handing on only what changed: it runs for hours.
    if (screen.target == display_target::given || screen.target == display_target::child) {
        plan.kind = screen.target == display_target::given ? window_kind::foreign : window_kind::child;
        if (x11) plan.present = present_path::window_surface;
        plan.renderers = {renderer_choice::software};
        plan.place_pointer = false;
        plan.follows_window = true;
        return plan;
    }
    // The wallpaper: on X a window of the desktop's type, which window
    // managers keep below all others, over the whole desktop (the display
    // then moves it onto the monitors XRandR tells of); on Windows a
    // window of its own behind the desktop's icons (platform/windows/
    // wallpaper.h says where it finds them), drawn like the program's own.
    // It takes no keys and leaves the pointer alone. Nothing else offers
    // one here.
    if (screen.target == display_target::wallpaper) {
        const bool windows = screen.driver == "windows";
        if (!windows && !x11) {
            plan.refusal = "no layer shell: --wallpaper needs X or a Wayland compositor with a layer shell";
            return plan;
        }
        if (windows) {
            plan.kind = window_kind::behind_icons;
            plan.follows_window = true;
        } else {
            plan.kind = window_kind::desktop;
            plan.x = screen.desktop_x;
            plan.y = screen.desktop_y;
            plan.w = screen.desktop_w;
            plan.h = screen.desktop_h;
            plan.present = present_path::window_surface;
        }
        plan.renderers = screen.graphics_device
                             ? std::vector<renderer_choice>{renderer_choice::accelerated, renderer_choice::software}
                             : std::vector<renderer_choice>{renderer_choice::software};
        plan.place_pointer = false;
        plan.counts_escape = false;
        return plan;
    }
    // Wayland has no mode switch: SDL would fake one by having the
    // compositor stretch the window to the output, not keeping the
    // picture's shape. The scene is letterboxed on the output instead.
    const bool wayland = screen.driver == "wayland";

    // Exclusive full screen where the screen has the mode; otherwise the
    // desktop's mode with the scene scaled and letterboxed. Without a window
    // manager nothing moves or sizes a full-screen window, and SDL waits a
    // tenth of a second for one to answer the request; when the screen is
    // in the mode already, a borderless window over all of it is the same
    // thing at once.
    // A screensaver of its own never switches the screen's mode: it runs
    // for hours, and comes and goes with a touch of the mouse.
    const bool saver = screen.target == display_target::saver;
    if (saver)
        plan.kind = window_kind::cover_desktop;
    else if (screen.mode_on_offer && !wayland)
        plan.kind = screen.in_mode_already && x11 && !screen.window_manager ? window_kind::borderless
                                                                            : window_kind::switch_mode;
    else
        plan.kind = window_kind::cover_desktop;

    // The window starts where it is to be: at the display's top-left corner,
    // the size of the new mode or of the whole desktop.
    plan.x = screen.desktop_x;
    plan.y = screen.desktop_y;
    const bool switching = plan.kind == window_kind::switch_mode;
    plan.w = switching ? screen.width : screen.desktop_w;
    plan.h = switching ? screen.height : screen.desktop_h;

    // Before the X screen changes its mode, a watcher that gives it back
    // should the program die without doing so itself.
    plan.mode_watcher = switching && !screen.in_mode_already && x11;
    // Windows' convention: the pointer hidden, and any key, button or move
    // of the mouse ends it.
    plan.place_pointer = !saver;
    plan.hide_pointer = saver;
    plan.ends_on_input = saver;

    // Without a graphics device, OpenGL would be drawn by the processor
    // after a start-up of most of a second; SDL's own software renderer
    // shows the frame as fast and starts at once. On Wayland it cannot show
    // anything at all: there OpenGL ES 2 or OpenGL draws, through EGL, on
    // Mesa's software rasteriser where there is no device. The window is
    // made for OpenGL ES 2 at once: SDL would otherwise make it again for
    // the renderer, and the new one is not full screen.
    //
    // On X the program writes the window's pixels itself: SDL's window
    // surface is shared memory the server copies from, so a frame costs
    // the server only the bands that changed, and the program no copy at
    // all at the frame's own size. The renderers stay the fallback.
    if (x11) plan.present = present_path::window_surface;
    if (wayland) {
        plan.opengl_es_window = true;
        plan.renderers = {renderer_choice::opengles2, renderer_choice::opengl};
    } else if (screen.graphics_device) {
        plan.renderers = {renderer_choice::accelerated, renderer_choice::software};
    } else {
        plan.renderers = {renderer_choice::software};
    }
    return plan;
}

screen_rect letterbox(int window_w, int window_h, int frame_w, int frame_h) {
    if (window_w <= 0 || window_h <= 0 || frame_w <= 0 || frame_h <= 0) return screen_rect{0, 0, 0, 0};
    // The window is the narrower of the two exactly when its width limits
    // the scale: window_w / frame_w <= window_h / frame_h.
    const bool width_limits = std::int64_t(window_w) * frame_h <= std::int64_t(window_h) * frame_w;
    const int w = width_limits ? window_w : int(std::int64_t(frame_w) * window_h / frame_h);
    const int h = width_limits ? int(std::int64_t(frame_h) * window_w / frame_w) : window_h;
    return screen_rect{(window_w - w) / 2, (window_h - h) / 2, w, h};
}

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A device name as the user may give it: "\\.\DISPLAY1" or "display1".
std::string bare_device(const std::string& name) {
    const std::string l = lower(name);
    return l.rfind("\\\\.\\", 0) == 0 ? l.substr(4) : l;
}

bool holds(const screen_rect& outer, const screen_rect& inner) {
    return inner.w > 0 && inner.h > 0 && outer.x <= inner.x && outer.y <= inner.y &&
           std::int64_t(outer.x) + outer.w >= std::int64_t(inner.x) + inner.w &&
           std::int64_t(outer.y) + outer.h >= std::int64_t(inner.y) + inner.h;
}

}  // namespace

monitor_choice choose_monitors(const std::vector<monitor_facts>& monitors, const std::string& name) {
    monitor_choice choice;
    for (const monitor_facts& m : monitors)
        if (m.bounds.w > 0 && m.bounds.h > 0 && (name.empty() || bare_device(m.name) == bare_device(name)))
            choice.shown.push_back(m);
    if (choice.shown.empty()) {
        std::string names;
        for (const monitor_facts& m : monitors) names += (names.empty() ? "" : ", ") + m.name;
        choice.refusal = name.empty()
                             ? "no monitor to show the wallpaper on"
                             : "no monitor named " + name + (names.empty() ? "" : " (there are " + names + ")");
        return choice;
    }
    int left = choice.shown[0].bounds.x, top = choice.shown[0].bounds.y;
    int right = left + choice.shown[0].bounds.w, bottom = top + choice.shown[0].bounds.h;
    for (const monitor_facts& m : choice.shown) {
        left = std::min(left, m.bounds.x);
        top = std::min(top, m.bounds.y);
        right = std::max(right, m.bounds.x + m.bounds.w);
        bottom = std::max(bottom, m.bounds.y + m.bounds.h);
    }
    choice.window = screen_rect{left, top, right - left, bottom - top};
    return choice;
}

std::vector<screen_rect> monitor_places(const monitor_choice& choice, int frame_w, int frame_h) {
    std::vector<screen_rect> places;
    for (const monitor_facts& m : choice.shown) {
        screen_rect r = letterbox(m.bounds.w, m.bounds.h, frame_w, frame_h);
        r.x += m.bounds.x - choice.window.x;
        r.y += m.bounds.y - choice.window.y;
        places.push_back(r);
    }
    return places;
}

bool wallpaper_covered(const foreground_facts& window, const std::vector<monitor_facts>& shown) {
    if (!window.exists || window.shell || window.ours || !window.visible || window.minimised || shown.empty())
        return false;
    for (const monitor_facts& m : shown)
        if (!holds(window.frame, m.work.w > 0 && m.work.h > 0 ? m.work : m.bounds)) return false;
    return true;
}

}  // namespace snow
