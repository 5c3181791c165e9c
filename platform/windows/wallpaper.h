// Windows: the window the wallpaper is drawn in, behind the desktop's
// icons, and whether the foreground window hides it.
//
// Contract
// - attach(monitor) makes the window, over every monitor (an empty name)
//   or the one named (choose_monitors in platform/sdl/display_plan.h), and
//   fails with one line for a name no monitor has.
//   Where Explorer draws the desktop (a window of class "Progman"), it is
//   asked (message 0x052C) for the WorkerW window it keeps between the
//   desktop's background and its icons; the wallpaper is a child of that
//   WorkerW, so the icons stay over the snow. The WorkerW is a child of
//   Progman (Windows 11 24H2 and later) or the top-level one right after
//   the window that has taken the icons (SHELLDLL_DefView) from Progman
//   (Windows 8 to 11 23H2). Where Progman makes
//   none, attach fails with one line: a window of our own could only lie
//   under the desktop, unseen, or over its icons, hiding them.
//   Where there is no Progman at all (Explorer not running, another shell,
//   Wine), nothing draws icons to hide: the wallpaper is a window of its
//   own kept at the bottom of every window, over the monitors.
//   Either way the window takes neither the focus, the keyboard nor the
//   mouse.
// - native() is the window SDL draws in; places(w, h) where a w x h frame
//   goes in it, letterboxed on each monitor; where() says which of the two
//   it is ("behind the desktop's icons" or "below every window").
// - follow() keeps the window of its own at the bottom; false once the
//   window has gone (Explorer, restarted, destroys its WorkerW with it).
// - covered() is true while the foreground window hides every monitor the
//   wallpaper is on (wallpaper_covered: maximised or full screen, not
//   minimised nor cloaked, not the shell's nor ours).
// - Destroying it destroys the window it made.
//
// Ownership: the display owns it. Threads: the display's thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/pixels/rect.h"
#include "platform/result.h"
#include "platform/sdl/display_plan.h"

namespace snow {

class windows_wallpaper {
public:
    static result<std::unique_ptr<windows_wallpaper>> attach(const std::string& monitor);
    ~windows_wallpaper();
    windows_wallpaper(const windows_wallpaper&) = delete;
    windows_wallpaper& operator=(const windows_wallpaper&) = delete;

    void* native() const { return window_; }
    std::vector<screen_rect> places(int frame_w, int frame_h) const {
        return monitor_places(monitors_, frame_w, frame_h);
    }
    const char* where() const { return worker_ ? "behind the desktop's icons" : "below every window"; }
    bool follow();
    bool covered() const;

private:
    windows_wallpaper() = default;
    HWND worker_ = nullptr;  // Explorer's WorkerW, the window's parent; null for a window of its own
    HWND window_ = nullptr;
    monitor_choice monitors_;
};

}  // namespace snow
