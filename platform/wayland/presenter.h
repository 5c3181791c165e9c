// The Wayland presenter: the display, renderer and keyboard (display.h,
// renderer.h, keyboard.h) carried out by the compositor's own protocols.
//
// Contract
// - open_wayland_display() connects to the Wayland display the session
//   names (WAYLAND_DISPLAY) and shows the scene either full screen
//   (xdg-shell, close requests ignored) or, as a wallpaper, on the
//   background layer of every output (zwlr_layer_shell_v1), or of the one
//   output `output_name` names, taking no input. Frames are composed by the
//   software compositor (platform/software/) exactly as on X, kept in
//   wl_shm buffers of the frame's own size (three, each brought up to date
//   by copying the rows it lacks), scaled by the compositor to the letterbox
//   (wp_viewporter; place_frame() of rules.h) over a black surface of its
//   own that fills the output, and only the changed rows are told as
//   damage (wl_surface.damage_buffer).
// - A frame is committed only once the compositor has asked for the next
//   one (a frame callback): frames drawn meanwhile go out together with the
//   next. While the scene is unseen (the compositor asks for no frame for
//   longer than `unseen_after`: covered, on another workspace, minimised,
//   the output off) and the display is paced, escape_presses() waits until
//   it is seen again, Escape is pressed or config.quit_signal reports one:
//   nothing is drawn, and the snowfall waits. Unpaced, the frames go on.
// - The keyboard is the seat's: Escape counts once per press (rules.h's
//   escape_counter). The pointer over the scene is the theme's arrow
//   (place_pointer; Wayland lets no client move it) or none (hide_pointer).
// - Fails with a reason, and nothing left open, when the display cannot be
//   reached, offers no seat for a full-screen scene (nothing could end it),
//   or lacks a protocol. `missing` is then set to the protocol's name when
//   that is why: the caller may show the scene another way.
//
// Ownership: the caller owns the display (unique_ptr); it owns the
// connection, its surfaces and buffers and the compositor that composes.
// Threads: the thread that opened it; the scene's flake step may run on
// another thread meanwhile (renderer.h).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/renderer.h"
#include "platform/result.h"

namespace snow {

struct wayland_request {
    display_config config;
    bool wallpaper = false;
    std::string output_name;    // the wallpaper's one output; empty: every output
    bool place_pointer = true;  // the theme's arrow over the scene
    bool hide_pointer = false;  // no pointer over the scene
    std::chrono::milliseconds unseen_after{250};
};

class wayland_display : public display, public renderer, public keyboard {
public:
    // What shows the frames: "wl_shm, scaled by the compositor to 1440 x 1080".
    virtual std::string renderer_name() const = 0;
    // Frames committed so far.
    virtual long committed() const = 0;
};

result<std::unique_ptr<wayland_display>> open_wayland_display(const wayland_request& request,
                                                              std::string* missing = nullptr);

}  // namespace snow
