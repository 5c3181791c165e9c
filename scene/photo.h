// A photo turned into the scene's picture and matte: pixels in, pixels out,
// no library. Every front end (the program, the record tool, the page) calls
// this after decoding the photo, so the same photo gives the same scene to
// the byte everywhere: the arithmetic is integer throughout, and where a
// square root is taken it is IEEE's correctly rounded one on an exact
// integer.
//
// What it makes
// - The picture: 1024 x 768, RGB. A photo of landscape shape (width over
//   height from 5/4 to 16/9) covers the whole picture and its centre is
//   kept; any other shape (square, portrait, panorama) is fitted inside,
//   centred on black (fit_photo says exactly where). Shrinking averages
//   areas, enlarging is bilinear.
// - The matte: 1024 x 768, grey, 255 where snow settles, 0 elsewhere: the
//   tops of things against the sky, lit level ledges inside the picture
//   and the bottom rows of the photo, never the sky itself.
// - The grade: falling flakes are light grey to white and vanish over a
//   bright sky, so with photo_grade::automatic a photo whose sky is bright
//   is darkened to moonlight (photo_grade::moonlit always, ::none never).
//
// Threads: no state; any thread may call it (the program calls it on its
// loader thread).
#pragma once

#include <optional>
#include <string>

#include "platform/pixels/pixmap.h"
#include "platform/result.h"

namespace snow {

constexpr int photo_scene_width = 1024;
constexpr int photo_scene_height = 768;
// Smaller photos are refused: there is nothing to make a scene of.
constexpr int photo_min_side = 64;

// Where the photo goes in the picture. The source rectangle (in the
// photo's pixels) is scaled onto the destination rectangle (in the
// picture's); outside it the picture is black and the matte empty.
struct photo_fit {
    bool cover = false;  // true: cropped to fill the picture; false: fitted inside
    int src_x = 0, src_y = 0, src_w = 0, src_h = 0;
    int dst_x = 0, dst_y = 0, dst_w = 0, dst_h = 0;
    // The photo's pixels are enlarged on the way (the picture looks soft).
    bool enlarges() const { return src_w < dst_w || src_h < dst_h; }
};
photo_fit fit_photo(int width, int height);

// Whether a photo of this size gives the picture without being enlarged:
// what the decoder asks before it decodes a big photo at a fraction of its
// size.
inline bool photo_big_enough(int width, int height) { return !fit_photo(width, height).enlarges(); }

enum class photo_grade { automatic, moonlit, none };
// "auto", "moonlit", "none"; nothing for anything else.
std::optional<photo_grade> parse_photo_grade(const std::string& word);

struct photo_scene {
    pixmap picture;  // 1024 x 768, 3 channels
    pixmap matte;    // 1024 x 768, 1 channel
    photo_fit fit;
    bool graded = false;  // the moonlit grade was applied
};

// Refuses a photo smaller than photo_min_side on a side, or whose pixel
// buffer does not match its size. An alpha channel is taken over black.
result<photo_scene> photo_to_scene(const pixmap& photo, photo_grade grade = photo_grade::automatic);

// The automatic matte alone, of the picture's own size (what
// photo_to_scene does inside the destination rectangle): a grey pixmap,
// 255 where snow settles. The picture must be RGB.
pixmap make_photo_matte(const pixmap& rgb);

}  // namespace snow
