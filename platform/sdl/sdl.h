// The SDL platform: the real display, renderer, keyboard and sound output.
//
// Contract
// - open_sdl_display() opens the full-screen display described in
//   display.h. Frames are shown at once, never waiting for the vertical
//   blank, and only what changed goes out: on X through the window's own
//   pixels (composed there at the frame's own size, scaled there a changed
//   part at a time otherwise), elsewhere through an SDL renderer's texture,
//   accelerated where it can be (the software renderer when there is no
//   graphics device). The whole frame goes out when the window is new,
//   exposed, resized or its contents were lost. It turns off
//   SDL's own handling of SIGINT and SIGTERM (see process.h). On an X screen
//   without a window manager that is in the mode already, the window is a
//   borderless one over the whole screen: the same picture, without waiting
//   for an answer to a full-screen request that nothing would give. It
//   fails with a reason when there is no usable display; SDL's invisible
//   offscreen and dummy video drivers do not count as one unless asked for
//   by name. Under Wayland (only WAYLAND_DISPLAY set, or SDL_VIDEODRIVER=
//   wayland), which has no mode switch, the window covers the output and the
//   scene is letterboxed on it, drawn with OpenGL ES 2 or OpenGL (Mesa's
//   software rasteriser where there is no graphics device). "no display"
//   begins only the messages of a display that cannot be reached; a window
//   or renderer that cannot be made says so. These rules are decided by
//   plan_driver() and plan_display() (display_plan.h) from plain facts;
//   open_sdl_display() gathers the facts and carries the plan out.
// - On an X screen whose mode is switched, a mode watcher (x11/mode_watcher.h)
//   gives the desktop's mode back should the program die without doing so.
// - make_sdl_sound() returns an output that opens the audio device when
//   asked to play, on its own audio subsystem, and stays silent when there
//   is none.
// - Destroying them closes the window, restores the desktop mode and stops
//   the sound.
//
// Ownership: the caller owns both (unique_ptr). The display owns the window,
// the SDL renderer and texture or the scaler, and the software compositor
// that composes each frame (in the window's pixels, which are SDL's, when
// at the frame's own size); the sound output shares the tune it plays.
// Threads: the display (with its renderer and keyboard) belongs to the
// thread that opened it, which must be the main thread (SDL's rule for video
// and events); no two of its calls may overlap, but the scene's flake step
// may run on another thread meanwhile (renderer.h). The sound output's
// audio callback runs on SDL's audio thread and reads only the tune.
#pragma once

#include <memory>
#include <string>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/renderer.h"
#include "platform/result.h"
#include "platform/sound.h"

namespace snow {

class sdl_display : public display, public renderer, public keyboard {
public:
    // How frames reach the window: "window surface" (at the frame's own
    // size), "window surface, scaled to 1440 x 1080 of 1920 x 1080", or the
    // SDL renderer's texture, e.g. "opengles2 texture".
    virtual std::string renderer_name() const = 0;
};

result<std::unique_ptr<sdl_display>> open_sdl_display(const display_config& config = {});
std::unique_ptr<sound_output> make_sdl_sound();

}  // namespace snow
