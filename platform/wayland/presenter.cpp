/*
 * Shows a software-drawn frame through Wayland shared memory, as one full-screen window or as a
 * background layer surface on the chosen outputs, and leaves the scaling to the compositor.
 * Opening binds the globals, creates the views and handles events until each view is configured.
 * Listeners record sizes, scales, buffer releases and frame callbacks in the views, and lay_out()
 * turns sizes and scales into a letterbox. Presenting marks the changed rows in each view;
 * commit_frame() then copies what a free buffer lacks and commits it, and a view that cannot
 * commit yet keeps its marks for a later call. Listeners run inside pump() and the opening
 * roundtrips, on the caller's thread.
 */
#include "platform/wayland/presenter.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fractional-scale-v1-client-protocol.h"
#include "platform/software/composing.h"
#include "platform/wayland/rules.h"
#include "viewporter-client-protocol.h"
// (Its requests name a parameter "namespace", which C++ reserves.)
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#include "xdg-shell-client-protocol.h"

namespace snow {

namespace {

using clock_type = std::chrono::steady_clock;

// The name the desktop's menu entry gives the program.
constexpr const char* window_title = "Snow scene";
constexpr const char* app_id = "snowscene";

// Shared memory for wl_shm: a sealed-off anonymous file.
int shared_memory(std::size_t size) {
    // The file has no path and lives as long as a descriptor or mapping refers to it.
    // Close-on-exec keeps it out of child processes.
    const int fd = memfd_create("snowscene", MFD_CLOEXEC);
    if (fd < 0) return -1;
    // A new memfd has length zero, and touching a mapping beyond the end of its file raises
    // SIGBUS, so the size is set before anyone maps it. The new bytes read as zero.
    if (ftruncate(fd, off_t(size)) != 0) {
        close(fd);
        return -1;
    }
    // The caller owns the descriptor and closes it once the memory is mapped and given to a pool.
    return fd;
}

// What the compositor has told about one output. Each lives on the heap, because the output's
// listener holds a pointer to it while the list grows.
struct output_info {
    wl_output* output = nullptr;
    // The registry's number for the output, the only thing a removal event names it by.
    std::uint32_t global = 0;
    // Told by version 4 of wl_output; it stays empty when an older version was bound, and then
    // matches no requested name.
    std::string name;
    int scale = 1;
};

class wayland_window;

// The frame's buffers: one the compositor shows, one it may still hold
// until it has shown the next (KWin keeps it until its next repaint), and
// one to draw into meanwhile.
constexpr int frame_buffers = 3;

// One surface the scene is shown on: the full-screen window, or the
// wallpaper of one output. A black surface of its own fills the output
// (one pixel scaled, never drawn again); the frame is a sub-surface of it,
// scaled to the letterbox.
struct view {
    // The listeners are static functions given only the view, and reach the window through this.
    wayland_window* owner = nullptr;
    output_info* on = nullptr;  // the wallpaper's output
    wl_surface* base = nullptr;
    wp_viewport* base_viewport = nullptr;
    wl_surface* frame = nullptr;
    wl_subsurface* sub = nullptr;
    wp_viewport* frame_viewport = nullptr;
    wp_fractional_scale_v1* fractional = nullptr;
    xdg_surface* xdg = nullptr;
    // A window has xdg and toplevel, a wallpaper has layer; the other kind stays null, and
    // drop_view() relies on that.
    xdg_toplevel* toplevel = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    int logical_w = 0, logical_h = 0;  // as configured
    int pending_w = 0, pending_h = 0;  // the toplevel's size, until the surface's configure
    // In 120ths, so 180 means 1.5; zero means none was told, and output_scale counts instead.
    int scale_120 = 0;                 // fractional, when the compositor tells one
    int output_scale = 1;              // the largest integer scale of the outputs it is on
    std::vector<wl_output*> entered;
    // A configure event sets configured and clears laid_out, which makes lay_out() commit again
    // even if the rectangle comes out the same.
    bool configured = false, laid_out = false, closed = false;
    // The letterbox in logical units, relative to the base surface.
    screen_rect placed{0, 0, 0, 0};
    // The frame's buffers, and when a commit's frame callback is owed.
    struct buffer {
        wl_buffer* b = nullptr;
        std::uint32_t* pixels = nullptr;
        // Set when the buffer is committed, cleared by the compositor's release; pixels must not
        // be written in between.
        bool busy = false;
    } buffers[frame_buffers];
    // Starting at -1 makes the first search in commit_frame() begin at buffer 0.
    int last = -1;  // the buffer committed last
    // One mapping behind all of the view's buffers; null when it could not be made, and
    // commit_frame() then passes the view over.
    void* memory = nullptr;
    std::size_t memory_size = 0;
    // Remembers which rows each buffer is behind on and which have changed since the last commit.
    std::unique_ptr<buffer_rows> rows;
    wl_callback* callback = nullptr;
    // When the callback now awaited was asked for, not the time of the latest commit: paced
    // commits made while it is unanswered leave it alone.
    clock_type::time_point committed_at{};
};

// The display behind open_wayland_display(): it owns the connection, the global objects, the input
// devices and the views.
class wayland_window final : public composing<wayland_display> {
public:
    // Takes things down in reverse of their dependence: views before the globals that made them,
    // and the connection last. Every pointer is tested, so this also clears up after an open()
    // that failed half way.
    ~wayland_window() override {
        for (auto& v : views_) drop_view(*v);
        if (black_) wl_buffer_destroy(black_);
        if (cursor_surface_) wl_surface_destroy(cursor_surface_);
        if (cursor_theme_) wl_cursor_theme_destroy(cursor_theme_);
        if (keyboard_) wl_keyboard_destroy(keyboard_);
        if (pointer_) wl_pointer_destroy(pointer_);
        if (xkb_state_) xkb_state_unref(xkb_state_);
        if (xkb_keymap_) xkb_keymap_unref(xkb_keymap_);
        if (xkb_) xkb_context_unref(xkb_);
        if (seat_) wl_seat_destroy(seat_);
        for (auto& o : outputs_) wl_output_destroy(o->output);
        if (layer_shell_) zwlr_layer_shell_v1_destroy(layer_shell_);
        if (fractional_) wp_fractional_scale_manager_v1_destroy(fractional_);
        if (viewporter_) wp_viewporter_destroy(viewporter_);
        if (wm_base_) xdg_wm_base_destroy(wm_base_);
        if (subcompositor_) wl_subcompositor_destroy(subcompositor_);
        if (shm_) wl_shm_destroy(shm_);
        if (compositor_) wl_compositor_destroy(compositor_);
        if (registry_) wl_registry_destroy(registry_);
        if (display_) {
            // The destroy requests above are only queued in the client; the flush sends them
            // before the socket closes.
            wl_display_flush(display_);
            wl_display_disconnect(display_);
        }
    }

