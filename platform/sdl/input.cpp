#include "platform/sdl/input.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>

namespace snow {

namespace {

// A screensaver of its own ends on a key, a mouse button, or the pointer
// moved by more than a few pixels from where it was when the window
// opened: the window's appearing, and a nudge of the desk, can report a
// move that is none.
bool ends_screensaver(const SDL_Event& e, int from_x, int from_y) {
    constexpr int few_pixels = 4;
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEWHEEL: return true;
        case SDL_MOUSEMOTION: {
            int x = 0, y = 0;
            SDL_GetGlobalMouseState(&x, &y);
            return std::abs(x - from_x) > few_pixels || std::abs(y - from_y) > few_pixels;
        }
        default: return false;
    }
}

}  // namespace

sdl_input::sdl_input(bool ends_on_input, bool counts_escape)
    : ends_on_input_(ends_on_input), counts_escape_(counts_escape) {
    if (ends_on_input_) SDL_GetGlobalMouseState(&pointer_x_, &pointer_y_);
}

sdl_input::events sdl_input::pump() {
    events out;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (ends_on_input_ && ends_screensaver(e, pointer_x_, pointer_y_)) ++escapes_;
        switch (e.type) {
            case SDL_KEYDOWN:
                if (counts_escape_ && e.key.keysym.sym == SDLK_ESCAPE && !e.key.repeat) ++escapes_;
                break;
#if defined(SDL_VIDEO_DRIVER_X11) && !defined(_WIN32)
            case SDL_SYSWMEVENT:
                if (e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11 &&
                    e.syswm.msg->msg.x11.event.type == VisibilityNotify) {
                    covered_ = e.syswm.msg->msg.x11.event.xvisibility.state == VisibilityFullyObscured;
                    if (!covered_) out.whole = true;
                }
                break;
#endif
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
                    out.whole = true;
                } else if (e.window.event == SDL_WINDOWEVENT_HIDDEN || e.window.event == SDL_WINDOWEVENT_MINIMIZED) {
                    hidden_ = true;
                } else if (e.window.event == SDL_WINDOWEVENT_SHOWN || e.window.event == SDL_WINDOWEVENT_RESTORED) {
                    hidden_ = false;
                    out.whole = true;
                }
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:  // the texture's contents are lost
                out.whole = true;
                break;
            default:  // close requests (SDL_QUIT, window close) are ignored
                break;
        }
    }
    out.escapes = escapes_;
    escapes_ = 0;
    out.unseen = hidden_ || covered_;
    return out;
}

}  // namespace snow
