// Drawable images: a picture prepared for textured drawing with the mask
// colour black.
#pragma once

#include "platform/pixels/pixmap.h"

namespace snow {

// The drawable form of a picture: always RGBA. A picture without alpha is
// masked with black: every pixel that is exactly black becomes fully
// transparent and takes the integer mean colour of its non-black neighbours
// (black if there are none); every other pixel becomes opaque. A picture with
// alpha keeps it unchanged.
pixmap make_drawable(const pixmap& picture);

}  // namespace snow