    // Connects, binds, creates the views and waits for their first configure. `missing`, when
    // given, receives a protocol's name only where lacks() reports it; the other failures leave it
    // untouched.
    result<bool> open(const wayland_request& request, std::string* missing) {
        request_ = request;
        width_ = request.config.width;
        height_ = request.config.height;
        const char* name = std::getenv("WAYLAND_DISPLAY");
        display_ = wl_display_connect(nullptr);
        if (!display_)
            return result<bool>::fail("no display: cannot connect to the Wayland display " +
                                      std::string(name && *name ? name : "wayland-0"));
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &registry_listener, this);
        // on_global() runs for each announced global during this roundtrip, so after it a null
        // pointer means the compositor did not offer that global.
        if (wl_display_roundtrip(display_) < 0) return lost_connection();
        auto lacks = [&](const char* protocol) {
            if (missing) *missing = protocol;
            return result<bool>::fail(std::string("cannot open a window: the Wayland display offers no ") + protocol);
        };
        // Version 4 is what brings wl_surface_damage_buffer, used for each commit here.
        if (!compositor_) return lacks("wl_compositor of version 4");
        if (!subcompositor_) return lacks("wl_subcompositor");
        if (!shm_) return lacks("wl_shm");
        if (!viewporter_) return lacks("wp_viewporter");
        if (request.wallpaper) {
            if (!layer_shell_)
                return result<bool>::fail(
                    "no layer shell: this Wayland compositor cannot show a wallpaper (it offers no "
                    "zwlr_layer_shell_v1)");
        } else {
            if (!wm_base_) return lacks("xdg_wm_base");
            if (!seat_)
                return result<bool>::fail(
                    "cannot open a window: the Wayland display offers no seat (no keyboard to end "
                    "the program with Escape)");
        }
        // The outputs' names and scales, and the seat's devices.
        if (wl_display_roundtrip(display_) < 0) return lost_connection();
        // on_keymap() needs this context to compile the compositor's keymap; without a keymap
        // is_escape() compares raw key codes.
        xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);

        // One buffer serves the base surfaces of all views, as each scales it with a viewport of
        // its own.
        black_ = make_black();
        if (!black_) return result<bool>::fail("cannot open a window: no shared memory for its buffers");
        canvas_ = std::make_unique<software_compositor>(width_, height_);
        canvas_->draw_in_bands(request.config.paced);
        // Whole rows: the compositor is told rows, and the buffers take
        // rows.
        canvas_->track_damage(false);

        // An empty output_name takes every output; otherwise only outputs of exactly that name get
        // a view.
        if (request.wallpaper) {
            for (auto& o : outputs_) {
                if (!request.output_name.empty() && o->name != request.output_name) continue;
                add_view(o.get());
            }
            if (views_.empty()) {
                // The message lists what could have been chosen: outputs A and B give "(there are
                // A, B)".
                std::string names;
                for (auto& o : outputs_) names += (names.empty() ? "" : ", ") + o->name;
                return result<bool>::fail(request.output_name.empty()
                                              ? "no output to show the wallpaper on"
                                              : "no output named " + request.output_name +
                                                    (names.empty() ? "" : " (there are " + names + ")"));
            }
        } else {
            add_view(nullptr);
        }
        // Each surface is configured before anything is drawn on it.
        const auto deadline = clock_type::now() + std::chrono::seconds(5);
        // Waiting in steps of 50 ms lets the deadline be checked even when no event comes. A view
        // the compositor has closed no longer counts as waited for.
        while (!all_configured()) {
            if (!pump(50)) return lost_connection();
            if (clock_type::now() > deadline)
                return result<bool>::fail("cannot open a window: the compositor shows none");
        }
        // Sends the acknowledgements and first layouts that the listeners queued while events were
        // handled.
        wl_display_flush(display_);
        return result<bool>::ok(true);
    }

    // display
    int width() const override { return width_; }
    int height() const override { return height_; }

    // Names one size per view, in logical units rather than device pixels.
    std::string renderer_name() const override {
        std::string s = "wl_shm";
        for (const auto& v : views_)
            s += ", scaled by the compositor to " + std::to_string(v->placed.w) + " x " + std::to_string(v->placed.h);
        return s;
    }
    // Counts commits per view: one frame shown on two outputs adds two.
    long committed() const override { return committed_; }

