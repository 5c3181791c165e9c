// Renderer: the 2D drawing the scene needs, into one back buffer.
//
// Contract
// - Images: create_image() takes a drawable image (an RGBA pixmap, as
//   make_drawable makes it) for textured drawing; create_picture() takes a
//   picture to be drawn opaque. Both copy what they need before they return:
//   the pixmap may change or go away afterwards. The renderer keeps its own
//   copy of a picture; update_picture() brings that copy up to date with
//   the pixels the scene changed in its pixmap since (each change says where
//   and the colour the pixel now reads), applied in the order given. Each
//   consumer of the scene (a window, the record tool, a video writer) keeps
//   its own copy this way; nobody else's view is touched.
// - clear() fills the whole back buffer with opaque black.
// - draw_picture() copies a picture unscaled and opaque with its top-left
//   pixel at (x, y); the blend mode does not apply. Parts outside the back
//   buffer are cut off.
// - draw_sprites() draws source rectangles of an image, in the order given,
//   each into a destination rectangle of the same size, with the current
//   blend mode. Sizes are always equal, so texels map one for one onto
//   screen pixels (no filtering, no bleeding). The array is read during the
//   call only.
// - Blend modes: masked (texels with alpha below 128 are discarded, the rest
//   are copied without blending) and alpha (source-over, rounded:
//   (src * a + dst * (255 - a) + 127) / 255 per channel). A new renderer
//   starts masked.
// - present() shows the back buffer at once: no waiting for the vertical
//   blank, no frame pacing. prepare(), called when a frame is drawn and
//   before the wait for its time, lets a renderer do the work of
//   presenting that does not yet show anything (a window scales the frame
//   into its own pixels then, while the frame is still in the processor's
//   caches); it changes nothing that present() then shows.
// - A cross-fade, where it is cheap: hold_frame() keeps a copy of the back
//   buffer as the drawing so far leaves it (the frame last presented) and
//   says whether it did; fade_held(weight) then mixes that copy into the
//   frame drawn since, the copy weighted `weight` of 256 (blend.h's mix());
//   drop_held() lets the copy go. A renderer without them keeps none:
//   hold_frame() is false, and the others do nothing.
//
// Threads: a renderer belongs to the thread that made it (for SDL, the
// main thread); none of its calls may run at the same time as another.
// What the scene passes to a call is read during the call only, so the
// scene may change its own pixmap and sprites on another thread while
// present() runs: the frame loop takes the next flake step then.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pixels/pixmap.h"

namespace snow {

enum class blend_mode { masked, alpha };

// One 3 x 3 (or any size) sprite: destination top-left and source rectangle.
struct sprite_draw {
    int x, y;    // destination top-left
    int sx, sy;  // source top-left in the image
    int w, h;    // size, the same in source and destination
};

// An image or a picture the renderer holds: the order of creation, from 0.
using image_id = int;

class renderer {
public:
    virtual ~renderer() = default;
    virtual image_id create_image(const pixmap& rgba) = 0;
    virtual image_id create_picture(const pixmap& picture) = 0;
    virtual void update_picture(image_id picture, const painted_pixel* changes, std::size_t count) = 0;
    virtual void set_blend(blend_mode mode) = 0;
    virtual void clear() = 0;
    virtual void draw_picture(image_id picture, int x, int y) = 0;
    virtual void draw_sprites(image_id image, const sprite_draw* sprites, std::size_t count) = 0;
    virtual void prepare() {}
    virtual void present() = 0;
    virtual bool hold_frame() { return false; }
    virtual void fade_held(int weight) { (void)weight; }
    virtual void drop_held() {}
};

}  // namespace snow
