// Renderer: the 2D drawing the scene needs, into one back buffer.
//
// Contract
// - clear() fills the whole back buffer with opaque black.
// - draw_pixmap() copies a pixmap unscaled and opaque with its top-left pixel
//   at (x, y); blend mode does not apply. Parts outside the back buffer are
//   cut off.
// - create_image() prepares a drawable image (an RGBA pixmap, as made by
//   make_drawable) for textured drawing with bilinear sampling.
// - draw_sprites() draws source rectangles of an image, in the order given,
//   each into a destination rectangle of the same size, with the current
//   blend mode. A whole-number position and equal sizes map texel for texel.
// - Blend modes: masked (texels with alpha below 128 are discarded, the rest
//   are copied without blending) and alpha (source-over:
//   src * a + dst * (1 - a)). A new renderer starts masked.
// - present() shows the back buffer at once: no waiting for the vertical
//   blank, no frame pacing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pictures.h"

namespace snow {

enum class blend_mode { masked, alpha };

// One 3 x 3 (or any size) sprite: destination top-left and source rectangle.
struct sprite_draw {
    int x, y;    // destination top-left
    int sx, sy;  // source top-left in the image
    int w, h;    // size, the same in source and destination
};

using image_id = int;

class renderer {
public:
    virtual ~renderer() = default;
    virtual image_id create_image(const pixmap& rgba) = 0;
    virtual void set_blend(blend_mode mode) = 0;
    virtual void clear() = 0;
    virtual void draw_pixmap(const pixmap& p, int x, int y) = 0;
    virtual void draw_sprites(image_id image, const sprite_draw* sprites, std::size_t count) = 0;
    virtual void present() = 0;
};

}  // namespace snow