    // renderer: composed in memory by the software compositor, as on X
    // (composing.h); the frame goes out here.
    void prepare() override { canvas_->finish(); }

    void present() override {
        // The damage and the pixels are read from here on, so the canvas has to be finished first.
        canvas_->finish();
        damage_map& damage = canvas_->damage();
        // Each view records the changes for itself, since views may commit at different times and
        // lag behind by different rows.
        if (damage.all()) {
            for (auto& v : views_) v->rows->all();
        } else if (!damage.empty()) {
            // The list is a member so that its storage is reused from frame to frame. Only y and h
            // of a band matter, as buffers are kept up to date by whole rows.
            bands_.clear();
            damage.bands(width_, 1, bands_);
            for (auto& v : views_)
                for (const screen_rect& b : bands_) v->rows->changed(b.y, b.h);
        }
        // The canvas can forget the damage now that every view has recorded it; clearing it
        // earlier would lose rows.
        damage.clear();
        // A frame callback that has come in since lets this frame go out
        // now rather than with the next.
        if (!pump(0)) gone_ = true;
        for (auto& v : views_) commit_frame(*v);
        // The commits are made after pump() did its own flush, so they need another to leave now.
        wl_display_flush(display_);
    }

    // keyboard
    int escape_presses() override {
        // A zero timeout takes in whatever has arrived without holding up the caller's loop.
        if (!pump(0)) gone_ = true;
        // A frame held back for the compositor's call goes out once it came.
        for (auto& v : views_) commit_frame(*v);
        // Unseen and paced: nothing to draw until the compositor asks again.
        if (request_.config.paced) {
            // Sleeps in steps of 50 ms so that the quit signal is polled too. The wait ends when a
            // callback is answered, Escape is pressed, the connection is lost, or a new layout
            // drops a view's callback.
            while (!gone_ && unseen() && escapes_.pending() == 0 &&
                   !(request_.config.quit_signal && request_.config.quit_signal())) {
                if (!pump(50)) gone_ = true;
            }
            // Whatever changed before the wait goes out at once, without waiting for the next
            // present().
            for (auto& v : views_) commit_frame(*v);
            wl_display_flush(display_);
        }
        // A compositor that went away, or a wallpaper with no output left,
        // ends the scene as Escape does.
        return escapes_.take() + (gone_ || no_views_left() ? 1 : 0);
    }

private:
    // ---------------------------------------------------------------- events

