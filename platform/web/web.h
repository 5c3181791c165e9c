// The web platform: the scene in a browser's page, built as WebAssembly.
//
// Contract
// - The page (platform/web/page.js, on the browser's side) fetches the four
//   assets by their names, relative to the page, and writes them into the
//   module's in-memory file system under those names; page.cpp starts the
//   scene from them exactly as the program does (scene.h's start_up, with
//   the same decoders and the same one-line errors).
// - Display: the scene is composed by the software compositor of an
//   offscreen_display (the same pixels as the program and the record tool)
//   and handed to the page as the canvas wants its pixels: canvas_rgba()
//   turns ARGB words into R, G, B, A bytes, alpha 255, the whole frame or
//   only the rectangles that changed since the frame before (the
//   compositor's damage, platform/software/damage.h). The page puts those
//   rectangles on a 1024 x 768 2D canvas (putImageData's dirty rectangle),
//   so that the canvas reads back the very bytes the record tool writes
//   into frame.png.
// - Keyboard: the page has no Escape of its own: the browser's Escape
//   leaves full screen, and the page keeps running, as a page does. A
//   click, a tap or a key asks for full screen and starts the tune.
// - Sound: the tune is decoded by our own decoder (tune_pieces, sound.h), a
//   piece between two frames so that the snow never waits for it, into one
//   planar float buffer per channel; the page copies them into a Web Audio
//   buffer that loops from its first sample without a gap. Browsers let a
//   page sound only after a gesture: the tune starts at the first one.
//
// Ownership: page.cpp owns the scene, the offscreen display, the tune being
// decoded and the buffers it hands out; the page reads those buffers only
// until its next call into the module. Threads: everything runs on the
// page's one thread, between two display refreshes.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/software/compositor.h"
#include "platform/software/damage.h"

namespace snow {

// ARGB words (alpha ignored) as the canvas's R, G, B, A bytes, alpha 255.
void canvas_rgba(const std::vector<std::uint32_t>& argb, std::vector<std::uint8_t>& rgba);
// The same for the rectangles `rects` (inside the frame) of a frame `width`
// pixels wide, into `rgba`, which holds the whole frame: the rest of it is
// left as it is.
void canvas_rgba(const std::vector<std::uint32_t>& argb, int width, const std::vector<screen_rect>& rects,
                 std::vector<std::uint8_t>& rgba);
// What the compositor drew since the last call (its damage, which
// track_damage() must have started; the whole frame the first time), made
// ready for the canvas in `rgba` (the whole frame, which it must hold
// already): `changed` is set to those rectangles, in tiles of tile_w x
// tile_h, and the damage is cleared.
void canvas_changes(software_compositor& ren, int tile_w, int tile_h, std::vector<screen_rect>& changed,
                    std::vector<std::uint8_t>& rgba);

}  // namespace snow
