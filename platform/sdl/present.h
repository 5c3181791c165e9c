// How a composed frame reaches the SDL window: the two present paths.
//
// Contract
// - A presenter shows the frames the software compositor composes. It is
//   handed the compositor at every call and reads its back buffer and
//   damage; it never draws into the frame and never clears the damage (the
//   display does, once a frame is out). The window-surface presenter lends
//   the compositor the window's pixels to compose in where they are of the
//   frame's size (compose_into), and says which damage it needs
//   (track_damage).
// - open_surface_presenter() uses the window's own pixels (SDL's window
//   surface, 32-bit XRGB in memory): at the frame's own size the
//   compositor composes right there (compose_into), otherwise the changes
//   are scaled there (frame_scaler) between black bars. It fails, with
//   nothing kept, where the window has no such pixels.
// - open_texture_presenter() makes an SDL renderer (the first of the
//   plan's that can be made) and a streaming texture of the frame's size
//   that the renderer draws scaled to fit between black bars.
// - prepare(canvas) is called right after drawing, while the frame's memory
//   is still in the caches, for a frame that does not go out whole: a
//   presenter that scales on the processor scales what changed so far.
// - present(canvas, whole) puts the frame's changes on the window (all of
//   it when whole); false when the window could not take it, and the next
//   frame must then go out whole.
//
// Ownership: the display owns its presenter; the presenter owns what it
// made (the renderer and texture, or the scaler), never the window or the
// compositor. Threads: the display's thread only.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "platform/display.h"
#include "platform/result.h"
#include "platform/sdl/display_plan.h"
#include "platform/software/compositor.h"

namespace snow {

class frame_presenter {
public:
    virtual ~frame_presenter() = default;
    // "window surface" (at the frame's own size), "window surface, scaled
    // to 1440 x 1080 of 1920 x 1080", or e.g. "opengles2 texture".
    virtual std::string name() const = 0;
    virtual void prepare(software_compositor& canvas) = 0;
    virtual bool present(software_compositor& canvas, bool whole) = 0;
};

result<std::unique_ptr<frame_presenter>> open_surface_presenter(SDL_Window* window, software_compositor& canvas);
result<std::unique_ptr<frame_presenter>> open_texture_presenter(SDL_Window* window, const display_plan& plan,
                                                                const display_config& config);

// The damage goes out as bands of whole rows, in steps of band_rows: the
// X server pays more for each rectangle it is handed than for the pixels in
// it (smaller tiles cost it more: bench/README.md), and a texture takes a
// band of whole rows as one run of memory.
constexpr int band_rows = 8;

std::string sdl_error();

}  // namespace snow