    static void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                          std::uint32_t version) {
        auto* self = static_cast<wayland_window*>(data);
        // Binds the lower of the offered and the wanted version: wanting 4 where 3 is offered
        // binds 3. Asking for more than is offered is a protocol error, and a newer version could
        // send events the listener tables have no entry for.
        auto bind = [&](const wl_interface* i, std::uint32_t want) {
            return wl_registry_bind(registry, name, i, version < want ? version : want);
        };
        // An older compositor leaves the pointer null, which open() reports as missing.
        if (!std::strcmp(interface, wl_compositor_interface.name) && version >= 4) {
            self->compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
        } else if (!std::strcmp(interface, wl_subcompositor_interface.name)) {
            self->subcompositor_ = static_cast<wl_subcompositor*>(bind(&wl_subcompositor_interface, 1));
        } else if (!std::strcmp(interface, wl_shm_interface.name)) {
            self->shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
        } else if (!std::strcmp(interface, xdg_wm_base_interface.name)) {
            self->wm_base_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
            xdg_wm_base_add_listener(self->wm_base_, &wm_base_listener, self);
        } else if (!std::strcmp(interface, wp_viewporter_interface.name)) {
            self->viewporter_ = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
        } else if (!std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name)) {
            self->fractional_ =
                static_cast<wp_fractional_scale_manager_v1*>(bind(&wp_fractional_scale_manager_v1_interface, 1));
        } else if (!std::strcmp(interface, zwlr_layer_shell_v1_interface.name)) {
            self->layer_shell_ = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
        } else if (!std::strcmp(interface, wl_seat_interface.name) && !self->seat_) {
            // Only the first seat is used; the condition skips any that follow.
            self->seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
            wl_seat_add_listener(self->seat_, &seat_listener, self);
        } else if (!std::strcmp(interface, wl_output_interface.name)) {
            // The listener gets the address of the object, not of its slot in outputs_, so moving
            // the unique_ptr into the list does not disturb it.
            auto o = std::make_unique<output_info>();
            o->global = name;
            o->output = static_cast<wl_output*>(bind(&wl_output_interface, 4));
            wl_output_add_listener(o->output, &output_listener, o.get());
            self->outputs_.push_back(std::move(o));
        }
    }
    // Only the views' references to the output are dropped. Its output_info stays in outputs_
    // until the window is destroyed.
    static void on_global_remove(void* data, wl_registry*, std::uint32_t name) {
        auto* self = static_cast<wayland_window*>(data);
        for (auto& o : self->outputs_) {
            if (o->global != name) continue;
            // Its wallpaper is closed by the layer shell; a full-screen
            // window moves to another output, told by its configure.
            for (auto& v : self->views_) {
                if (v->on == o.get()) v->on = nullptr;
                auto& e = v->entered;
                // i-- hands the old index to erase() and steps back so that the element moved into
                // its place is looked at too. At index 0 the unsigned value wraps and ++i brings
                // it back to 0.
                for (std::size_t i = 0; i < e.size(); ++i)
                    if (e[i] == o->output) e.erase(e.begin() + std::ptrdiff_t(i--));
            }
        }
    }
    static constexpr wl_registry_listener registry_listener = {on_global, on_global_remove};

    // A client that leaves pings unanswered may be treated as hung.
    static void on_ping(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
    static constexpr xdg_wm_base_listener wm_base_listener = {on_ping};

    // Events of no interest still get an empty handler, here and in the other tables, because
    // libwayland aborts on an event whose listener entry is null.
    static void on_output_geometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                   std::int32_t, const char*, const char*, std::int32_t) {}
    static void on_output_mode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
    static void on_output_done(void*, wl_output*) {}
    static void on_output_scale(void* data, wl_output*, std::int32_t factor) {
        // The scale is kept at 1 or more, as lay_out() multiplies by it.
        static_cast<output_info*>(data)->scale = factor > 0 ? factor : 1;
    }
    static void on_output_name(void* data, wl_output*, const char* name) {
        static_cast<output_info*>(data)->name = name ? name : "";
    }
    static void on_output_description(void*, wl_output*, const char*) {}
    static constexpr wl_output_listener output_listener = {on_output_geometry, on_output_mode, on_output_done,
                                                           on_output_scale,    on_output_name, on_output_description};

    // Comes again whenever the seat's devices change, so a keyboard or pointer is obtained when it
    // appears and destroyed when it goes; the null tests keep a repeated event from making a
    // second one.
    static void on_capabilities(void* data, wl_seat* seat, std::uint32_t caps) {
        auto* self = static_cast<wayland_window*>(data);
        if (self->request_.wallpaper) return;  // it takes no input
        const bool keys = caps & WL_SEAT_CAPABILITY_KEYBOARD, mouse = caps & WL_SEAT_CAPABILITY_POINTER;
        if (keys && !self->keyboard_) {
            self->keyboard_ = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(self->keyboard_, &keyboard_listener, self);
        } else if (!keys && self->keyboard_) {
            wl_keyboard_destroy(self->keyboard_);
            self->keyboard_ = nullptr;
        }
        if (mouse && !self->pointer_) {
            self->pointer_ = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(self->pointer_, &pointer_listener, self);
        } else if (!mouse && self->pointer_) {
            wl_pointer_destroy(self->pointer_);
            self->pointer_ = nullptr;
        }
    }
    static void on_seat_name(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener seat_listener = {on_capabilities, on_seat_name};

    static void on_keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
        auto* self = static_cast<wayland_window*>(data);
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && self->xkb_) {
            // The descriptor holds the keymap as text ending in a zero byte, which the strlen
            // below depends on. A private mapping suffices for reading.
            void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (text != MAP_FAILED) {
                xkb_keymap* keymap = xkb_keymap_new_from_buffer(self->xkb_, static_cast<const char*>(text),
                                                                std::strlen(static_cast<const char*>(text)),
                                                                XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
                munmap(text, size);
                if (keymap) {
                    // The old state and keymap are given up only once the new one has compiled, so
                    // a keymap that fails to compile leaves the previous one in use.
                    if (self->xkb_state_) xkb_state_unref(self->xkb_state_);
                    if (self->xkb_keymap_) xkb_keymap_unref(self->xkb_keymap_);
                    self->xkb_keymap_ = keymap;
                    self->xkb_state_ = xkb_state_new(keymap);
                }
            }
        }
        // The descriptor belongs to the client once received, so it is closed on every path, even
        // for a format that is not read.
        close(fd);
    }
    // Whether the key (an evdev code) is Escape in the keymap the
    // compositor gave, or the Escape key itself without one.
    bool is_escape(std::uint32_t key) const {
        if (!xkb_state_) return key == KEY_ESC;
        // XKB key codes are evdev codes plus 8: KEY_ESC is 1, so key 9 is looked up. The state
        // makes the answer follow the current layout and modifiers.
        return xkb_state_key_get_one_sym(xkb_state_, key + 8) == XKB_KEY_Escape;
    }
    // The event lists the keys already down as focus arrives. Escape among them is told to the
    // counter as held rather than passed on as a press.
    static void on_key_enter(void* data, wl_keyboard*, std::uint32_t, wl_surface*, wl_array* keys) {
        auto* self = static_cast<wayland_window*>(data);
        bool escape = false;
        const auto* k = static_cast<const std::uint32_t*>(keys->data);
        // The array's size is in bytes: 8 bytes are two key codes.
        for (std::size_t i = 0; i < keys->size / sizeof *k; ++i) escape = escape || self->is_escape(k[i]);
        self->escapes_.focus_gained(escape);
    }
    static void on_key_leave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
        static_cast<wayland_window*>(data)->escapes_.focus_lost();
    }
    static void on_key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
        auto* self = static_cast<wayland_window*>(data);
        // Releases are passed on as well as presses, and other keys too, marked as not being
        // Escape.
        self->escapes_.key(self->is_escape(key), state == WL_KEYBOARD_KEY_STATE_PRESSED);
    }
    static void on_modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                             std::uint32_t locked, std::uint32_t group) {
        auto* self = static_cast<wayland_window*>(data);
        // Latched and depressed layouts are left at 0, since the event's group is already the
        // effective layout and goes in as the locked one.
        if (self->xkb_state_) xkb_state_update_mask(self->xkb_state_, depressed, latched, locked, 0, 0, group);
    }
    // On Wayland the client makes key repeats itself; none are made here, so holding Escape down
    // brings a single press event.
    static void on_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
    static constexpr wl_keyboard_listener keyboard_listener = {on_keymap, on_key_enter, on_key_leave,
                                                               on_key,    on_modifiers, on_repeat_info};

    static void on_pointer_enter(void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface*, wl_fixed_t,
                                 wl_fixed_t) {
        auto* self = static_cast<wayland_window*>(data);
        // The cursor has to be set on each enter, with that event's serial, because the pointer's
        // image is undefined until then. A null surface hides it.
        if (self->request_.hide_pointer || !self->request_.place_pointer) {
            wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
            return;
        }
        if (!self->arrow()) return;  // the compositor's own, then
        // Only the theme's first image is used, so an animated cursor stands still.
        wl_cursor_image* image = self->cursor_->images[0];
        wl_pointer_set_cursor(pointer, serial, self->cursor_surface_, int(image->hotspot_x), int(image->hotspot_y));
    }
    static void on_pointer_leave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
    static void on_motion(void*, wl_pointer*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
    static void on_button(void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
    static void on_axis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
    static void on_pointer_frame(void*, wl_pointer*) {}
    static void on_axis_source(void*, wl_pointer*, std::uint32_t) {}
    static void on_axis_stop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
    static void on_axis_discrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
    static void on_axis_value120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
    static constexpr wl_pointer_listener pointer_listener = {
        on_pointer_enter, on_pointer_leave, on_motion,    on_button,        on_axis,
        on_pointer_frame, on_axis_source,   on_axis_stop, on_axis_discrete, on_axis_value120};

    // The cursor theme's arrow on a surface of its own, loaded once; false
    // when there is no theme.
    bool arrow() {
        // Two flags tell three states apart: cursor_ set means loaded, tried_cursor_ alone means
        // loading failed and is not attempted again, neither means not yet tried.
        if (cursor_) return true;
        if (tried_cursor_) return false;
        tried_cursor_ = true;
        cursor_theme_ = wl_cursor_theme_load(nullptr, 24, shm_);
        if (!cursor_theme_) return false;
        // The second name is looked up only if the first is not in the theme.
        for (const char* name : {"left_ptr", "default"})
            if (!cursor_) cursor_ = wl_cursor_theme_get_cursor(cursor_theme_, name);
        if (!cursor_ || cursor_->image_count == 0) {
            cursor_ = nullptr;
            return false;
        }
        cursor_surface_ = wl_compositor_create_surface(compositor_);
        // The buffer belongs to the cursor theme, which therefore has to outlive its use and is
        // not destroyed separately.
        wl_surface_attach(cursor_surface_, wl_cursor_image_get_buffer(cursor_->images[0]), 0, 0);
        wl_surface_damage_buffer(cursor_surface_, 0, 0, INT32_MAX, INT32_MAX);
        wl_surface_commit(cursor_surface_);
        return true;
    }

    static void on_surface_enter(void* data, wl_surface*, wl_output* output) {
        auto* v = static_cast<view*>(data);
        // The listener sits on the base surface only, so this lists the outputs that the whole
        // view touches.
        v->entered.push_back(output);
        v->owner->rescale(*v);
    }
    static void on_surface_leave(void* data, wl_surface*, wl_output* output) {
        auto* v = static_cast<view*>(data);
        auto& e = v->entered;
        for (std::size_t i = 0; i < e.size(); ++i)
            if (e[i] == output) e.erase(e.begin() + std::ptrdiff_t(i--));
        v->owner->rescale(*v);
    }
    static constexpr wl_surface_listener surface_listener = {on_surface_enter, on_surface_leave};

    static void on_preferred_scale(void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
        auto* v = static_cast<view*>(data);
        // From now on this outranks the outputs' integer scales; 144, for example, asks for 1.2.
        v->scale_120 = int(scale);
        v->owner->lay_out(*v);
    }
    static constexpr wp_fractional_scale_v1_listener fractional_listener = {on_preferred_scale};

    static void on_xdg_configure(void* data, xdg_surface* surface, std::uint32_t serial) {
        auto* v = static_cast<view*>(data);
        // The acknowledgement has to come before the commit that answers it, which lay_out() makes
        // below.
        xdg_surface_ack_configure(surface, serial);
        v->logical_w = v->pending_w;
        v->logical_h = v->pending_h;
        v->configured = true;
        // Without this an unchanged rectangle would let lay_out() return early, and the
        // acknowledged configure would get no commit.
        v->laid_out = false;
        v->owner->lay_out(*v);
    }
    static constexpr xdg_surface_listener xdg_surface_listener_ = {on_xdg_configure};

    // Only noted here: xdg-shell ends each batch of such events with the surface's configure,
    // which puts the size to use. Zero leaves the size to the client.
    static void on_toplevel_configure(void* data, xdg_toplevel*, std::int32_t w, std::int32_t h, wl_array*) {
        auto* v = static_cast<view*>(data);
        v->pending_w = w;
        v->pending_h = h;
    }
    static void on_toplevel_close(void*, xdg_toplevel*) {}  // close requests are ignored
    static void on_toplevel_bounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
    static void on_capabilities_told(void*, xdg_toplevel*, wl_array*) {}
    static constexpr xdg_toplevel_listener toplevel_listener = {on_toplevel_configure, on_toplevel_close,
                                                                on_toplevel_bounds, on_capabilities_told};

    static void on_layer_configure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t w,
                                   std::uint32_t h) {
        auto* v = static_cast<view*>(data);
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        // Unlike the toplevel's, this event carries the size itself, so nothing is pending in
        // between.
        v->logical_w = int(w);
        v->logical_h = int(h);
        v->configured = true;
        v->laid_out = false;
        v->owner->lay_out(*v);
    }
    // The view stays in the list but gets no more frames; once all are closed, escape_presses()
    // ends the scene.
    static void on_layer_closed(void* data, zwlr_layer_surface_v1*) { static_cast<view*>(data)->closed = true; }
    static constexpr zwlr_layer_surface_v1_listener layer_listener = {on_layer_configure, on_layer_closed};

    // The listener's data is the single buffer, so no search is needed to find which one came
    // free.
    static void on_release(void* data, wl_buffer*) { static_cast<view::buffer*>(data)->busy = false; }
    static constexpr wl_buffer_listener buffer_listener = {on_release};

    static void on_frame_done(void* data, wl_callback* callback, std::uint32_t) {
        auto* v = static_cast<view*>(data);
        // A frame callback fires once and is then the client's to destroy. The null pointer tells
        // commit_frame() that the next frame is wanted.
        wl_callback_destroy(callback);
        if (v->callback == callback) v->callback = nullptr;
    }
    static constexpr wl_callback_listener frame_listener = {on_frame_done};

    // ---------------------------------------------------------------- views

    void add_view(output_info* on) {
        // Listeners keep the view's address and those of its buffers, so it stays in one heap
        // object while views_ grows.
        auto v = std::make_unique<view>();
        v->owner = this;
        v->on = on;
        v->base = wl_compositor_create_surface(compositor_);
        wl_surface_add_listener(v->base, &surface_listener, v.get());
        v->frame = wl_compositor_create_surface(compositor_);
        v->sub = wl_subcompositor_get_subsurface(subcompositor_, v->frame, v->base);
        // The frame goes out on its own, without the black surface. (A
        // wallpaper's is committed with the black surface: sway shows a
        // layer surface's own sub-surface only a commit late otherwise.)
        if (!request_.wallpaper) wl_subsurface_set_desync(v->sub);
        v->base_viewport = wp_viewporter_get_viewport(viewporter_, v->base);
        v->frame_viewport = wp_viewporter_get_viewport(viewporter_, v->frame);
        if (fractional_) {
            // Optional: without the manager the outputs' integer scales decide.
            v->fractional = wp_fractional_scale_manager_v1_get_fractional_scale(fractional_, v->base);
            wp_fractional_scale_v1_add_listener(v->fractional, &fractional_listener, v.get());
        }
        if (request_.wallpaper) {
            // Below every window, taking no input: an empty input region.
            wl_region* none = wl_compositor_create_region(compositor_);
            wl_surface_set_input_region(v->base, none);
            wl_surface_set_input_region(v->frame, none);
            // Setting a region copies it, so the object can go at once.
            wl_region_destroy(none);
            v->layer = zwlr_layer_shell_v1_get_layer_surface(layer_shell_, v->base, on->output,
                                                             ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND, "wallpaper");
            zwlr_layer_surface_v1_add_listener(v->layer, &layer_listener, v.get());
            zwlr_layer_surface_v1_set_anchor(
                v->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                              ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
            // Zero by zero leaves the size to the compositor, which the protocol allows only
            // because opposite edges are anchored above. It answers with the output's size.
            zwlr_layer_surface_v1_set_size(v->layer, 0, 0);
            // With -1 the surface reaches under panels instead of being moved aside by the space
            // they reserve.
            zwlr_layer_surface_v1_set_exclusive_zone(v->layer, -1);
            zwlr_layer_surface_v1_set_keyboard_interactivity(v->layer, 0);
        } else {
            v->xdg = xdg_wm_base_get_xdg_surface(wm_base_, v->base);
            xdg_surface_add_listener(v->xdg, &xdg_surface_listener_, v.get());
            v->toplevel = xdg_surface_get_toplevel(v->xdg);
            xdg_toplevel_add_listener(v->toplevel, &toplevel_listener, v.get());
            xdg_toplevel_set_title(v->toplevel, window_title);
            xdg_toplevel_set_app_id(v->toplevel, app_id);
            // A null output lets the compositor choose where the window goes.
            xdg_toplevel_set_fullscreen(v->toplevel, nullptr);
        }
        v->rows = std::make_unique<buffer_rows>(frame_buffers, height_);
        make_buffers(*v);
        // This first commit carries no buffer: it asks for the initial configure, and attaching
        // one before that is a protocol error.
        wl_surface_commit(v->base);
        views_.push_back(std::move(v));
    }

    // Destroys role objects before the surface they belong to, as the protocols require: toplevel,
    // then xdg surface, then base. The callback goes first because its listener points at this
    // view.
    void drop_view(view& v) {
        if (v.callback) wl_callback_destroy(v.callback);
        for (auto& b : v.buffers)
            if (b.b) wl_buffer_destroy(b.b);
        if (v.memory) munmap(v.memory, v.memory_size);
        if (v.fractional) wp_fractional_scale_v1_destroy(v.fractional);
        if (v.frame_viewport) wp_viewport_destroy(v.frame_viewport);
        if (v.base_viewport) wp_viewport_destroy(v.base_viewport);
        if (v.sub) wl_subsurface_destroy(v.sub);
        if (v.frame) wl_surface_destroy(v.frame);
        if (v.toplevel) xdg_toplevel_destroy(v.toplevel);
        if (v.xdg) xdg_surface_destroy(v.xdg);
        if (v.layer) zwlr_layer_surface_v1_destroy(v.layer);
        if (v.base) wl_surface_destroy(v.base);
        // Resets every pointer to null, so nothing is left that could be destroyed a second time.
        v = view{};
    }

    // Two buffers of the frame's own size in one pool.
    void make_buffers(view& v) {
        const int stride = width_ * 4;
        const std::size_t one = std::size_t(stride) * std::size_t(height_);
        // At 1920 x 1080 a row is 7680 bytes, a buffer 8294400, and the three together 24883200.
        // The protocol takes the pool's size and the offsets as signed 32-bit numbers.
        v.memory_size = one * frame_buffers;
        const int fd = shared_memory(v.memory_size);
        if (fd < 0) return;
        v.memory = mmap(nullptr, v.memory_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (v.memory == MAP_FAILED) {
            // MAP_FAILED is not null, while the rest of the code tests for null.
            v.memory = nullptr;
            close(fd);
            return;
        }
        wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, std::int32_t(v.memory_size));
        for (int i = 0; i < frame_buffers; ++i) {
            auto& b = v.buffers[i];
            // Buffer i starts i whole frames into the pool. In XRGB the top byte is ignored, so
            // the canvas's words can be copied unchanged.
            b.b = wl_shm_pool_create_buffer(pool, std::int32_t(one * std::size_t(i)), width_, height_, stride,
                                            WL_SHM_FORMAT_XRGB8888);
            b.pixels = reinterpret_cast<std::uint32_t*>(static_cast<char*>(v.memory) + one * std::size_t(i));
            wl_buffer_add_listener(b.b, &buffer_listener, &b);
        }
        // The buffers keep the pool's memory alive in the compositor, and the mapping keeps it
        // here, so neither the pool object nor the descriptor is needed further.
        wl_shm_pool_destroy(pool);
        close(fd);
    }

    // One black pixel, scaled to whatever it covers.
    wl_buffer* make_black() {
        const int fd = shared_memory(4);
        if (fd < 0) return nullptr;
        void* p = mmap(nullptr, 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            close(fd);
            return nullptr;
        }
        *static_cast<std::uint32_t*>(p) = 0xFF000000u;
        // The pixel stays in the shared file, so nothing needs to be mapped here afterwards.
        munmap(p, 4);
        wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, 4);
        wl_buffer* b = wl_shm_pool_create_buffer(pool, 0, 1, 1, 4, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        close(fd);
        return b;
    }

    void rescale(view& v) {
        // Takes the largest scale among the outputs touched: spanning one at 1 and one at 2 gives
        // 2. With no output entered it is 1.
        int s = 1;
        for (wl_output* o : v.entered)
            for (auto& info : outputs_)
                if (info->output == o && info->scale > s) s = info->scale;
        if (v.output_scale == s) return;
        v.output_scale = s;
        // A fractional scale already told makes the integer one irrelevant to the layout.
        if (!v.scale_120) lay_out(v);
    }

    // The black surface over the whole output and the frame letterboxed on
    // it, anew after each configure or change of scale.
    void lay_out(view& v) {
        // A scale can be told before the first configure; nothing may be attached until then, and
        // the configure calls this again.
        if (!v.configured) return;
        int w = v.logical_w, h = v.logical_h;
        if (w <= 0 || h <= 0) {
            // Left to the client: the frame's own size, in logical units.
            w = width_;
            h = height_;
        }
        // Both kinds of scale are brought to 120ths: an integer scale of 2 becomes 240.
        const int scale_120 = v.scale_120 ? v.scale_120 : 120 * v.output_scale;
        const screen_rect r = place_frame(w, h, scale_120, width_, height_);
        // Repeated scale events that change nothing end here. After a configure laid_out is false,
        // so the commit below does take place.
        if (v.laid_out && r == v.placed) return;
        v.placed = r;
        v.laid_out = true;
        wp_viewport_set_destination(v.base_viewport, w, h);
        wl_region* opaque = wl_compositor_create_region(compositor_);
        // Declaring the surfaces opaque lets the compositor skip drawing what lies behind them.
        wl_region_add(opaque, 0, 0, w, h);
        wl_surface_set_opaque_region(v.base, opaque);
        wl_region_destroy(opaque);
        opaque = wl_compositor_create_region(compositor_);
        wl_region_add(opaque, 0, 0, r.w, r.h);
        wl_surface_set_opaque_region(v.frame, opaque);
        wl_region_destroy(opaque);
        // A sub-surface's position takes effect with its parent's commit, the one on the base
        // below. The frame's new viewport size waits for the frame's own commit.
        wl_subsurface_set_position(v.sub, r.x, r.y);
        wp_viewport_set_destination(v.frame_viewport, r.w, r.h);
        wl_surface_attach(v.base, black_, 0, 0);
        wl_surface_damage_buffer(v.base, 0, 0, 1, 1);
        wl_surface_commit(v.base);
        // The frame's scale changed with it: it goes out whole.
        v.rows->all();
        // An answer still owed to the old layout would hold back an unpaced view's next frame.
        // Dropping the callback lets it go out, and also makes unseen() start counting afresh.
        if (v.callback) {
            wl_callback_destroy(v.callback);
            v.callback = nullptr;
        }
    }

    // Commits the view's next frame when the compositor has asked for one:
    // the rows its free buffer lacks copied in, the rows changed since the
    // last commit told as damage.
    void commit_frame(view& v) {
        if (!v.configured || !v.laid_out || v.closed || !v.memory) return;
        // Unpaced, the compositor's calls are the pace. Paced, the clock
        // is, and a compositor that repaints on a clock of its own would
        // otherwise drop the frames that come just before its call; an
        // unanswered call still tells that the scene is unseen.
        if (v.callback && !request_.config.paced) return;
        // The free buffer after the one committed last, in turn: the one
        // that has waited longest, whose rows are the most behind but
        // which the compositor is the likeliest to have let go.
        int b = -1;
        // With buffer 1 committed last, the search tries 2, 0 and then 1. Adding frame_buffers has
        // no effect on the remainder for these values.
        for (int k = 1; k <= frame_buffers && b < 0; ++k) {
            const int i = (v.last + k + frame_buffers) % frame_buffers;
            if (!v.buffers[i].busy) b = i;
        }
        // With every buffer still held, the changed rows stay marked in v.rows and a later call
        // sends them.
        if (b < 0) return;
        // These are the rows that differ from what is on screen, while copy_runs() gives those the
        // chosen buffer missed. If rows 5, 9 and 12 changed in three successive frames and this
        // buffer last held the frame before them, 5, 9 and 12 are copied but only 12 is damage.
        const std::vector<row_run> damage = v.rows->damage_runs();
        if (damage.empty()) return;
        const std::uint32_t* frame = canvas_->back_buffer().data();
        for (const row_run& r : v.rows->copy_runs(b))
            std::memcpy(v.buffers[b].pixels + std::size_t(r.first) * std::size_t(width_),
                        frame + std::size_t(r.first) * std::size_t(width_),
                        std::size_t(r.count) * std::size_t(width_) * 4);
        wl_surface_attach(v.frame, v.buffers[b].b, 0, 0);
        for (const row_run& r : damage) wl_surface_damage_buffer(v.frame, 0, r.first, width_, r.count);
        // At most one callback is awaited at a time, so committed_at keeps the start of the wait
        // however many paced frames follow.
        if (!v.callback) {
            v.callback = wl_surface_frame(v.frame);
            wl_callback_add_listener(v.callback, &frame_listener, &v);
            v.committed_at = clock_type::now();
        }
        wl_surface_commit(v.frame);
        // A wallpaper's sub-surface is synchronised, so the frame's commit is held until its
        // parent commits as well.
        if (request_.wallpaper) wl_surface_commit(v.base);
        // From here the pixels are the compositor's until on_release() clears the flag.
        v.buffers[b].busy = true;
        v.last = b;
        ++committed_;
    }

    // Every view has waited a while for the compositor to answer a frame
    // callback: nothing of the scene is seen.
    bool unseen() const {
        const auto now = clock_type::now();
        bool any = false;
        for (const auto& v : views_) {
            if (v->closed) continue;
            any = true;
            // One view that is owed no answer, or has waited less than unseen_after, is enough to
            // count the scene as seen.
            if (!v->callback || now - v->committed_at < request_.unseen_after) return false;
        }
        // With every view closed this is false, so the paced wait ends and escape_presses() can
        // report that no view is left.
        return any;
    }

    bool all_configured() const {
        // Closed views are passed over, as no configure will come for them.
        for (const auto& v : views_)
            if (!v->configured && !v->closed) return false;
        return true;
    }
    bool no_views_left() const {
        for (const auto& v : views_)
            if (!v->closed) return false;
        return true;
    }

    // Reads and handles the compositor's events, waiting up to timeout_ms
    // for some; false once the connection is lost.
    bool pump(int timeout_ms) {
        // Preparing to read fails while events are still queued, so those are dispatched first,
        // until the queue is empty.
        while (wl_display_prepare_read(display_) != 0)
            if (wl_display_dispatch_pending(display_) < 0) return false;
        // EAGAIN means only that the socket is full for now; the rest goes out with a later flush.
        // Any other error is a lost connection.
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            // A prepared read has to be either carried out or cancelled on every path, or later
            // readers would wait on it.
            wl_display_cancel_read(display_);
            return false;
        }
        pollfd p{wl_display_get_fd(display_), POLLIN, 0};
        const int ready = poll(&p, 1, timeout_ms);
        // A hang-up also makes poll() return above zero, and reading then reports the failure. A
        // timeout or an interrupting signal just cancels the read and is no error.
        if (ready > 0) {
            if (wl_display_read_events(display_) < 0) return false;
        } else {
            wl_display_cancel_read(display_);
        }
        // The listeners run here, for the events just read.
        return wl_display_dispatch_pending(display_) >= 0;
    }

    result<bool> lost_connection() {
        // The number is the errno value libwayland recorded for the display.
        return result<bool>::fail("the Wayland display ended the connection (error " +
                                  std::to_string(wl_display_get_error(display_)) + ")");
    }

    wayland_request request_;
    int width_ = 0, height_ = 0;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_subcompositor* subcompositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* wm_base_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    wp_fractional_scale_manager_v1* fractional_ = nullptr;
    // Needed for a wallpaper only; a window opens without it.
    zwlr_layer_shell_v1* layer_shell_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    xkb_context* xkb_ = nullptr;
    xkb_keymap* xkb_keymap_ = nullptr;
    xkb_state* xkb_state_ = nullptr;
    wl_cursor_theme* cursor_theme_ = nullptr;
    wl_cursor* cursor_ = nullptr;
    wl_surface* cursor_surface_ = nullptr;
    bool tried_cursor_ = false;
    // Holds removed outputs as well, so pointers the listeners were given stay valid until the
    // destructor.
    std::vector<std::unique_ptr<output_info>> outputs_;
    std::vector<std::unique_ptr<view>> views_;
    wl_buffer* black_ = nullptr;
    std::vector<screen_rect> bands_;
    escape_counter escapes_;
    // Once set it is not cleared, so each later escape_presses() reports at least one press.
    bool gone_ = false;
    long committed_ = 0;
};

}  // namespace

result<std::unique_ptr<wayland_display>> open_wayland_display(const wayland_request& request, std::string* missing) {
    using R = result<std::unique_ptr<wayland_display>>;
    // Built before it is opened, so that on failure its destructor releases whatever open() had
    // already obtained.
    auto w = std::make_unique<wayland_window>();
    auto opened = w->open(request, missing);
    if (!opened) return R::fail(opened.error);
    return R::ok(std::move(w));
}

}  // namespace snow
